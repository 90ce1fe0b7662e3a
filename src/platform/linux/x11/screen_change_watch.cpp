#include "platform/linux/x11/screen_change_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace quorrel::linux_backend {

ScreenChangeWatch::ScreenChangeWatch(const std::string& displayName, std::function<void()> changed)
    : changed_(std::move(changed)) {
  thread_ = std::make_unique<XEventThread>(
      displayName, "quorrel-screens",
      [this](XDisplay& display) {
        int errorBase = 0;
        if (!XRRQueryExtension(display.get(), &randrEventBase_, &errorBase)) return;
        // Named even before a window manager names them, so that the first one it sets is seen.
        workAreaAtom_ = XInternAtom(display.get(), "_NET_WORKAREA", False);
        currentDesktopAtom_ = XInternAtom(display.get(), "_NET_CURRENT_DESKTOP", False);
        XRRSelectInput(display.get(), display.root(),
                       RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputPropertyNotifyMask);
        XSelectInput(display.get(), display.root(), PropertyChangeMask);
        watching_ = true;
      },
      [this](XDisplay&, XEvent& event) {
        if (!watching_) return;
        if (event.type == randrEventBase_ + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
        const bool randr = event.type == randrEventBase_ + RRScreenChangeNotify || event.type == randrEventBase_ + RRNotify;
        const bool area = event.type == PropertyNotify &&
                          (event.xproperty.atom == workAreaAtom_ || event.xproperty.atom == currentDesktopAtom_);
        if (randr || area) changed_();
      });
  thread_->waitUntilReady();
}

ScreenChangeWatch::~ScreenChangeWatch() { thread_.reset(); }

}  // namespace quorrel::linux_backend
