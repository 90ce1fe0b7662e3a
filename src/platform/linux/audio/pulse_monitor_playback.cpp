#include "platform/linux/audio/pulse_monitor_playback.h"

#include <algorithm>
#include <cstring>

namespace quorrel::linux_backend {
namespace {

// The monitor is asked to hand over every 5 ms; the server may choose larger fragments, and the
// playback buffer is sized from what it chose. (At 10 ms the server wakes less, but the first
// 10-15 ms of a sound that wakes the idle bridge are lost.)
constexpr pa_usec_t kRecordFragmentUsec = 5 * PA_USEC_PER_MSEC;
// The playback starts once this much is queued (and at least two record fragments), and refills
// to it after a flush or waking from idle: the margin against a late wake-up of this thread or of
// the server's (15 ms were not enough on a busy machine with a server that does not run in real
// time).
constexpr pa_usec_t kMinimumFillUsec = 20 * PA_USEC_PER_MSEC;
// An underrun adds this much to the fill the playback next refills to, once: one step more keeps
// the added latency within 20 ms. A minute without an underrun takes the step back.
constexpr pa_usec_t kFillStepUsec = 5 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kMaximumFillUsec = kMinimumFillUsec + kFillStepUsec;
// The start fill holds at least this many record fragments: one may arrive late while the one
// before is played.
constexpr std::size_t kFragmentsOfFill = 2;
// On PulseAudio the server asks for more audio once this many record fragments have played.
constexpr std::size_t kFragmentsPerRequest = 4;
// A fill this far above its target means the target sink stopped taking audio for a while; the
// backlog is flushed once instead of being heard late.
constexpr pa_usec_t kFillCeilingAboveTargetUsec = 60 * PA_USEC_PER_MSEC;
// A fill that stays this far above its target is trimmed back to it by skipping as much of the
// monitor audio still to come: one jump instead of latency that stays.
constexpr pa_usec_t kTrimAboveTargetUsec = 10 * PA_USEC_PER_MSEC;
// A fill below one record fragment in this many measurements in a row is flushed and refilled.
constexpr int kMeasuresBehindBeforeFlush = 3;
// The fill is measured this often, and the playback rate set once per control period.
constexpr pa_usec_t kFillMeasureIntervalUsec = 100 * PA_USEC_PER_MSEC;
constexpr int kMeasuresPerControlPeriod = 10;
// The playback idles once nothing has played on the tap for this long.
constexpr pa_usec_t kIdleAfterUsec = 2000 * PA_USEC_PER_MSEC;
// The latency idle streams ask for, so that their sinks may sleep.
constexpr pa_usec_t kIdleLatencyUsec = 1000 * PA_USEC_PER_MSEC;
// While idle the render routine is called this often with nothing to render.
constexpr pa_usec_t kIdleHeartbeatUsec = 1000 * PA_USEC_PER_MSEC;

constexpr double kControlPeriodSeconds =
    static_cast<double>(kFillMeasureIntervalUsec * kMeasuresPerControlPeriod) / PA_USEC_PER_SEC;

pa_sample_spec bridgeSampleFormat() {
  return pa_sample_spec{PA_SAMPLE_FLOAT32LE, PulseMonitorPlayback::kRate,
                        static_cast<std::uint8_t>(PulseMonitorPlayback::kChannels)};
}

void release(pa_operation* operation) {
  if (operation) pa_operation_unref(operation);
}

}  // namespace

PulseMonitorPlayback::PulseMonitorPlayback(pa_threaded_mainloop* loop, pa_context* context, PulseRender render,
                                           void* renderContext)
    : loop_(loop),
      context_(context),
      render_(render),
      renderContext_(renderContext),
      trim_([] {
        const pa_sample_spec format = bridgeSampleFormat();
        return pa_usec_to_bytes(kTrimAboveTargetUsec, &format);
      }()) {}

PulseMonitorPlayback::~PulseMonitorPlayback() {
  freeTimer(idleTimer_);
  freeTimer(measureTimer_);
  freeTimer(heartbeatTimer_);
  disconnect(record_);
  disconnect(playback_);
}

void PulseMonitorPlayback::disconnect(pa_stream*& stream) {
  if (!stream) return;
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_set_overflow_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

void PulseMonitorPlayback::armTimer(pa_time_event*& timer, pa_usec_t delay, pa_time_event_cb_t callback) {
  if (timer) return;
  timer = pa_context_rttime_new(context_, pa_rtclock_now() + delay, callback, this);
}

void PulseMonitorPlayback::freeTimer(pa_time_event*& timer) {
  if (!timer) return;
  pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  timer = nullptr;
}

void PulseMonitorPlayback::onStreamState(pa_stream*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<PulseMonitorPlayback*>(userdata)->loop_, 0);
}

bool PulseMonitorPlayback::awaitReady(pa_stream* stream) {
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) return true;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED || pa_context_get_state(context_) != PA_CONTEXT_READY)
      return false;
    pa_threaded_mainloop_wait(loop_);
  }
}

std::string PulseMonitorPlayback::driverOf(const std::string& sink) {
  struct Query {
    pa_threaded_mainloop* loop;
    std::string driver;
    bool done = false;
  } query{loop_, {}};
  pa_operation* operation = pa_context_get_sink_info_by_name(
      context_, sink.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (info && info->driver) q->driver = info->driver;
        if (eol) {
          q->done = true;
          pa_threaded_mainloop_signal(q->loop, 0);
        }
      },
      &query);
  if (!operation) return {};
  while (!query.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
  pa_operation_unref(operation);
  return query.driver;
}

bool PulseMonitorPlayback::start(const std::string& tapSink, const std::string& sink, const Options& options,
                                 const pa_proplist* properties) {
  tapSink_ = tapSink;
  // Only a sink of the tap's own driver (a null sink on the system clock, as the tap) keeps its
  // pace; every other one is followed, flagged as hardware or not, and pays for a resampler.
  const bool followSinkClock = options.sinkIsDevice || driverOf(sink) != driverOf(tapSink);
  const std::string monitorSource = tapSink + ".monitor";
  const pa_sample_spec format = bridgeSampleFormat();
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  auto* props = const_cast<pa_proplist*>(properties);
  record_ = pa_stream_new_with_proplist(context_, "Quorrel Volume Tap Monitor", &format, &map, props);
  playback_ = pa_stream_new_with_proplist(context_, "Quorrel Volume Bridge", &format, &map, props);
  if (!record_ || !playback_) return false;
  for (pa_stream* stream : {record_, playback_}) pa_stream_set_state_callback(stream, &onStreamState, this);
  pa_stream_set_read_callback(record_, &onRecordReadable, this);
  pa_stream_set_overflow_callback(record_, &onRecordOverflow, this);
  pa_stream_set_underflow_callback(playback_, &onUnderflow, this);

  // The monitor is read from the start: a monitor stream that starts corked is served only at the
  // idle tap's next block, up to seconds later. What it delivers before the playback is ready is
  // the tap's silence and is dropped.
  recordAttr_ = pa_buffer_attr{};
  recordAttr_.maxlength = static_cast<std::uint32_t>(-1);
  recordAttr_.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kRecordFragmentUsec, &format));
  const pa_buffer_attr& recordAttr = recordAttr_;
  const auto recordFlags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(record_, monitorSource.c_str(), &recordAttr, recordFlags) < 0 || !awaitReady(record_))
    return false;

  // Done before the playback exists, which therefore never sees the tap stop.
  restartTapClock();

  // The fill is sized from the fragment the server chose. The server's
  // share of the latency is kept to one fragment; the rest stays in this stream's buffer, where
  // the start fill is counted out by this client: the stream starts corked and plays once it
  // holds the fill.
  const pa_buffer_attr* chosen = pa_stream_get_buffer_attr(record_);
  const std::size_t fragment = std::max<std::size_t>(chosen ? chosen->fragsize : 0, frameBytes_) / frameBytes_ * frameBytes_;
  fragmentBytes_ = fragment;
  const std::size_t baseFill =
      std::max(pa_usec_to_bytes(kMinimumFillUsec, &format), kFragmentsOfFill * fragment) / frameBytes_ * frameBytes_;
  fill_.emplace(baseFill, pa_usec_to_bytes(kFillStepUsec, &format), pa_usec_to_bytes(kMaximumFillUsec, &format));
  playbackAttr_ = pa_buffer_attr{};
  pa_buffer_attr& playbackAttr = playbackAttr_;
  playbackAttr.maxlength = static_cast<std::uint32_t>(-1);
  // PulseAudio asks for more audio each time `minreq` has been played. This playback writes what
  // the monitor delivers, not what it is asked for, so an ask only costs both sides a wake-up: it
  // comes once per four fragments instead of once per fragment. PipeWire's pulse service runs the
  // sink's cycle at the minimum request, which stays one fragment there. The server's share of
  // the latency, (tlength - 2 minreq) / 2, is left at none: a share of 5 ms let a null target
  // render in 5 ms blocks instead of its 0.5 ms minimum (a third of the server's wake-ups), but
  // the bridged sound then skipped a few samples about once a second.
  const std::size_t request = options.requestSetsCycle ? fragment : kFragmentsPerRequest * fragment;
  playbackAttr.tlength = static_cast<std::uint32_t>(2 * request);
  // No prebuffering: after an underrun the server does not stop the stream until it holds audio
  // again (which would add the gap's length to the latency for good), it plays silence and keeps
  // the queue's read position going.
  playbackAttr.prebuf = 0;
  playbackAttr.minreq = static_cast<std::uint32_t>(request);
  playbackAttr.fragsize = static_cast<std::uint32_t>(-1);
  // A variable rate puts a resampler into the stream, so it is asked for only where the sink has a
  // clock other than the tap's; otherwise the samples reach the sink untouched.
  const auto playbackFlags = static_cast<pa_stream_flags_t>(
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED |
      (followSinkClock ? PA_STREAM_VARIABLE_RATE : 0));
  if (pa_stream_connect_playback(playback_, sink.c_str(), &playbackAttr, playbackFlags, nullptr, nullptr) < 0 ||
      !awaitReady(playback_))
    return false;
  // A sink on the system clock (a null, pipe or network sink) that nothing asked for a short
  // latency has rendered up to seconds ahead, and does not take that back for a stream that joins:
  // the playback would be heard only then, its monitor audio queued behind. Its clock is restarted
  // at the latency its streams now ask for. (A device's sink takes back what it rendered ahead.)
  if (!options.sinkIsDevice) restartClockOf(sink);

  followSinkClock_ = followSinkClock;
  rateControl_.reset();
  stats_ = MonitorPlaybackStats{};
  stats_.rate = kRate;
  applyFill();
  stats_.meanFillSeconds = stats_.targetFillSeconds;
  buffering_ = true;
  bufferedBytes_ = 0;
  trimPendingBytes_ = 0;

  ready_ = true;
  armTimer(measureTimer_, kFillMeasureIntervalUsec, &onMeasureTimer);
  return true;
}

bool PulseMonitorPlayback::isRunning() const {
  return record_ && playback_ && pa_stream_get_state(record_) == PA_STREAM_READY &&
         pa_stream_get_state(playback_) == PA_STREAM_READY;
}

MonitorPlaybackStats PulseMonitorPlayback::stats() const { return stats_; }

void PulseMonitorPlayback::setIdle(bool idle) {
  if (!idle) freeTimer(idleTimer_);
  if (idle == stats_.idle || !isRunning()) return;
  // Idling waits until nothing has played for a while: a stream that is moved or between two
  // tracks looks paused for a moment, and the tail of the last sound is still queued.
  if (idle) return armTimer(idleTimer_, kIdleAfterUsec, &onIdleTimer);
  enterIdle(false);
}

void PulseMonitorPlayback::onIdleTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
  auto* self = static_cast<PulseMonitorPlayback*>(userdata);
  self->freeTimer(self->idleTimer_);
  if (self->isRunning()) self->enterIdle(true);
}

void PulseMonitorPlayback::enterIdle(bool idle) {
  stats_.idle = idle;
  if (idle) {
    ++stats_.idlePeriods;
    freeTimer(measureTimer_);
    // What is still queued is the silence after the last sound; the next sound starts from an
    // empty buffer and its start fill.
    rebuffer();
    release(pa_stream_flush(playback_, nullptr, nullptr));
    release(pa_stream_cork(record_, 1, nullptr, nullptr));
    // A corked stream still holds its sink to the latency it asked for: the target and the tap
    // would wake every few ms for nothing. Both idle streams ask for a long one; waking asks
    // for the short ones again before the tap's clock is restarted.
    const pa_sample_spec format = bridgeSampleFormat();
    const auto idleBytes = static_cast<std::uint32_t>(pa_usec_to_bytes(kIdleLatencyUsec, &format));
    pa_buffer_attr relaxedPlayback = playbackAttr_;
    relaxedPlayback.tlength = idleBytes;
    release(pa_stream_set_buffer_attr(playback_, &relaxedPlayback, nullptr, nullptr));
    pa_buffer_attr relaxedRecord = recordAttr_;
    relaxedRecord.fragsize = idleBytes;
    release(pa_stream_set_buffer_attr(record_, &relaxedRecord, nullptr, nullptr));
    armTimer(heartbeatTimer_, kIdleHeartbeatUsec, &onHeartbeat);
  } else {
    freeTimer(heartbeatTimer_);
    release(pa_stream_set_buffer_attr(playback_, &playbackAttr_, nullptr, nullptr));
    release(pa_stream_set_buffer_attr(record_, &recordAttr_, nullptr, nullptr));
    // The stream about to be moved onto the tap does not always make it render at once; its clock
    // is restarted before the move.
    release(pa_stream_cork(record_, 0, nullptr, nullptr));
    restartTapClock();
    armTimer(measureTimer_, kFillMeasureIntervalUsec, &onMeasureTimer);
  }
}

// An idle null sink renders far ahead (seconds) and serves a monitor stream that starts reading
// it only at its next block; suspending and resuming it restarts its clock at the latency the
// monitor asks for, so the first sound is carried at once.
void PulseMonitorPlayback::restartTapClock() { restartClockOf(tapSink_); }

void PulseMonitorPlayback::restartClockOf(const std::string& sink) {
  release(pa_context_suspend_sink_by_name(context_, sink.c_str(), 1, nullptr, nullptr));
  release(pa_context_suspend_sink_by_name(context_, sink.c_str(), 0, nullptr, nullptr));
}

void PulseMonitorPlayback::onRecordReadable(pa_stream* stream, std::size_t, void* userdata) {
  static_cast<PulseMonitorPlayback*>(userdata)->pump(stream);
}

// Real-time path: moves everything the monitor has into the playback, through the render routine,
// in one write: the monitor hands a block over in as many pieces as the tap's streams have block
// boundaries in it (with sixteen players, dozens), and every write costs the server a message to
// its sink's thread.
void PulseMonitorPlayback::pump(pa_stream* stream) noexcept {
  carryPending(stream);
  commitWrite();
}

void PulseMonitorPlayback::carryPending(pa_stream* stream) noexcept {
  for (;;) {
    std::size_t pending = pa_stream_readable_size(stream);
    if (pending == 0 || pending == static_cast<std::size_t>(-1)) return;
    const bool carrying = ready_ && !stats_.idle;
    while (pending > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      const std::size_t skipped = carrying ? std::min(trimPendingBytes_, bytes) / frameBytes_ * frameBytes_ : 0;
      trimPendingBytes_ -= skipped;
      if (carrying && skipped < bytes) {
        const auto* samples = static_cast<const float*>(data);
        stage(samples ? samples + skipped / sizeof(float) : nullptr, bytes - skipped);
      }
      pa_stream_drop(stream);
      pending -= std::min(pending, bytes);
    }
  }
}

// Real-time path: renders `bytes` into the playback's write buffer, even beyond what the playback
// asks for (the rate control keeps the fill); a hole in the monitor (no samples) becomes silence
// of its length. A full buffer is written at once.
void PulseMonitorPlayback::stage(const float* samples, std::size_t bytes) noexcept {
  bytes = bytes / frameBytes_ * frameBytes_;
  std::size_t offset = 0;
  while (offset < bytes) {
    if (!writeBuffer_) {
      // The server's memory pool chooses the size: one of its blocks.
      std::size_t room = static_cast<std::size_t>(-1);
      if (pa_stream_begin_write(playback_, &writeBuffer_, &room) < 0 || !writeBuffer_) {
        writeBuffer_ = nullptr;
        return;
      }
      writeRoom_ = room / frameBytes_ * frameBytes_;
      writeUsed_ = 0;
      if (writeRoom_ == 0) {
        pa_stream_cancel_write(playback_);
        writeBuffer_ = nullptr;
        return;
      }
    }
    const std::size_t chunk = std::min(bytes - offset, writeRoom_ - writeUsed_);
    auto* out = reinterpret_cast<float*>(static_cast<char*>(writeBuffer_) + writeUsed_);
    if (samples)
      render_(renderContext_, samples + offset / sizeof(float), out, chunk / frameBytes_, kChannels);
    else
      std::memset(out, 0, chunk);
    writeUsed_ += chunk;
    offset += chunk;
    if (writeUsed_ == writeRoom_) commitWrite();
  }
}

void PulseMonitorPlayback::commitWrite() noexcept {
  if (!writeBuffer_) return;
  const std::size_t written = writeUsed_;
  if (written > 0)
    pa_stream_write(playback_, writeBuffer_, written, nullptr, 0, PA_SEEK_RELATIVE);
  else
    pa_stream_cancel_write(playback_);
  writeBuffer_ = nullptr;
  writeRoom_ = writeUsed_ = 0;
  if (!buffering_) return;
  bufferedBytes_ += written;
  if (bufferedBytes_ < startFillBytes_) return;
  buffering_ = false;
  release(pa_stream_cork(playback_, 0, nullptr, nullptr));
}

// The buffer ran dry. The server plays silence for what is missing and keeps counting the
// queue's read position, so the playback neither waits nor refills: monitor audio that comes late
// is dropped as far as its time has passed and the rest is played in time, with the latency it had
// before. The fill a later re-buffer (waking from idle, a flush) fills to grows one step.
void PulseMonitorPlayback::onUnderflow(pa_stream*, void* userdata) {
  auto* self = static_cast<PulseMonitorPlayback*>(userdata);
  ++self->stats_.underruns;
  if (self->stats_.idle) return;
  self->fill_->onUnderrun();
  self->applyFill();
}

void PulseMonitorPlayback::applyFill() noexcept {
  const pa_sample_spec format = bridgeSampleFormat();
  startFillBytes_ = fill_->bytes() / frameBytes_ * frameBytes_;
  fillCeilingBytes_ = startFillBytes_ + pa_usec_to_bytes(kFillCeilingAboveTargetUsec, &format);
  stats_.targetFillSeconds = static_cast<double>(startFillBytes_) / (static_cast<double>(frameBytes_) * kRate);
}

void PulseMonitorPlayback::rebuffer() noexcept {
  buffering_ = true;
  bufferedBytes_ = 0;
  // The fill is counted afresh; a trim still under way would only eat into it.
  trim_.reset();
  trimPendingBytes_ = 0;
  behindMeasures_ = 0;
  release(pa_stream_cork(playback_, 1, nullptr, nullptr));
}

void PulseMonitorPlayback::onRecordOverflow(pa_stream*, void* userdata) {
  ++static_cast<PulseMonitorPlayback*>(userdata)->stats_.recordOverflows;
}

void PulseMonitorPlayback::onMeasureTimer(pa_mainloop_api*, pa_time_event* event, const timeval*, void* userdata) {
  auto* self = static_cast<PulseMonitorPlayback*>(userdata);
  if (self->playback_) release(pa_stream_update_timing_info(self->playback_, &onTimingInfo, self));
  pa_context_rttime_restart(self->context_, event, pa_rtclock_now() + kFillMeasureIntervalUsec);
}

void PulseMonitorPlayback::onTimingInfo(pa_stream*, int success, void* userdata) {
  if (success) static_cast<PulseMonitorPlayback*>(userdata)->measureFill();
}

void PulseMonitorPlayback::measureFill() noexcept {
  const pa_timing_info* timing = playback_ ? pa_stream_get_timing_info(playback_) : nullptr;
  if (stats_.idle || buffering_ || !timing || timing->write_index_corrupt || timing->read_index_corrupt || !timing->playing) return;
  const std::int64_t fill = timing->write_index - timing->read_index;
  // Above the ceiling the target stopped taking audio for a while. Below one fragment for
  // several measurements in a row (for one, a late block is on its way) the margin is gone: the
  // monitor lost audio, and what is written lands at or behind the server's read position, each
  // block heard in part. The fill is restored once, by a refill, instead.
  // (A playback that follows its target's clock keeps the delay through the target by its rate;
  // how much of it is still queued is the target's choice, a pipe's taking its whole buffer.)
  const bool lowFill = fill < (followSinkClock_ ? 0 : static_cast<std::int64_t>(fragmentBytes_));
  behindMeasures_ = lowFill ? behindMeasures_ + 1 : 0;
  if (fill > static_cast<std::int64_t>(fillCeilingBytes_) || behindMeasures_ >= kMeasuresBehindBeforeFlush) {
    behindMeasures_ = 0;
    ++stats_.flushes;
    rebuffer();
    release(pa_stream_flush(playback_, nullptr, nullptr));
    return;
  }
  // A playback that follows its sink's clock keeps the fill it settled at by its rate; a trim
  // would fight that.
  if (const std::size_t excess = followSinkClock_ ? 0 : trim_.onMeasured(fill, startFillBytes_)) {
    ++stats_.trims;
    trimPendingBytes_ = excess;
  }
  // A smaller fill is taken at the next re-buffer (after a flush, or waking from idle).
  fill_->onPlayed(static_cast<double>(kFillMeasureIntervalUsec) / PA_USEC_PER_SEC);
  if (fill_->bytes() != startFillBytes_) applyFill();
  if (!followSinkClock_) return;
  // The rate keeps the delay through the target: the queue and what the sink took from it but
  // has not played yet. The sum moves smoothly where the queue alone steps by every block the
  // sink renders (a pipe's whole buffer at a time), which the rate would otherwise chase.
  const double delaySeconds = static_cast<double>(fill) / (static_cast<double>(frameBytes_) * kRate) +
                              static_cast<double>(timing->sink_usec) / PA_USEC_PER_SEC;
  // The delay the playback settles at after its start is the one kept.
  if (!rateControl_) {
    settleSum_ += delaySeconds;
    if (++settleCount_ < kMeasuresPerControlPeriod) return;
    const double target = settleSum_ / settleCount_;
    rateControl_.emplace(kRate, target);
    stats_.targetFillSeconds = target;
    return;
  }
  rateControl_->addMeasurement(delaySeconds);
  if (++measures_ % kMeasuresPerControlPeriod != 0) return;
  const std::uint32_t rate = rateControl_->update(kControlPeriodSeconds);
  stats_.meanFillSeconds = rateControl_->meanFillSeconds();
  if (rate == stats_.rate) return;
  stats_.rate = rate;
  release(pa_stream_update_sample_rate(playback_, rate, nullptr, nullptr));
}

void PulseMonitorPlayback::onHeartbeat(pa_mainloop_api*, pa_time_event* event, const timeval*, void* userdata) {
  auto* self = static_cast<PulseMonitorPlayback*>(userdata);
  if (self->isRunning()) self->render_(self->renderContext_, nullptr, nullptr, 0, kChannels);
  pa_context_rttime_restart(self->context_, event, pa_rtclock_now() + kIdleHeartbeatUsec);
}

}  // namespace quorrel::linux_backend
