#include "display/ddc_bridge.h"

#include <algorithm>
#include <cmath>

#include "display/display_text.h"

namespace quorrel {

namespace {

// Manufacturer identifiers of Apple-made panels: the first compared in lower case, the second
// exactly.
constexpr const char* kAppleManufacturerLower = "00-10-fa";
constexpr const char* kAppleManufacturerExact = "APP";

std::string textField(const json::Object& table, const char* key) {
  auto it = table.find(key);
  if (it == table.end()) return {};
  const std::string* text = it->second.as<std::string>();
  return text ? *text : std::string{};
}

// The integer value of a number entry, nullopt when absent, of another type or not
// representable.
std::optional<std::int64_t> integerField(const json::Object& table, const char* key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  const double* number = it->second.as<double>();
  constexpr double kLimit = 9.2e18;
  if (!number || !std::isfinite(*number) || std::fabs(*number) > kLimit) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

const json::Object* tableField(const json::Object& table, const char* key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second.as<json::Object>();
}

}  // namespace

struct DDCBridge::ProbeRun {
  std::vector<DdcProbe> results;
  // Per entry of `results`: its monitor's answer is still awaited.
  std::vector<bool> awaited;
  std::size_t remaining = 0;
  bool finished = false;
  WorkItem timeout;
  ProbeDone done;
};

std::shared_ptr<DDCBridge> DDCBridge::create(Dispatcher& dispatcher, platform::Displays& displays, Events events) {
  return std::shared_ptr<DDCBridge>(new DDCBridge(dispatcher, displays, std::move(events)));
}

DDCBridge::DDCBridge(Dispatcher& dispatcher, platform::Displays& displays, Events events)
    : ddcQueue(dispatcher.makeSerialQueue(kQueueLabel)),
      dispatcher_(dispatcher),
      displays_(displays),
      events_(std::move(events)) {}

DDCBridge::~DDCBridge() {
  pollTimer_.cancel();
  // The channels and schedulers live on the DDC queue, so they are closed and let go there.
  ddcQueue->post([entries = std::move(entries_)]() mutable {
    for (auto& [id, entry] : entries) {
      entry.retryTimer.cancel();
      entry.noticeTimer.cancel();
      if (entry.channel) entry.channel->close();
    }
    entries.clear();
  });
}

void DDCBridge::probe(std::vector<std::uint32_t> displayIDs, ProbeDone done) {
  ddcQueue->post(weakly(shared_from_this(), [ids = std::move(displayIDs), done = std::move(done)](DDCBridge& b) mutable {
    b.runProbe(ids, std::move(done));
  }));
}

bool DDCBridge::ensureChannel(std::uint32_t displayID, Entry& entry, DdcProbe* result) {
  if (entry.channel) return true;
  platform::DdcOpening opening = displays_.openDdcChannel(displayID, *ddcQueue);
  if (result && opening.access == platform::DdcAccess::driverMissing) result->result = DdcProbe::Result::driverMissing;
  if (result && opening.access == platform::DdcAccess::permissionDenied) {
    result->result = DdcProbe::Result::permissionDenied;
  }
  if (opening.access != platform::DdcAccess::opened || !opening.channel) return false;
  entry.channel = std::move(opening.channel);
  return true;
}

void DDCBridge::readLevel(
    std::uint32_t displayID, Entry& entry,
    std::function<void(Entry&, platform::DdcStatus, platform::DdcLevel, std::uint64_t requests)> done) {
  entry.channel->readBrightness([weak = weak_from_this(), displayID, channel = entry.channel.get(),
                                 requests = entry.requests, done = std::move(done)](platform::DdcStatus status,
                                                                                    platform::DdcLevel level) {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->entries_.find(displayID);
    // A read of a channel since closed and replaced tells nothing.
    if (it == self->entries_.end() || it->second.channel.get() != channel) return;
    if (status == platform::DdcStatus::ok && level.maximum == 0) status = platform::DdcStatus::unsupported;
    done(it->second, status, level, requests);
  });
}

void DDCBridge::runProbe(const std::vector<std::uint32_t>& displayIDs, ProbeDone done) {
  std::vector<std::uint32_t> gone;
  for (const auto& [id, entry] : entries_) {
    if (std::find(displayIDs.begin(), displayIDs.end(), id) == displayIDs.end()) gone.push_back(id);
  }
  for (std::uint32_t id : gone) drop(id);

  auto run = std::make_shared<ProbeRun>();
  run->done = std::move(done);
  run->results.resize(displayIDs.size());
  run->awaited.assign(displayIDs.size(), false);
  for (std::size_t i = 0; i < displayIDs.size(); ++i) {
    const std::uint32_t id = displayIDs[i];
    DdcProbe& result = run->results[i];
    result.displayID = id;
    Entry& entry = entries_[id];
    if (!ensureChannel(id, entry, &result)) {
      if (hasAnswered(id)) {
        // A monitor that answered before is only away for now (its bus is being set up again).
        result.result = DdcProbe::Result::answeredBefore;
        result.level = heldLevel(id, entry);
        result.notAnswering = entry.reportedNotAnswering;
        linkFailed(id, entry, platform::DdcStatus::busGone);
      } else {
        entries_.erase(id);
      }
      continue;
    }
    run->awaited[i] = true;
    ++run->remaining;
    readLevel(id, entry, [weak = weak_from_this(), run, i](Entry&, platform::DdcStatus status, platform::DdcLevel level,
                                                           std::uint64_t requests) {
      if (auto self = weak.lock()) self->probeAnswered(run, i, status, level, requests);
    });
  }
  if (run->remaining == 0) {
    finishProbe(run);
    return;
  }
  run->timeout = ddcQueue->postAfter(kProbeTimeout, weakly(shared_from_this(), [run](DDCBridge& b) {
    for (std::size_t i = 0; i < run->results.size(); ++i) {
      if (!run->awaited[i]) continue;
      b.probeAnswered(run, i, platform::DdcStatus::noAnswer, {}, 0);
    }
    b.finishProbe(run);
  }));
}

void DDCBridge::probeAnswered(const std::shared_ptr<ProbeRun>& run, std::size_t index, platform::DdcStatus status,
                              platform::DdcLevel level, std::uint64_t requests) {
  if (run->finished || !run->awaited[index]) return;
  run->awaited[index] = false;
  DdcProbe& result = run->results[index];
  auto it = entries_.find(result.displayID);
  if (it != entries_.end()) {
    Entry& entry = it->second;
    if (status == platform::DdcStatus::ok) {
      result.result = DdcProbe::Result::answered;
      result.level = answered(result.displayID, entry, level, requests).level;
    } else if (hasAnswered(result.displayID) && status != platform::DdcStatus::unsupported) {
      result.result = DdcProbe::Result::answeredBefore;
      result.level = heldLevel(result.displayID, entry);
      result.notAnswering = entry.reportedNotAnswering;
      linkFailed(result.displayID, entry, status);
    } else {
      // A monitor without the control, or one that never answered, stays software dimmed.
      drop(result.displayID);
    }
  }
  if (--run->remaining == 0) finishProbe(run);
}

void DDCBridge::finishProbe(const std::shared_ptr<ProbeRun>& run) {
  if (run->finished) return;
  run->finished = true;
  run->timeout.cancel();
  if (run->done) run->done(std::move(run->results));
  schedulePoll();
}

DDCBridge::Answer DDCBridge::answered(std::uint32_t displayID, Entry& entry, platform::DdcLevel level,
                                      std::uint64_t requests) {
  const auto before = hasAnswered(displayID) ? std::optional(heldLevel(displayID, entry)) : std::nullopt;
  // After wake, and when a level was asked for while the read was under way, the level held
  // stays; else the monitor's own level is taken.
  const bool overtaken = requests != entry.requests;
  const bool reapply = dispatcher_.now() < entry.reapplyUntil;
  const bool keep = reapply || overtaken;
  // The first answer after wake re-applies the level; later ones are the monitor's own again.
  if (reapply) entry.reapplyUntil = -1e9;
  if (!entry.scheduler || entry.schedulerChannel != entry.channel.get()) {
    // A first answer, or one on a channel opened anew: what was asked for before carries over,
    // the newest first.
    std::optional<std::uint16_t> carried;
    if (entry.scheduler && (!entry.scheduler->isIdle() || keep)) carried = entry.scheduler->wantedLevel();
    if (!carried && keep && before) carried = before->current;
    if (entry.pendingLevel) carried = entry.pendingLevel;
    entry.pendingLevel.reset();
    entry.scheduler = DdcWriteScheduler::create(
        dispatcher_, *ddcQueue, entry.channel, level.current,
        [weak = weak_from_this(), displayID, channel = entry.channel.get()](platform::DdcStatus status) {
          auto self = weak.lock();
          if (!self) return;
          auto it = self->entries_.find(displayID);
          if (it != self->entries_.end() && it->second.channel.get() == channel) {
            self->linkFailed(displayID, it->second, status);
          }
        });
    entry.schedulerChannel = entry.channel.get();
    if (carried) entry.scheduler->request(*carried);
  } else if (overtaken) {
    // A read overtaken by a level asked for tells only that the monitor answers.
    entry.scheduler->resume();
  } else {
    entry.scheduler->monitorShows(level.current, keep ? DdcWriteScheduler::Reading::keepWanted
                                                      : DdcWriteScheduler::Reading::adoptUnlessWaiting);
  }
  known_[displayID] = level;
  if (entry.failingSince) {
    entry.failingSince.reset();
    entry.retries = 0;
    entry.retryTimer.cancel();
    entry.noticeTimer.cancel();
    if (entry.reportedNotAnswering) {
      entry.reportedNotAnswering = false;
      if (events_.answeringChanged) events_.answeringChanged(displayID, true, platform::DdcStatus::ok);
    }
  }
  const platform::DdcLevel held = heldLevel(displayID, entry);
  return {held, before != held};
}

platform::DdcLevel DDCBridge::heldLevel(std::uint32_t displayID, const Entry& entry) const {
  auto it = known_.find(displayID);
  platform::DdcLevel level = it == known_.end() ? platform::DdcLevel{} : it->second;
  if (entry.scheduler && entry.scheduler->wantedLevel()) level.current = *entry.scheduler->wantedLevel();
  return level;
}

void DDCBridge::linkFailed(std::uint32_t displayID, Entry& entry, platform::DdcStatus status) {
  if (status == platform::DdcStatus::busGone || status == platform::DdcStatus::closed) {
    // The channel is closed for good; a new one is opened at the next try.
    entry.channel.reset();
  }
  entry.lastFailure = status;
  if (!entry.failingSince) {
    entry.failingSince = dispatcher_.now();
    entry.retries = 0;
    entry.noticeTimer = ddcQueue->postAfter(kNotAnsweringAfter, weakly(shared_from_this(), [displayID](DDCBridge& b) {
      auto it = b.entries_.find(displayID);
      if (it == b.entries_.end() || !it->second.failingSince || it->second.reportedNotAnswering) return;
      it->second.reportedNotAnswering = true;
      if (b.events_.answeringChanged) b.events_.answeringChanged(displayID, false, it->second.lastFailure);
    }));
  }
  if (!entry.retryTimer.isEmpty() && !entry.retryTimer.isCancelled()) return;
  const Duration delay = kRetryDelays[std::min(entry.retries, kRetryDelays.size() - 1)];
  ++entry.retries;
  entry.retryTimer = ddcQueue->postAfter(delay, weakly(shared_from_this(), [displayID](DDCBridge& b) {
    auto it = b.entries_.find(displayID);
    if (it == b.entries_.end()) return;
    it->second.retryTimer = WorkItem();
    b.retry(displayID);
  }));
}

void DDCBridge::retry(std::uint32_t displayID) {
  auto it = entries_.find(displayID);
  if (it == entries_.end() || !it->second.failingSince) return;
  Entry& entry = it->second;
  if (!ensureChannel(displayID, entry)) {
    linkFailed(displayID, entry, platform::DdcStatus::busGone);
    return;
  }
  readAgain(displayID, entry);
}

void DDCBridge::readAgain(std::uint32_t displayID, Entry& entry) {
  readLevel(displayID, entry, [this, displayID](Entry& e, platform::DdcStatus status, platform::DdcLevel level,
                                                std::uint64_t requests) {
    if (status != platform::DdcStatus::ok) {
      linkFailed(displayID, e, status);
      return;
    }
    const Answer answer = answered(displayID, e, level, requests);
    if (answer.changed && events_.levelChanged) events_.levelChanged(displayID, answer.level);
  });
}

void DDCBridge::write(std::uint32_t displayID, std::uint16_t value) {
  ddcQueue->post(weakly(shared_from_this(), [displayID, value](DDCBridge& b) {
    auto it = b.entries_.find(displayID);
    if (it == b.entries_.end()) return;
    Entry& entry = it->second;
    entry.lastRequestAt = b.dispatcher_.now();
    ++entry.requests;
    if (entry.scheduler && entry.schedulerChannel == entry.channel.get()) {
      entry.scheduler->request(value);
    } else {
      entry.pendingLevel = value;
    }
  }));
}

void DDCBridge::wake() {
  ddcQueue->post(weakly(shared_from_this(), [](DDCBridge& b) {
    const double until = b.dispatcher_.now() + kWakeReapplyWindow.count();
    for (auto& [id, entry] : b.entries_) entry.reapplyUntil = until;
  }));
}

void DDCBridge::drop(std::uint32_t displayID) {
  auto it = entries_.find(displayID);
  if (it == entries_.end()) return;
  Entry entry = std::move(it->second);
  entries_.erase(it);
  entry.retryTimer.cancel();
  entry.noticeTimer.cancel();
  if (entry.channel) entry.channel->close();
}

void DDCBridge::schedulePoll() {
  if (entries_.empty() || (!pollTimer_.isEmpty() && !pollTimer_.isCancelled())) return;
  pollTimer_ = ddcQueue->postAfter(kPollInterval, weakly(shared_from_this(), [](DDCBridge& b) {
    b.pollTimer_ = WorkItem();
    b.poll();
  }));
}

void DDCBridge::poll() {
  const double now = dispatcher_.now();
  for (auto& [id, entry] : entries_) {
    // Only a monitor that answers and has nothing to do, whose level nobody changed for a while,
    // is read; one that fails is being tried again already.
    if (!entry.scheduler || !entry.channel || entry.schedulerChannel != entry.channel.get() || entry.failingSince ||
        !entry.channel->isIdle() || !entry.scheduler->isIdle() || now - entry.lastRequestAt < kPollInterval.count()) {
      continue;
    }
    readAgain(id, entry);
  }
  schedulePoll();
}

std::vector<DisplayIORegistryMetadata> DDCBridge::readRegistryMetadata() const {
  std::vector<DisplayIORegistryMetadata> result;
  const auto services = displays_.registryServices(kPanelServiceClass);
  if (!services) return result;
  for (const platform::RegistryService& service : *services) {
    if (!service.properties) continue;
    const json::Object* properties = service.properties->as<json::Object>();
    if (!properties) continue;
    const json::Object* display = tableField(*properties, "DisplayAttributes");
    if (!display) continue;
    const json::Object* product = tableField(*display, "ProductAttributes");
    if (!product) continue;

    DisplayIORegistryMetadata entry;
    entry.manufacturerID = textField(*product, "ManufacturerID");
    entry.productName = textField(*product, "ProductName");
    entry.productID = integerField(*product, "ProductID").value_or(0);
    entry.yearOfManufacture = integerField(*product, "YearOfManufacture");

    if (asciiLower(entry.manufacturerID) == kAppleManufacturerLower ||
        entry.manufacturerID == kAppleManufacturerExact) {
      continue;
    }
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace quorrel
