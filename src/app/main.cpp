#include <QApplication>
#include <QQuickWindow>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/composition_root.h"
#include "app/qt_main_queue.h"
#include "app/qt_status_bar_host.h"
#include "app/shell/app_delegate.h"

namespace {

constexpr const char* kSimulateOption = "--simulate";

bool hasGraphicalDesktop() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool simulate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kSimulateOption) == 0) {
      simulate = true;
    } else {
      std::cerr << "Usage: quorrel [--simulate]\n"
                   "  --simulate  run on the built-in simulated machine instead of this desktop\n";
      return 2;
    }
  }
  if (!hasGraphicalDesktop()) {
    std::cerr << "Quorrel needs a graphical desktop, but neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                 "To try it without one, run it under a virtual X server with a tray, for example:\n"
                 "  Xvfb :99 & DISPLAY=:99 trayer & DISPLAY=:99 quorrel --simulate\n";
    return 1;
  }

  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorrel"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorrel"));
  // A menu-bar accessory: no main window, and closing the popover does not end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  QObject mainContext;
  quorrel::QtMainQueue mainQueue(mainContext);
  quorrel::CompositionRoot root(simulate ? quorrel::CompositionRoot::Backend::simulated
                                         : quorrel::CompositionRoot::Backend::desktop,
                                mainQueue, std::cout);
  quorrel::QtStatusBarHost host;
  auto delegate = std::make_shared<quorrel::AppDelegate>(host, mainQueue, root.language(),
                                                         root.platform().settings, std::cout);
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &mainContext,
                   [&delegate] { delegate->applicationWillTerminate(); });
  mainQueue.post([&delegate] { delegate->applicationDidFinishLaunching(); });
  application.exec();
  return 0;
}
