#include <QApplication>
#include <QGuiApplication>
#include <QPoint>
#include <QSocketNotifier>
#include <QQuickWindow>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_executor.h"
#include "app/commands/command_line.h"
#include "app/desktop_program_entry.h"
#include "app/commands/dbus_command_client.h"
#include "app/commands/dbus_command_service.h"
#include "app/commands/session_choice.h"
#include "app/composition_root.h"
#include "app/desktop_appearance.h"
#include "app/global_shortcuts_portal.h"
#include "app/lost_display_connection.h"
#include "app/qt_main_queue.h"
#include "app/qt_status_bar_host.h"
#include "services/diagnostic_log.h"
#include "app/shell/app_delegate.h"
#include "app/simulator/simulator_controls.h"
#include "app/simulator/simulator_window.h"
#include "display/display_controller.h"
#include "keys/media_key_interceptor.h"
#include "platform/linux/audio/tap_watcher.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/x11/graphical_session.h"
#include "platform/linux/x11/startup_activation.h"
#include "platform/linux/x11/x_display.h"
#include "platform/linux/system/termination_signals.h"
#include "platform/linux/system/xdg_autostart_login_items.h"
#include "update/update_manager.h"

namespace {

namespace commands = quorrel::commands;

// Top left, away from the popover under the tray.
constexpr QPoint kSimulatorWindowPosition{16, 48};

// While the toolkit starts: it ends the process with an abort when its window-system platform
// cannot start (a platform without its plugin, an X server gone since the check); the program
// says why and exits 1 instead. Other messages are printed as Qt prints them.
void exitInsteadOfAborting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  std::cerr << qFormatLogMessage(type, context, message).toStdString() << '\n';
  if (type != QtFatalMsg) return;
  std::cerr << "Quorrel could not start its connection to the window system (DISPLAY="
            << qEnvironmentVariable("DISPLAY").toStdString()
            << ", QT_QPA_PLATFORM=" << qEnvironmentVariable("QT_QPA_PLATFORM").toStdString() << ").\n"
            << std::flush;
  std::_Exit(commands::kExitFailure);
}

// Where an installed copy's executable lies (the package's, or an administrator's under /usr/local).
constexpr std::string_view kInstalledPrefix = "/usr/";

// Hands over to the instance that owns the bus name: it opens its controls, this one ends. A
// start that asked for the simulated machine says that the running instance's controls open in
// its place, which may be the desktop's own.
int handOver(bool simulate) {
  std::cout << (simulate ? "quorrel: Quorrel is already running; its controls open instead of the simulated machine's.\n"
                           "Quit it first to try the simulated machine.\n"
                         : "quorrel: Quorrel is already running; its controls open.\n")
            << std::flush;
  return commands::sendToRunningInstance(commands::makeCommand(commands::Command::Verb::popover), std::cout, std::cerr);
}

// The X connection Qt opened through Xlib, if any.
Display* toolkitXDisplay(const QGuiApplication& application) {
  const auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->display() : nullptr;
}

int runProgram(int argc, char** argv, bool simulate) {
  // Logout and kill end the program through the quit sequence, also when they come while it
  // starts: a signal that arrives before the event loop runs waits in the pipe until it does.
  quorrel::linux_backend::TerminationSignals terminationSignals;
  const bool installed = quorrel::linux_backend::currentExecutablePath().starts_with(kInstalledPrefix);
  const commands::SessionChoice session =
      commands::chooseSession(quorrel::linux_backend::probeGraphicalSession(), installed);
  if (!session.canStart) {
    std::cerr << session.message;
    return commands::kExitFailure;
  }
  // Under Wayland the toolkit would look for its Wayland platform; the desktop backend is X11.
  if (session.useX11Platform) qputenv("QT_QPA_PLATFORM", "xcb");

  // The popover is a small, mostly static view: Qt Quick's software renderer draws it as well as
  // OpenGL would, without loading a GL driver (on machines without a GPU driver, a software GL
  // with a thread per core and tens of megabytes).
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  qInstallMessageHandler(exitInsteadOfAborting);
  QApplication application(argc, argv);
  qInstallMessageHandler(nullptr);
  // The toolkit's handler for a broken X connection calls exit(); ours lets the calls fail.
  quorrel::linux_backend::survivesLostConnection(toolkitXDisplay(application));
  // One instance per session: the bus name is taken before anything touches the displays.
  commands::DBusCommandService commandService;
  const commands::DBusCommandService::Claim claim = commandService.claim();
  if (claim == commands::DBusCommandService::Claim::heldByAnother) return handOver(simulate);
  // A bus that came back with the name held by another instance: that one goes on, this one ends.
  commandService.setHandOver([] { QCoreApplication::quit(); });
  QCoreApplication::setApplicationName(QStringLiteral("quorrel"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorrel"));
  // A menu-bar accessory: no main window, and closing the popover does not end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  // Light or dark as the desktop prefers, before the first window is drawn.
  quorrel::DesktopAppearance appearance;

  QObject mainContext;
  quorrel::QtMainQueue mainQueue(mainContext);
  quorrel::CompositionRoot root(simulate ? quorrel::CompositionRoot::Backend::simulated
                                         : quorrel::CompositionRoot::Backend::desktop,
                                mainQueue, std::cout);
  if (claim == commands::DBusCommandService::Claim::noBus) {
    quorrel::diagnosticLog("Commands: no session bus; this instance takes no commands and does not stay single");
  }
  if (session.throughXWayland) quorrel::diagnosticLog(std::string("Session: ") + commands::kXWaylandNotice);
  if (quorrel::linux_backend::LinuxPlatform* desktop = root.desktop()) {
    quorrel::diagnosticLog(std::string("Displays: software dimming through ") +
                           quorrel::linux_backend::describe(desktop->displays.softwareDimming()));
  }
  // The simulated machine is set up before the controllers look at it at launch.
  std::unique_ptr<quorrel::simulator::SimulatorControls> simulatorControls;
  std::unique_ptr<quorrel::simulator::SimulatorWindow> simulatorWindow;
  if (quorrel::sim::SimPlatform* machine = root.simulatedMachine()) {
    simulatorControls = std::make_unique<quorrel::simulator::SimulatorControls>(
        *machine, quorrel::simulator::addDefaultScenario(*machine));
    simulatorControls->setPopoverLevels(
        [&root](quorrel::platform::DisplayID id) -> std::optional<quorrel::simulator::PopoverLevel> {
          const quorrel::DisplayController* displays = root.controllers().display();
          if (!displays) return std::nullopt;
          for (const quorrel::ManagedDisplay& display : displays->displays()) {
            if (display.id == id) return quorrel::simulator::PopoverLevel{display.name, display.brightness};
          }
          return std::nullopt;
        });
    simulatorWindow = std::make_unique<quorrel::simulator::SimulatorWindow>(
        *simulatorControls, [&root] { return root.controllers().updates()->landingPageURL(); });
    simulatorWindow->move(kSimulatorWindowPosition);
    simulatorWindow->show();
  }
  quorrel::QtStatusBarHost host;
  host.setPopoverContent([&root](QQuickView& view) { root.loadPopover(view); });
  // A panel that opened the popover with a token of the click: the window manager learns that
  // the popover is the window the click asked for.
  host.setOnPopoverShown([display = toolkitXDisplay(application)](unsigned long window) {
    const std::string token = quorrel::linux_backend::takeActivationToken();
    if (!token.empty()) quorrel::linux_backend::announceActivation(display, window, token);
  });
  auto delegate = std::make_shared<quorrel::AppDelegate>(host, mainQueue, root.controllers(),
                                                         root.language(), root.platform().settings,
                                                         std::cout);
  if (simulatorWindow) {
    delegate->setShowSimulator([&simulatorWindow] {
      simulatorWindow->show();
      simulatorWindow->raise();
    });
  }
  std::optional<commands::CommandExecutor> executor;
  // In a Wayland session the desktop's global shortcuts, where it offers them, bring the keys.
  std::unique_ptr<quorrel::GlobalShortcutsPortal> shortcutsPortal;
  const auto quitSequence = [&] {
    commandService.stopTakingCommands();
    shortcutsPortal.reset();
    delegate->applicationWillTerminate();
  };
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &mainContext, quitSequence);
  // The session's X server ended (a logout, its crash): the same quit sequence, then the end,
  // before Qt's own exit() could come. The end of a session is no failure of the program.
  quorrel::LostDisplayConnection lostDisplayConnection([&] {
    quorrel::diagnosticLog("Session: the connection to the X server ended; Quorrel quits");
    quitSequence();
    root.settleBeforeEnd();
    std::cout << std::flush;
    std::cerr << std::flush;
    std::_Exit(commands::kExitSuccess);
  });
  QSocketNotifier terminationNotifier(terminationSignals.descriptor(), QSocketNotifier::Read);
  QObject::connect(&terminationNotifier, &QSocketNotifier::activated, &mainContext, [&] {
    if (terminationSignals.take()) root.platform().application.terminate();
  });
  mainQueue.post([&] {
    delegate->applicationDidFinishLaunching();
    quorrel::AppControllers& controllers = root.controllers();
    executor.emplace(commands::CommandExecutor::Targets{*controllers.display(), *controllers.audio(),
                                                        *controllers.ownVolumeKeys(),
                                                        root.routingBox(), root.platform().windowing,
                                                        [&delegate] { delegate->showPopover(); }, root.language(),
                                                        *controllers.nightLight()});
    commandService.setRunner([&executor](const commands::Command& command) { return executor->run(command); });
    if (!session.throughXWayland || !root.desktop()) return;
    shortcutsPortal = std::make_unique<quorrel::GlobalShortcutsPortal>(
        root.language(),
        [&](const quorrel::DesktopShortcut& shortcut) {
          const commands::CommandExecutor::Outcome outcome = executor->run(commands::commandForShortcut(shortcut));
          if (!outcome.done) quorrel::diagnosticLog("Keys: " + outcome.text.substr(0, outcome.text.find('\n')));
        },
        [&root] {
          if (quorrel::MediaKeyInterceptor* keys = root.controllers().keyInterceptor()) {
            keys->setBoundThroughDesktopShortcuts(true);
          }
        });
  });
  application.exec();
  commandService.stopTakingCommands();
  // The quit sequence has run; the simulated machine tells how it was left. One write, so that
  // a late log line of another thread cannot split it.
  if (simulatorControls) {
    std::cout << ("[Simulator] Displays at exit: " + simulatorControls->displaysReport() + "\n") << std::flush;
  }
  return 0;
}

}  // namespace

// The module's exported symbols; their names and types are in desktop_program_entry.h.
extern "C" __attribute__((visibility("default"))) int quorrel_run_desktop_program(int argc, char** argv, bool simulate) {
  return runProgram(argc, argv, simulate);
}

// argv[1] is the watcher's argument; the server and the watched process follow.
extern "C" __attribute__((visibility("default"))) int quorrel_run_tap_watcher(int argc, char** argv) {
  return quorrel::linux_backend::runTapWatcher(std::vector<std::string>(argv + 2, argv + argc));
}
