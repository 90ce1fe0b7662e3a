#include "platform/sim/display/sim_displays.h"

#include <algorithm>
#include <atomic>

namespace quorrel::sim {

using platform::DisplayID;
using platform::DisplayStatus;

// The simulated backlight library's state, shared with the functions it hands out so that they
// stay valid on any thread.
struct SimDisplays::Backlight {
  mutable std::mutex mutex;
  bool present = true;
  std::set<std::string> missingSymbols;
  DisplayStatus readStatus = 0;
  std::map<DisplayID, float> levels;
  int writes = 0;
  std::atomic<int> opens{0};
};

class SimDisplays::Library : public platform::BacklightLibrary {
 public:
  explicit Library(std::shared_ptr<Backlight> state) : state_(std::move(state)) {}

  std::optional<ReadBrightness> lookupRead(const std::string& symbol) override {
    if (isMissing(symbol)) return std::nullopt;
    return [state = state_](DisplayID display, float& level) -> DisplayStatus {
      std::lock_guard lock(state->mutex);
      if (state->readStatus != 0) return state->readStatus;
      auto it = state->levels.find(display);
      if (it != state->levels.end()) level = it->second;
      return 0;
    };
  }

  std::optional<WriteBrightness> lookupWrite(const std::string& symbol) override {
    if (isMissing(symbol)) return std::nullopt;
    return [state = state_](DisplayID display, float level) -> DisplayStatus {
      std::lock_guard lock(state->mutex);
      state->levels[display] = level;
      ++state->writes;
      return 0;
    };
  }

 private:
  bool isMissing(const std::string& symbol) const {
    std::lock_guard lock(state_->mutex);
    return state_->missingSymbols.count(symbol) != 0;
  }

  std::shared_ptr<Backlight> state_;
};

SimDisplays::SimDisplays(Dispatcher& dispatcher)
    : dispatcher_(dispatcher),
      backlight_(std::make_shared<Backlight>()),
      reconfigurationHandlers_(std::make_shared<HandlerList<ReconfigurationHandler>>()),
      wakeHandlers_(std::make_shared<HandlerList<WakeHandler>>()),
      tableReplacedHandlers_(std::make_shared<HandlerList<TableReplacedHandler>>()),
      ddc_(dispatcher) {}

SimDisplays::~SimDisplays() = default;

const SimDisplay* SimDisplays::find(DisplayID display) const {
  auto it = std::find_if(displays_.begin(), displays_.end(),
                         [display](const SimDisplay& d) { return d.id == display; });
  return it == displays_.end() ? nullptr : &*it;
}

std::vector<DisplayID> SimDisplays::onlineDisplays() const {
  std::lock_guard lock(mutex_);
  std::vector<DisplayID> ids;
  for (const SimDisplay& d : displays_) ids.push_back(d.id);
  return ids;
}

template <class T>
T SimDisplays::field(DisplayID display, T SimDisplay::*member) const {
  std::lock_guard lock(mutex_);
  const SimDisplay* d = find(display);
  return d ? d->*member : T{};
}

bool SimDisplays::isBuiltIn(DisplayID display) const { return field(display, &SimDisplay::builtIn); }

std::uint32_t SimDisplays::pixelsWide(DisplayID display) const {
  return field(display, &SimDisplay::pixelsWide);
}

std::uint32_t SimDisplays::pixelsHigh(DisplayID display) const {
  return field(display, &SimDisplay::pixelsHigh);
}

std::uint32_t SimDisplays::vendorNumber(DisplayID display) const {
  return field(display, &SimDisplay::vendorNumber);
}

std::uint32_t SimDisplays::modelNumber(DisplayID display) const {
  return field(display, &SimDisplay::modelNumber);
}

Rect SimDisplays::bounds(DisplayID display) const { return field(display, &SimDisplay::bounds); }

std::optional<std::vector<platform::RegistryService>> SimDisplays::registryServices(
    const std::string& className) const {
  std::lock_guard lock(mutex_);
  if (registryFails_) return std::nullopt;
  std::vector<platform::RegistryService> services;
  if (className != kPanelServiceClass) return services;
  for (const RegistryEntry& entry : registry_) services.push_back(entry.service);
  return services;
}

std::shared_ptr<platform::BacklightLibrary> SimDisplays::openBacklightLibrary(const std::string&) {
  ++backlight_->opens;
  std::lock_guard lock(backlight_->mutex);
  if (!backlight_->present) return nullptr;
  return std::make_shared<Library>(backlight_);
}

DisplayStatus SimDisplays::setTransferTable(DisplayID display, std::span<const float> red,
                                            std::span<const float> green,
                                            std::span<const float> blue) {
  // The CoreGraphics status for an illegal argument.
  constexpr DisplayStatus kIllegalArgument = 1001;
  std::lock_guard lock(mutex_);
  if (!find(display) || red.size() < 2 || red.size() != green.size() ||
      red.size() != blue.size()) {
    return kIllegalArgument;
  }
  if (coloursHeldElsewhere_.count(display) != 0) return platform::kDisplayStatusColoursHeldElsewhere;
  SimTransferTable& table = tables_[display];
  table.red.assign(red.begin(), red.end());
  table.green.assign(green.begin(), green.end());
  table.blue.assign(blue.begin(), blue.end());
  ++tableWrites_;
  return 0;
}

platform::DdcOpening SimDisplays::openDdcChannel(platform::DisplayID display, Queue& ddcQueue) {
  {
    // Only an online display has a link to its monitor.
    std::lock_guard lock(mutex_);
    if (!find(display)) return {};
  }
  return ddc_.open(display, ddcQueue);
}

void SimDisplays::setColoursHeldElsewhere(DisplayID display, bool held) {
  std::lock_guard lock(mutex_);
  if (held) {
    coloursHeldElsewhere_.insert(display);
  } else {
    coloursHeldElsewhere_.erase(display);
  }
}

void SimDisplays::restoreColorSettings() {
  std::lock_guard lock(mutex_);
  tables_.clear();
  ++restores_;
}

template <class Handler>
Subscription SimDisplays::addHandler(std::shared_ptr<HandlerList<Handler>>& list, Handler handler) {
  const std::uint64_t id = nextHandlerId_++;
  list->handlers.emplace(id, std::move(handler));
  std::weak_ptr<HandlerList<Handler>> weak = list;
  return Subscription([weak, id] {
    if (auto l = weak.lock()) l->handlers.erase(id);
  });
}

template <class Handler, class... Args>
void SimDisplays::postToHandlers(const std::shared_ptr<HandlerList<Handler>>& list, Args... args) {
  std::weak_ptr<HandlerList<Handler>> weak = list;
  dispatcher_.main().post([weak, args...] {
    auto l = weak.lock();
    if (!l) return;
    // Copy so that a handler may unregister while being called.
    const auto handlers = l->handlers;
    for (const auto& [id, handler] : handlers) {
      if (l->handlers.count(id) != 0) handler(args...);
    }
  });
}

Subscription SimDisplays::addReconfigurationHandler(ReconfigurationHandler handler) {
  return addHandler(reconfigurationHandlers_, std::move(handler));
}

Subscription SimDisplays::addWakeHandler(WakeHandler handler) {
  return addHandler(wakeHandlers_, std::move(handler));
}

Subscription SimDisplays::addTableReplacedHandler(TableReplacedHandler handler) {
  return addHandler(tableReplacedHandlers_, std::move(handler));
}

void SimDisplays::addDisplay(const SimDisplay& display) {
  std::lock_guard lock(mutex_);
  displays_.push_back(display);
}

void SimDisplays::removeDisplay(DisplayID display) {
  std::lock_guard lock(mutex_);
  std::erase_if(displays_, [display](const SimDisplay& d) { return d.id == display; });
  std::erase_if(registry_, [display](const RegistryEntry& e) { return e.display == display; });
  tables_.erase(display);
}

void SimDisplays::addRegistryService(platform::RegistryService service, std::optional<DisplayID> display) {
  std::lock_guard lock(mutex_);
  registry_.push_back(RegistryEntry{std::move(service), display});
}

std::vector<platform::RegistryService> SimDisplays::registryServicesOf(DisplayID display) const {
  std::lock_guard lock(mutex_);
  std::vector<platform::RegistryService> services;
  for (const RegistryEntry& entry : registry_) {
    if (entry.display == display) services.push_back(entry.service);
  }
  return services;
}

platform::RegistryService SimDisplays::panelService(const std::string& manufacturerID,
                                                    const std::string& productName,
                                                    int productID,
                                                    std::optional<int> yearOfManufacture) {
  json::Object product{{"ManufacturerID", manufacturerID},
                       {"ProductName", productName},
                       {"ProductID", productID}};
  if (yearOfManufacture) product.emplace("YearOfManufacture", *yearOfManufacture);
  json::Object attributes{{"ProductAttributes", std::move(product)}};
  return platform::RegistryService{json::Value(json::Object{{"DisplayAttributes", std::move(attributes)}})};
}

void SimDisplays::setRegistryRequestFails(bool fails) {
  std::lock_guard lock(mutex_);
  registryFails_ = fails;
}

void SimDisplays::setBacklightLibraryPresent(bool present) {
  std::lock_guard lock(backlight_->mutex);
  backlight_->present = present;
}

void SimDisplays::setBacklightSymbolMissing(const std::string& symbol, bool missing) {
  std::lock_guard lock(backlight_->mutex);
  if (missing) {
    backlight_->missingSymbols.insert(symbol);
  } else {
    backlight_->missingSymbols.erase(symbol);
  }
}

void SimDisplays::setBacklightReadStatus(DisplayStatus status) {
  std::lock_guard lock(backlight_->mutex);
  backlight_->readStatus = status;
}

void SimDisplays::setBacklightLevel(DisplayID display, float level) {
  std::lock_guard lock(backlight_->mutex);
  backlight_->levels[display] = level;
}

std::optional<float> SimDisplays::backlightLevel(DisplayID display) const {
  std::lock_guard lock(backlight_->mutex);
  auto it = backlight_->levels.find(display);
  if (it == backlight_->levels.end()) return std::nullopt;
  return it->second;
}

int SimDisplays::backlightWriteCount() const {
  std::lock_guard lock(backlight_->mutex);
  return backlight_->writes;
}

int SimDisplays::backlightLibraryOpenCount() const { return backlight_->opens.load(); }

std::optional<SimTransferTable> SimDisplays::transferTable(DisplayID display) const {
  std::lock_guard lock(mutex_);
  auto it = tables_.find(display);
  if (it == tables_.end()) return std::nullopt;
  return it->second;
}

bool SimDisplays::showsForeignColors(DisplayID display) {
  std::lock_guard lock(mutex_);
  const auto it = foreignColors_.find(display);
  return it != foreignColors_.end() && it->second;
}

void SimDisplays::setForeignColors(DisplayID display, bool foreign) {
  std::lock_guard lock(mutex_);
  foreignColors_[display] = foreign;
}

int SimDisplays::transferTableWriteCount() const {
  std::lock_guard lock(mutex_);
  return tableWrites_;
}

int SimDisplays::restoreCount() const {
  std::lock_guard lock(mutex_);
  return restores_;
}

void SimDisplays::reconfigure(DisplayID display, std::uint32_t flags) {
  postToHandlers(reconfigurationHandlers_, display, flags);
}

void SimDisplays::wake() { postToHandlers(wakeHandlers_); }

void SimDisplays::resetTablesSilently() {
  std::lock_guard lock(mutex_);
  tables_.clear();
}

void SimDisplays::replaceTableExternally(DisplayID display) {
  {
    std::lock_guard lock(mutex_);
    tables_.erase(display);
  }
  postToHandlers(tableReplacedHandlers_, display);
}

}  // namespace quorrel::sim
