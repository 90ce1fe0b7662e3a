#include "platform/linux/audio/pulse_stream_router.h"

#include <algorithm>

namespace quorrel::linux_backend {
namespace {

constexpr const char* kPhoneRole = "phone";

std::string property(const pa_proplist* properties, const char* key) {
  const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
  return value ? value : "";
}

}  // namespace

PulseStreamRouter::PulseStreamRouter(pa_context* context, TapPlayingHandler onTapPlaying)
    : context_(context), onTapPlaying_(std::move(onTapPlaying)) {}

PulseStreamRouter::~PulseStreamRouter() {
  if (!pending_) return;
  pa_operation_cancel(pending_);
  pa_operation_unref(pending_);
}

void PulseStreamRouter::setRouting(std::optional<StreamRouting> routing) {
  routing_ = std::move(routing);
  streamsChanged();
}

void PulseStreamRouter::streamsChanged() {
  if (!routing_) return;
  if (pending_) {
    again_ = true;
    return;
  }
  startPass();
}

void PulseStreamRouter::notePlacement(std::uint32_t stream, std::string sink) { placements_[stream] = std::move(sink); }

void PulseStreamRouter::track(pa_operation* operation) {
  if (pending_) pa_operation_unref(pending_);
  pending_ = operation;
}

void PulseStreamRouter::startPass() {
  again_ = false;
  tapIndex_.reset();
  directIndex_.reset();
  monitorSources_.clear();
  recordingClients_.clear();
  recordingProcesses_.clear();
  inputs_.clear();
  sinkNames_.clear();
  track(pa_context_get_sink_info_list(context_, &onSink, this));
}

void PulseStreamRouter::onSink(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
  auto* self = static_cast<PulseStreamRouter*>(userdata);
  if (!eol && info) {
    self->monitorSources_.insert(info->monitor_source);
    self->sinkNames_[info->index] = info->name;
    if (self->routing_ && info->name == self->routing_->tapSink) self->tapIndex_ = info->index;
    if (self->routing_ && info->name == self->routing_->directSink) self->directIndex_ = info->index;
    return;
  }
  if (eol < 0) return self->finishPass();
  self->track(pa_context_get_source_output_info_list(context, &onSourceOutput, self));
}

void PulseStreamRouter::onSourceOutput(pa_context* context, const pa_source_output_info* info, int eol,
                                       void* userdata) {
  auto* self = static_cast<PulseStreamRouter*>(userdata);
  if (!eol && info) {
    if (info->client != pa_context_get_index(context) && !self->monitorSources_.count(info->source)) {
      self->recordingClients_.insert(info->client);
      const std::string process = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
      if (!process.empty()) self->recordingProcesses_.insert(process);
    }
    return;
  }
  if (eol < 0) return self->finishPass();
  self->track(pa_context_get_sink_input_info_list(context, &onSinkInput, self));
}

void PulseStreamRouter::onSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* self = static_cast<PulseStreamRouter*>(userdata);
  if (!eol && info) {
    if (info->client != pa_context_get_index(context)) {
      self->inputs_.push_back(Input{info->index, info->sink, info->client,
                                    property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID),
                                    property(info->proplist, PA_PROP_MEDIA_ROLE), info->corked != 0});
    }
    return;
  }
  if (eol < 0) return self->finishPass();
  // Streams that are gone take their placements with them.
  std::erase_if(self->placements_, [self](const auto& placement) {
    return std::none_of(self->inputs_.begin(), self->inputs_.end(),
                        [&](const Input& input) { return input.index == placement.first; });
  });
  // The decision, with the routing as it is now: a routing cleared during the pass moves nothing.
  if (self->routing_ && self->tapIndex_) {
    const StreamRouting& routing = *self->routing_;
    std::vector<std::pair<std::uint32_t, const std::string*>> moves;
    bool playing = false;
    for (const Input& input : self->inputs_) {
      const bool isCall = routing.keepCallsDirect &&
                          (input.role == kPhoneRole || self->recordingClients_.count(input.client) ||
                           (!input.processId.empty() && self->recordingProcesses_.count(input.processId)));
      if (isCall) {
        if (input.sink == *self->tapIndex_ && self->directIndex_) moves.emplace_back(input.index, &routing.directSink);
        continue;
      }
      // A stream the user sent to another output stays there; only the target's are bridged, and
      // those this client left elsewhere (put back where the default then was), which are no
      // choice of the user's.
      const bool onTap = input.sink == *self->tapIndex_;
      const bool onTarget =
          !onTap && ((self->directIndex_ && input.sink == *self->directIndex_) || self->placedByUs(input));
      if (!onTap && !onTarget) continue;
      playing = playing || !input.corked;
      if (onTarget) moves.emplace_back(input.index, &routing.tapSink);
    }
    // A stream about to arrive finds the monitor already reading.
    self->onTapPlaying_(playing);
    for (const auto& [index, sink] : moves) {
      pa_operation* op = pa_context_move_sink_input_by_name(context, index, sink->c_str(), nullptr, nullptr);
      if (op) pa_operation_unref(op);
      self->notePlacement(index, *sink);
    }
  }
  self->finishPass();
}

bool PulseStreamRouter::placedByUs(const Input& input) const {
  const auto placement = placements_.find(input.index);
  const auto sink = sinkNames_.find(input.sink);
  return placement != placements_.end() && sink != sinkNames_.end() && placement->second == sink->second;
}

void PulseStreamRouter::finishPass() {
  track(nullptr);
  if (again_) streamsChanged();
}

}  // namespace quorrel::linux_backend
