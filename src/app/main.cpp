#include <QApplication>
#include <QPoint>
#include <QSocketNotifier>
#include <QQuickWindow>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/composition_root.h"
#include "app/qt_main_queue.h"
#include "app/qt_status_bar_host.h"
#include "app/shell/app_delegate.h"
#include "app/simulator/simulator_controls.h"
#include "app/simulator/simulator_window.h"
#include "platform/linux/system/termination_signals.h"
#include "update/update_manager.h"

namespace {

constexpr const char* kSimulateOption = "--simulate";
// Top left, away from the popover under the tray.
constexpr QPoint kSimulatorWindowPosition{16, 48};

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

  // The popover is a small, mostly static view: Qt Quick's software renderer draws it as well as
  // OpenGL would, without loading a GL driver (on machines without a GPU driver, a software GL
  // with a thread per core and tens of megabytes).
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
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
  // The simulated machine is set up before the controllers look at it at launch.
  std::unique_ptr<quorrel::simulator::SimulatorControls> simulatorControls;
  std::unique_ptr<quorrel::simulator::SimulatorWindow> simulatorWindow;
  if (quorrel::sim::SimPlatform* machine = root.simulatedMachine()) {
    simulatorControls = std::make_unique<quorrel::simulator::SimulatorControls>(
        *machine, quorrel::simulator::addDefaultScenario(*machine));
    simulatorWindow = std::make_unique<quorrel::simulator::SimulatorWindow>(
        *simulatorControls, [&root] { return root.controllers().updates()->landingPageURL(); });
    simulatorWindow->move(kSimulatorWindowPosition);
    simulatorWindow->show();
  }
  quorrel::QtStatusBarHost host;
  host.setPopoverContent([&root](QQuickView& view) { root.loadPopover(view); });
  auto delegate = std::make_shared<quorrel::AppDelegate>(host, mainQueue, root.controllers(),
                                                         root.language(), root.platform().settings,
                                                         std::cout);
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &mainContext,
                   [&delegate] { delegate->applicationWillTerminate(); });
  // Logout and kill end the program through the same quit sequence.
  quorrel::linux_backend::TerminationSignals terminationSignals;
  QSocketNotifier terminationNotifier(terminationSignals.descriptor(), QSocketNotifier::Read);
  QObject::connect(&terminationNotifier, &QSocketNotifier::activated, &mainContext, [&] {
    if (terminationSignals.take()) root.platform().application.terminate();
  });
  mainQueue.post([&delegate] { delegate->applicationDidFinishLaunching(); });
  application.exec();
  // The quit sequence has run; the simulated machine tells how it was left. One write, so that
  // a late log line of another thread cannot split it.
  if (simulatorControls) {
    std::cout << ("[Simulator] Displays at exit: " + simulatorControls->displaysReport() + "\n") << std::flush;
  }
  return 0;
}
