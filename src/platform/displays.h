#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/json.h"
#include "base/published.h"
#include "platform/ddc.h"

namespace quorrel::platform {

// The platform's display identifier (a CoreGraphics display ID; a RandR output XID on X11).
using DisplayID = std::uint32_t;
// A platform status: 0 is success.
using DisplayStatus = std::int32_t;
// setTransferTable's status when the system gave the display's colours to another program (a
// Wayland compositor gives an output's gamma to one client at a time: a night-light tool, a
// desktop's night light) or refused them to this one. Nothing was applied; the same table may
// be taken later, once the other program lets go.
inline constexpr DisplayStatus kDisplayStatusColoursHeldElsewhere = 1011;

// The length of the transfer tables the program writes. A backend whose hardware table has
// another length resamples.
inline constexpr std::size_t kTransferTableSize = 256;

// Change flags of a display reconfiguration event (the CoreGraphics values).
namespace reconfiguration {
inline constexpr std::uint32_t kBeginConfiguration = 0x1;
inline constexpr std::uint32_t kMoved = 0x2;
inline constexpr std::uint32_t kSetMain = 0x4;
inline constexpr std::uint32_t kSetMode = 0x8;
inline constexpr std::uint32_t kAdd = 0x10;
inline constexpr std::uint32_t kRemove = 0x20;
inline constexpr std::uint32_t kEnabled = 0x100;
inline constexpr std::uint32_t kDisabled = 0x200;
inline constexpr std::uint32_t kMirror = 0x400;
inline constexpr std::uint32_t kUnMirror = 0x800;
}  // namespace reconfiguration

// One service of the display registry: its property table as the registry gives it (text-keyed
// tables, texts, numbers), or nullopt when the properties could not be read.
struct RegistryService {
  std::optional<json::Value> properties;
};

// The private built-in backlight library, once opened. Its symbols are looked up by name; a
// missing symbol is nullopt. The functions found may be called from any thread, without a lock
// of the caller's; they stay valid as long as the library object.
class BacklightLibrary {
 public:
  // Reads the level (0...1) of a display into `level`, which holds the caller's starting value
  // and is left as it is on failure; returns the status (0 = success).
  using ReadBrightness = std::function<DisplayStatus(DisplayID display, float& level)>;
  // Sets the level (0...1) of a display; returns the status.
  using WriteBrightness = std::function<DisplayStatus(DisplayID display, float level)>;

  virtual ~BacklightLibrary() = default;

  // The reader exported under `symbol`, or nullopt when the library lacks it. Any thread.
  virtual std::optional<ReadBrightness> lookupRead(const std::string& symbol) = 0;
  // The writer exported under `symbol`, or nullopt when the library lacks it. Any thread.
  virtual std::optional<WriteBrightness> lookupWrite(const std::string& symbol) = 0;
};

// Online displays, their registry metadata, the built-in backlight, external monitors' backlight
// over DDC/CI, transfer tables, reconfiguration and wake events. The display queries may block and may be called from any
// thread; the table writes and the restore are made on the main thread. Events are delivered on
// the main queue.
class Displays {
 public:
  using ReconfigurationHandler = std::function<void(DisplayID display, std::uint32_t flags)>;
  using WakeHandler = std::function<void()>;
  using TableReplacedHandler = std::function<void(DisplayID display)>;

  virtual ~Displays() = default;

  // The online displays in the platform's order; empty when there is none (or the query
  // fails). Any thread.
  virtual std::vector<DisplayID> onlineDisplays() const = 0;
  // True for the computer's own panel; false for other displays and unknown identifiers.
  // Any thread.
  virtual bool isBuiltIn(DisplayID display) const = 0;
  // The display's width and height in pixels; 0 for an unknown identifier. Any thread.
  virtual std::uint32_t pixelsWide(DisplayID display) const = 0;
  virtual std::uint32_t pixelsHigh(DisplayID display) const = 0;
  // The vendor and model numbers the display reports (EDID); 0 when unknown. Any thread.
  virtual std::uint32_t vendorNumber(DisplayID display) const = 0;
  virtual std::uint32_t modelNumber(DisplayID display) const = 0;
  // The display's bounds in global display coordinates (origin at the top-left corner of the
  // main display, y growing downwards); an empty rectangle for an unknown identifier.
  // Any thread.
  virtual Rect bounds(DisplayID display) const = 0;

  // The registry services of the given class, in registry order; nullopt when the request
  // fails. Any thread.
  virtual std::optional<std::vector<RegistryService>> registryServices(
      const std::string& className) const = 0;

  // Opens the built-in backlight library at `path` with lazy binding; nullptr when it cannot
  // be opened. Each call opens anew; callers keep what they get. Any thread.
  virtual std::shared_ptr<BacklightLibrary> openBacklightLibrary(const std::string& path) = 0;

  // Replaces the display's colour transfer table: one entry list per channel, all of the same
  // length (at least 2), values 0...1, evenly spaced over the input range. Returns the status;
  // an unknown display fails; kDisplayStatusColoursHeldElsewhere when another program holds the
  // display's colours. Main thread.
  virtual DisplayStatus setTransferTable(DisplayID display, std::span<const float> red,
                                         std::span<const float> green,
                                         std::span<const float> blue) = 0;
  // Finds and opens the display's DDC/CI backlight channel, whose transactions then run on
  // `ddcQueue`. It reads the system's device tree and opens a device, but sends nothing to the
  // monitor. Call it on `ddcQueue`.
  virtual DdcOpening openDdcChannel(DisplayID display, Queue& ddcQueue) = 0;
  // Whether the table the display shows without this program is not the plain identity: another
  // program's night light or a colour manager's calibration, which this program's tables are
  // then laid on. False where the backend cannot read it and for unknown identifiers. Main thread.
  virtual bool showsForeignColors(DisplayID display) = 0;
  // Puts every display's colour settings back to the system's own, undoing every table set
  // above. Never fails. Main thread.
  virtual void restoreColorSettings() = 0;

  // Registers a handler for display reconfiguration events (one call per display and change,
  // with the flags of `reconfiguration`). Delivered on the main queue until the returned
  // subscription is dropped.
  [[nodiscard]] virtual Subscription addReconfigurationHandler(ReconfigurationHandler handler) = 0;
  // Registers a handler for the system's wake from sleep. Delivered on the main queue until the
  // returned subscription is dropped.
  [[nodiscard]] virtual Subscription addWakeHandler(WakeHandler handler) = 0;
  // Registers a handler told when a transfer table this program set on a display was replaced
  // by someone else (the system after wake, another program). Delivered on the main queue until
  // the returned subscription is dropped.
  [[nodiscard]] virtual Subscription addTableReplacedHandler(TableReplacedHandler handler) = 0;
};

}  // namespace quorrel::platform
