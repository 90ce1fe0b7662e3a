#pragma once

#include <map>
#include <mutex>
#include <set>

#include "base/dispatch.h"
#include "platform/displays.h"
#include "platform/sim/display/sim_ddc_monitors.h"

namespace quorrel::sim {

// One simulated display as the platform reports it.
struct SimDisplay {
  platform::DisplayID id = 0;
  bool builtIn = false;
  std::uint32_t pixelsWide = 0;
  std::uint32_t pixelsHigh = 0;
  std::uint32_t vendorNumber = 0;
  std::uint32_t modelNumber = 0;
  // Global display coordinates (top-left origin, y downwards).
  Rect bounds;
};

// The three channels of a transfer table as last written to one display.
struct SimTransferTable {
  std::vector<float> red;
  std::vector<float> green;
  std::vector<float> blue;
  bool operator==(const SimTransferTable&) const = default;
};

// Simulated displays, registry, backlight library and transfer tables, with knobs for tests and
// the simulator. The queries are safe from any thread; the knobs and events are for the thread
// that runs the main queue. Events are posted to the dispatcher's main queue.
class SimDisplays : public platform::Displays {
 public:
  // The registry class whose services the simulated registry holds.
  static constexpr const char* kPanelServiceClass = "AppleCLCD2";

  explicit SimDisplays(Dispatcher& dispatcher);
  ~SimDisplays() override;

  // platform::Displays
  std::vector<platform::DisplayID> onlineDisplays() const override;
  bool isBuiltIn(platform::DisplayID display) const override;
  std::uint32_t pixelsWide(platform::DisplayID display) const override;
  std::uint32_t pixelsHigh(platform::DisplayID display) const override;
  std::uint32_t vendorNumber(platform::DisplayID display) const override;
  std::uint32_t modelNumber(platform::DisplayID display) const override;
  Rect bounds(platform::DisplayID display) const override;
  std::optional<std::vector<platform::RegistryService>> registryServices(
      const std::string& className) const override;
  std::shared_ptr<platform::BacklightLibrary> openBacklightLibrary(const std::string& path) override;
  platform::DisplayStatus setTransferTable(platform::DisplayID display, std::span<const float> red,
                                           std::span<const float> green,
                                           std::span<const float> blue) override;
  platform::DdcOpening openDdcChannel(platform::DisplayID display, Queue& ddcQueue) override;
  void restoreColorSettings() override;
  bool showsForeignColors(platform::DisplayID display) override;
  Subscription addReconfigurationHandler(ReconfigurationHandler handler) override;
  Subscription addWakeHandler(WakeHandler handler) override;
  Subscription addTableReplacedHandler(TableReplacedHandler handler) override;

  // Displays: appended to (or removed from) the online list, in that order. A removed display
  // takes its registry services along, as a real display's entries go with it. No event is sent;
  // call `reconfigure` for that.
  void addDisplay(const SimDisplay& display);
  void removeDisplay(platform::DisplayID display);

  // Registry: services of `kPanelServiceClass` in registry order, each belonging to a display
  // or, without one, to none (it then stays until the end).
  void addRegistryService(platform::RegistryService service,
                          std::optional<platform::DisplayID> display = std::nullopt);
  // The services that belong to the display, in registry order.
  std::vector<platform::RegistryService> registryServicesOf(platform::DisplayID display) const;
  // A service whose "DisplayAttributes" -> "ProductAttributes" table holds the given fields.
  static platform::RegistryService panelService(const std::string& manufacturerID,
                                                const std::string& productName,
                                                int productID = 0,
                                                std::optional<int> yearOfManufacture = {});
  void setRegistryRequestFails(bool fails);

  // Backlight library: absent (cannot be opened), lacking a symbol, read status, levels.
  void setBacklightLibraryPresent(bool present);
  void setBacklightSymbolMissing(const std::string& symbol, bool missing);
  void setBacklightReadStatus(platform::DisplayStatus status);
  void setBacklightLevel(platform::DisplayID display, float level);
  std::optional<float> backlightLevel(platform::DisplayID display) const;
  int backlightWriteCount() const;
  int backlightLibraryOpenCount() const;

  // Transfer tables: the last table written per display since the last restore; nullopt while
  // the display shows the system's own colour settings.
  std::optional<SimTransferTable> transferTable(platform::DisplayID display) const;
  int transferTableWriteCount() const;
  // Another program's night light (or a calibration) is the display's own table.
  void setForeignColors(platform::DisplayID display, bool foreign);
  int restoreCount() const;

  // The emulated DDC/CI monitors behind the displays.
  SimDdcMonitors& ddc() { return ddc_; }
  const SimDdcMonitors& ddc() const { return ddc_; }

  // Events, posted to the main queue.
  void reconfigure(platform::DisplayID display, std::uint32_t flags);
  void wake();
  // The system drops every table without telling anyone, as it does for a while after wake.
  void resetTablesSilently();
  // Someone else replaces the display's table; the table-replaced handlers are told.
  void replaceTableExternally(platform::DisplayID display);
  // Another program holds the display's colours: table writes return
  // kDisplayStatusColoursHeldElsewhere and change nothing, until it lets go.
  void setColoursHeldElsewhere(platform::DisplayID display, bool held);

 private:
  struct Backlight;
  class Library;
  template <class Handler>
  struct HandlerList {
    std::map<std::uint64_t, Handler> handlers;
  };
  template <class Handler>
  Subscription addHandler(std::shared_ptr<HandlerList<Handler>>& list, Handler handler);
  template <class Handler, class... Args>
  void postToHandlers(const std::shared_ptr<HandlerList<Handler>>& list, Args... args);

  const SimDisplay* find(platform::DisplayID display) const;
  // One field of a listed display, or the field's zero value for an unknown identifier.
  template <class T>
  T field(platform::DisplayID display, T SimDisplay::*member) const;

  Dispatcher& dispatcher_;
  mutable std::mutex mutex_;
  std::vector<SimDisplay> displays_;
  struct RegistryEntry {
    platform::RegistryService service;
    std::optional<platform::DisplayID> display;
  };
  std::vector<RegistryEntry> registry_;
  bool registryFails_ = false;
  std::shared_ptr<Backlight> backlight_;
  std::map<platform::DisplayID, SimTransferTable> tables_;
  std::map<platform::DisplayID, bool> foreignColors_;
  std::set<platform::DisplayID> coloursHeldElsewhere_;
  int tableWrites_ = 0;
  int restores_ = 0;
  std::uint64_t nextHandlerId_ = 0;
  std::shared_ptr<HandlerList<ReconfigurationHandler>> reconfigurationHandlers_;
  std::shared_ptr<HandlerList<WakeHandler>> wakeHandlers_;
  std::shared_ptr<HandlerList<TableReplacedHandler>> tableReplacedHandlers_;
  SimDdcMonitors ddc_;
};

}  // namespace quorrel::sim
