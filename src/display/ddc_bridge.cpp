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
    for (auto& [id, entry] : entries) entry.channel->close();
    entries.clear();
  });
}

void DDCBridge::probe(std::vector<std::uint32_t> displayIDs, ProbeDone done) {
  ddcQueue->post(weakly(shared_from_this(), [ids = std::move(displayIDs), done = std::move(done)](DDCBridge& b) mutable {
    b.runProbe(ids, std::move(done));
  }));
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
    if (fellBack_.count(id) != 0) {
      result.result = DdcProbe::Result::fellBack;
      continue;
    }
    auto it = entries_.find(id);
    if (it == entries_.end()) {
      platform::DdcOpening opening = displays_.openDdcChannel(id, *ddcQueue);
      switch (opening.access) {
        case platform::DdcAccess::opened:
          break;
        case platform::DdcAccess::unavailable:
          continue;
        case platform::DdcAccess::driverMissing:
          result.result = DdcProbe::Result::driverMissing;
          continue;
        case platform::DdcAccess::permissionDenied:
          result.result = DdcProbe::Result::permissionDenied;
          continue;
      }
      if (!opening.channel) continue;
      Entry entry;
      entry.channel = std::move(opening.channel);
      it = entries_.emplace(id, std::move(entry)).first;
    }
    run->awaited[i] = true;
    ++run->remaining;
    it->second.channel->readBrightness(
        [weak = weak_from_this(), run, i](platform::DdcStatus status, platform::DdcLevel level) {
          if (auto self = weak.lock()) self->probeAnswered(run, i, status, level);
        });
  }
  if (run->remaining == 0) {
    finishProbe(run);
    return;
  }
  run->timeout = ddcQueue->postAfter(kProbeTimeout, weakly(shared_from_this(), [run](DDCBridge& b) {
    // The monitors still awaited count as not answering; their channels are closed.
    for (std::size_t i = 0; i < run->results.size(); ++i) {
      if (!run->awaited[i]) continue;
      run->awaited[i] = false;
      b.drop(run->results[i].displayID);
    }
    b.finishProbe(run);
  }));
}

void DDCBridge::probeAnswered(const std::shared_ptr<ProbeRun>& run, std::size_t index, platform::DdcStatus status,
                              platform::DdcLevel level) {
  if (run->finished || !run->awaited[index]) return;
  run->awaited[index] = false;
  DdcProbe& result = run->results[index];
  auto it = entries_.find(result.displayID);
  if (it != entries_.end()) {
    if (status == platform::DdcStatus::ok && level.maximum > 0) {
      result.result = DdcProbe::Result::answered;
      result.level = level;
      answeredLevel(result.displayID, it->second, level);
    } else {
      // A monitor without the control, or one that did not answer, stays software dimmed.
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

void DDCBridge::answeredLevel(std::uint32_t displayID, Entry& entry, platform::DdcLevel level) {
  if (!entry.scheduler) {
    entry.scheduler = DdcWriteScheduler::create(
        *ddcQueue, entry.channel, level.current,
        [weak = weak_from_this(), displayID](platform::DdcStatus status, std::uint16_t) {
          // The scheduler is let go after its report, not inside it.
          if (auto self = weak.lock()) {
            self->ddcQueue->post(weakly(self, [displayID, status](DDCBridge& b) { b.failed(displayID, status); }));
          }
        });
  } else if (entry.scheduler->isIdle()) {
    entry.scheduler->monitorShows(level.current);
  }
}

void DDCBridge::write(std::uint32_t displayID, std::uint16_t value) {
  ddcQueue->post(weakly(shared_from_this(), [displayID, value](DDCBridge& b) {
    auto it = b.entries_.find(displayID);
    if (it == b.entries_.end() || !it->second.scheduler) return;
    Entry& entry = it->second;
    entry.lastRequestAt = b.dispatcher_.now();
    ++entry.requests;
    entry.scheduler->request(value);
  }));
}

void DDCBridge::failed(std::uint32_t displayID, platform::DdcStatus status) {
  if (!fellBack_.insert(displayID).second) return;
  drop(displayID);
  if (events_.failed) events_.failed(displayID, status);
}

void DDCBridge::drop(std::uint32_t displayID) {
  auto it = entries_.find(displayID);
  if (it == entries_.end()) return;
  Entry entry = std::move(it->second);
  entries_.erase(it);
  entry.channel->close();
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
    // Only a monitor with nothing to do, whose level nobody changed for a while, is read.
    if (!entry.scheduler || !entry.channel->isIdle() || !entry.scheduler->isIdle() ||
        now - entry.lastRequestAt < kPollInterval.count()) {
      continue;
    }
    entry.channel->readBrightness([weak = weak_from_this(), displayID = id, channel = entry.channel.get(),
                                   requests = entry.requests](platform::DdcStatus status, platform::DdcLevel level) {
      auto self = weak.lock();
      if (!self || status != platform::DdcStatus::ok || level.maximum == 0) return;
      auto it = self->entries_.find(displayID);
      // A read overtaken by a level asked for, or by a new channel, tells nothing.
      if (it == self->entries_.end() || it->second.channel.get() != channel || it->second.requests != requests) return;
      if (it->second.scheduler->monitorLevel() == level.current) return;
      it->second.scheduler->monitorShows(level.current);
      if (self->events_.levelChanged) self->events_.levelChanged(displayID, level);
    });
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
