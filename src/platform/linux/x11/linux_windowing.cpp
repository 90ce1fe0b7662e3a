#include "platform/linux/x11/linux_windowing.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "platform/linux/display/output_name.h"
#include "platform/linux/system/status_notifier_host.h"
#include "platform/linux/wayland/keys/wayland_compositor.h"
#include "platform/linux/x11/desktop_layout.h"

namespace quorrel::linux_backend {
namespace {

// The selection a system tray owns on screen N is this name followed by N.
constexpr const char* kSystemTraySelectionPrefix = "_NET_SYSTEM_TRAY_S";

// _NET_WORKAREA holds x, y, width and height per desktop.
constexpr unsigned long kWorkAreaFields = 4;

// A 32-bit-format property of the root window (Xlib hands such items out as longs).
std::vector<long> rootCardinals(Display* display, const char* name) {
  std::vector<long> values;
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return values;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1024, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) == Success &&
      data && format == 32) {
    const long* items = reinterpret_cast<const long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

}  // namespace

std::string screenName(const RandrOutput& output) { return outputDisplayName(output.edid, {}, output.name); }

LinuxWindowing::LinuxWindowing(const DesktopOptions& options)
    : throughXWayland_(!sessionWaylandDisplay(options).empty()),
      waylandCompositor_(throughXWayland_ ? waylandCompositorName() : std::string()),
      connection_(options.displayName),
      screen_(connection_) {
  // Watching before the first read, so that no change after it goes unseen.
  if (screen_.isAvailable()) watch_ = std::make_unique<ScreenChangeWatch>(options.displayName, [this] { invalidate(); });
}

LinuxWindowing::~LinuxWindowing() { watch_.reset(); }

std::optional<Rect> LinuxWindowing::workArea() const {
  if (!connection_.isOpen()) return std::nullopt;
  const std::vector<long> area = rootCardinals(connection_.get(), "_NET_WORKAREA");
  const std::vector<long> current = rootCardinals(connection_.get(), "_NET_CURRENT_DESKTOP");
  const unsigned long desktop = current.empty() ? 0 : static_cast<unsigned long>(current.front());
  const unsigned long first = desktop * kWorkAreaFields;
  if (area.size() < first + kWorkAreaFields) return std::nullopt;
  return Rect{double(area[first]), double(area[first + 1]), double(area[first + 2]), double(area[first + 3])};
}

void LinuxWindowing::refreshIfStale() const {
  // A change while reading sets `stale_` again, so that it is read on the next question.
  const bool watched = watch_ && watch_->isWatching();
  if (!stale_.exchange(false) && layout_ && watched) return;
  screens_.clear();
  layout_.emplace(screen_.outputs(), screen_.primaryOutput());
  const std::optional<Rect> area = workArea();
  for (const RandrOutput& output : layout_->screens()) {
    platform::ScreenInfo info;
    info.number = output.id;
    info.localizedName = screenName(output);
    if (numbering_) {
      const std::optional<ShownDisplay> shown = numbering_(output.name, output.bounds);
      info.number = shown ? std::optional<std::uint32_t>(shown->id) : std::nullopt;
      if (shown) info.localizedName = shown->name;
    }
    info.outputName = output.name;
    info.outputBounds = output.bounds;
    info.frame = layout_->toScreenFrame(output.bounds);
    info.visibleFrame = layout_->toScreenFrame(area ? intersectOrKeep(output.bounds, *area) : output.bounds);
    screens_.push_back(std::move(info));
  }
}

std::vector<platform::ScreenInfo> LinuxWindowing::screens() const {
  refreshIfStale();
  return screens_;
}

std::optional<platform::ScreenInfo> LinuxWindowing::mainScreen() const {
  // A menu-bar program has no key window of its own; the main display leads the list.
  std::vector<platform::ScreenInfo> all = screens();
  if (all.empty()) return std::nullopt;
  return all.front();
}

Point LinuxWindowing::mouseLocation() const {
  if (!connection_.isOpen()) return Point{};
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  XQueryPointer(connection_.get(), connection_.root(), &rootReturn, &child, &rootX, &rootY, &windowX, &windowY,
                &mask);
  refreshIfStale();
  return layout_->toScreenPoint(Point{double(rootX), double(rootY)});
}

bool LinuxWindowing::hasSystemTray() const {
  if (!connection_.isOpen()) return false;
  Display* display = connection_.get();
  const std::string selection = std::string(kSystemTraySelectionPrefix).append(std::to_string(DefaultScreen(display)));
  const Atom atom = XInternAtom(display, selection.c_str(), True);
  // An atom nobody has named yet has no owner either.
  if (atom != None && XGetSelectionOwner(display, atom) != None) return true;
  // A panel of a Wayland session shows StatusNotifierItems, and the toolkit's icon becomes one.
  // The watch asks once when made and then follows the watcher without blocking this thread.
  if (!statusNotifierHost_) statusNotifierHost_ = std::make_unique<StatusNotifierHostWatch>();
  return statusNotifierHost_->hasHost();
}

std::vector<platform::SessionNotice> LinuxWindowing::sessionNotices() const {
  using Kind = platform::SessionNotice::Kind;
  std::vector<platform::SessionNotice> notices;
  if (!connection_.isOpen()) return notices;
  if (throughXWayland_) notices.push_back({Kind::throughXWayland, waylandCompositor_});
  if (!hasSystemTray()) notices.push_back({Kind::noSystemTray, {}});
  // Every connection of the program works on the screen the display name chose.
  if (ScreenCount(connection_.get()) > 1) {
    notices.push_back({Kind::oneOfSeveralXScreens, std::to_string(DefaultScreen(connection_.get()))});
  }
  notices.insert(notices.end(), extraNotices_.begin(), extraNotices_.end());
  return notices;
}

}  // namespace quorrel::linux_backend
