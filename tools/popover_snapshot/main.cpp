// Renders the popover to PNG files for visual checks: each scenario of the simulated machine in
// English and German, and in the dark appearance; with "linux" in the words of a Linux desktop
// (the simulated machine's hardware, a Linux desktop's conventions). Run with
// QT_QPA_PLATFORM=offscreen.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQuickView>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/simulator/simulated_machine.h"
#include "platform/linux/system/linux_system.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "platform/sim/sim_platform.h"
#include "ui/qt/dark_palette.h"
#include "ui/qt/popover_model.h"
#include "ui/qt/popover_view.h"

namespace quorrel::ui {
namespace {

using simulator::SimulatedMachine;

struct Scenario {
  std::string name;
  // Prepares the simulated machine before the controllers start.
  std::function<void(sim::SimPlatform&)> prepare;
  // Changes the running controllers through their own entries.
  std::function<void(SimulatedMachine&)> adjust;
  // Lets the machine run until the state to show; by default until nothing is left to do.
  std::function<void(SimulatedMachine&)> settle = [](SimulatedMachine& m) { m.dispatch.runUntilIdle(); };
};

std::vector<Scenario> scenarios() {
  const auto nothing = [](auto&) {};
  using DeviceEntry = sim::SimAudioDeviceEntry;
  // The laptop with the 5K panel, whose board's speakers (without hardware volume) are the
  // default output beside the laptop speakers and a loop-back helper.
  const auto laptopWith5K = [](sim::SimPlatform& sim) {
    sim.eventTaps.setTrusted(true);
    sim::addLaptopWithJRYBoard(sim, true);
    sim.audio.addDevice(DeviceEntry::builtInSpeakers());
    sim.audio.setDefaultOutput(sim.audio.addDevice(DeviceEntry::typeCMonitor()));
    sim.audio.addDevice(DeviceEntry::blackHole());
  };
  const auto withAudioStep = [laptopWith5K](sim::SimAudioStep step, platform::AudioStatus status) {
    return [=](sim::SimPlatform& sim) {
      laptopWith5K(sim);
      sim.audio.setStepStatus(step, status);
    };
  };
  return {
      {"no-displays", [](sim::SimPlatform& sim) { sim.eventTaps.setTrusted(true); }, nothing},
      {"permission-missing", [](sim::SimPlatform& sim) { sim::addLaptopWithJRYBoard(sim, true); },
       nothing},
      {"laptop-5k", laptopWith5K,
       [](SimulatedMachine& m) {
         m.displays->setBrightness(5, 0.5, false);
         m.displays->setBrightness(1, 0.82, false);
       }},
      {"audio-starting", laptopWith5K,
       // A reconnect shows the starting state until the rebuilt bridge reports back.
       [](SimulatedMachine& m) { m.audio->reconnect(); },
       [](SimulatedMachine& m) {
         m.dispatch.runUntil([&m] { return m.audio->status().is(AudioTapStatus::Kind::starting); });
       }},
      {"audio-boosted", laptopWith5K,
       [](SimulatedMachine& m) {
         m.audio->setBoostEnabled(true);
         m.audio->setVolume(1.25, false);
       }},
      {"audio-error", withAudioStep(sim::SimAudioStep::createAggregateDevice, sim::kSimBadObject),
       nothing},
      {"audio-needs-permission",
       withAudioStep(sim::SimAudioStep::createProcessTap, sim::kSimPermissionDenied), nothing},
      {"audio-background-music",
       [](sim::SimPlatform& sim) {
         sim.eventTaps.setTrusted(true);
         sim::addLaptopWithJRYBoard(sim, true);
         sim.audio.addDevice(DeviceEntry::builtInSpeakers());
         sim.audio.addDevice(DeviceEntry::typeCMonitor());
         sim.audio.setDefaultOutput(sim.audio.addDevice(DeviceEntry::backgroundMusic()));
       },
       nothing},
      {"audio-standby",
       [](sim::SimPlatform& sim) {
         sim.eventTaps.setTrusted(true);
         sim::addLaptopWithJRYBoard(sim, true);
         sim.audio.setDefaultOutput(sim.audio.addDevice(DeviceEntry::builtInSpeakers()));
         sim.audio.addDevice(DeviceEntry::typeCMonitor());
       },
       nothing},
      {"ddc-monitors",
       [](sim::SimPlatform& sim) {
         sim.eventTaps.setTrusted(true);
         const sim::LaptopWithTwoMonitors laptop = sim::addLaptopWithTwoMonitors(sim);
         sim.displays.ddc().addMonitor(laptop.dell, 70, 100);
         sim.displays.ddc().addMonitor(laptop.lg, 50, 100);
         sim.displays.ddc().setAccess(laptop.lg, platform::DdcAccess::driverMissing);
         sim.audio.setDefaultOutput(sim.audio.addDevice(DeviceEntry::builtInSpeakers()));
       },
       [](SimulatedMachine& m) {
         m.dispatch.advance(DDCBridge::kProbeTimeout);
         m.displays->setCombinedRange(2, true);
         m.displays->setBrightness(2, 0.3, false);
       }},
      {"session-notices",
       [laptopWith5K](sim::SimPlatform& sim) {
         laptopWith5K(sim);
         using Kind = platform::SessionNotice::Kind;
         sim.windowing.setSessionNotices({{Kind::throughXWayland, {}}, {Kind::noSystemTray, {}}});
       },
       nothing},
      {"session-notice-no-software-dimming",
       [laptopWith5K](sim::SimPlatform& sim) {
         laptopWith5K(sim);
         using Kind = platform::SessionNotice::Kind;
         sim.windowing.setSessionNotices({{Kind::throughXWayland, {}}, {Kind::noSoftwareDimming, "GNOME"}});
       },
       nothing},
      {"update-notice", laptopWith5K,
       [](SimulatedMachine& m) {
         // Version 2.1 is offered; the notice of a later failed check stands beside it.
         m.updates->offerUpdate("2.1", "https://tovarek.com/quorrel/Quorrel-2.1.zip");
         m.updates->showNotice(m.language->text("Update check currently unavailable.",
                                                "Update-Prüfung derzeit nicht erreichbar."));
       }},
      {"update-failed", laptopWith5K,
       [](SimulatedMachine& m) {
         // The archive is not there: the installation falls back to the download page.
         const std::string archive = "https://tovarek.com/quorrel/Quorrel-2.1.zip";
         m.updates->offerUpdate("2.1", archive);
         m.sim.network.setResponse(archive, {404, "", true, 0.1});
         m.updates->downloadAndInstall();
       },
       [](SimulatedMachine& m) { m.dispatch.advance(1.0); }},
  };
}

bool render(const Scenario& scenario, bool english, bool linuxDesktop, const QString& path) {
  SimulatedMachine machine;
  scenario.prepare(machine.sim);
  machine.start(english);
  scenario.adjust(machine);
  scenario.settle(machine);

  // A Linux desktop answers the conventions; it opens nothing here.
  linux_backend::LinuxSystem linuxSystem{[](const char*) { return std::nullopt; },
                                         [](const std::vector<std::string>&) { return 0; }};
  const PopoverViewModel::Controllers c = machine.controllers();
  PopoverModel model(PopoverViewModel::Controllers{c.displays, c.nightLight, c.audio, c.keys, c.launchAtLogin, c.updates,
                                                   c.language, c.eventTaps, linuxDesktop ? linuxSystem : c.system,
                                                   c.windowing, c.mainQueue},
                     [] {});
  QQuickView view;
  loadPopoverView(view, model);
  if (view.status() != QQuickView::Ready) return false;
  view.show();
  // Wrapped texts settle their height over a few layout passes; the window follows the root.
  // Each grab runs a layout pass; the last one shows the settled layout.
  QImage image;
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::processEvents();
    image = view.grabWindow();
  }
  return image.save(path);
}

}  // namespace
}  // namespace quorrel::ui

int main(int argc, char** argv) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "Usage: quorrel_popover_snapshot <output folder> [dark] [linux]\n";
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool dark = false, linuxDesktop = false;
  for (int i = 2; i < argc; ++i) {
    dark = dark || std::string(argv[i]) == "dark";
    linuxDesktop = linuxDesktop || std::string(argv[i]) == "linux";
  }
  if (dark) QGuiApplication::setPalette(quorrel::ui::darkPalette());
  QDir().mkpath(folder);
  int failures = 0;
  for (const auto& scenario : quorrel::ui::scenarios()) {
    for (bool english : {true, false}) {
      const QString path = QStringLiteral("%1/%2-%3%4%5.png")
                               .arg(folder, QString::fromStdString(scenario.name),
                                    english ? QStringLiteral("en") : QStringLiteral("de"),
                                    linuxDesktop ? QStringLiteral("-linux") : QString(),
                                    dark ? QStringLiteral("-dark") : QString());
      if (!quorrel::ui::render(scenario, english, linuxDesktop, path)) {
        std::cerr << "failed: " << path.toStdString() << "\n";
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
