// A brightness key in a Wayland session, against the test compositor and a dummy Xorg standing
// in for its XWayland: the key's step posted to the display controller on the main thread, which
// finds the display under the pointer through the windowing (XWayland's screens, numbered after
// the compositor's outputs) and writes its table through the compositor's gamma control; the
// figure ends when the compositor has the table. Its reference in the same run is the bare
// set_gamma of the same table in a memory file followed by wl_display_roundtrip, on a connection
// of its own and another output of the same size. Each figure checks its result before timing:
// the compositor received the step's table.
#include <X11/Xlib.h>

#include <array>
#include <memory>

#include "bare_gamma_client.h"
#include "bench_report.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/wayland/gamma_table_file.h"
#include "platform/linux/x11/linux_windowing.h"
#include "platform/sim/sim_platform.h"
#include "platform/support/main_thread.h"
#include "platform/support/test_wayland_compositor.h"
#include "platform/support/xorg_dummy_server.h"
#include "services/app_language.h"
#include "support/recording_level_indicator.h"

namespace quorrel::linux_backend {
namespace {

using Compositor = test_support::TestWaylandCompositor;
using bench::BareClient;

// A gamma size of today's GPUs.
constexpr std::uint32_t kGammaSize = 1024;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The level the stepped output starts at: every step then writes a dimmed table.
constexpr double kStartLevel = 0.5;

std::vector<std::uint16_t> tableFor(double level) {
  const std::vector<std::uint16_t> ramp = resampleTable(makeGammaRamp(level, true), kGammaSize);
  return packGammaTable(ramp, ramp, ramp);
}

// The compositor with two outputs of one size, XWayland's stand-in with the same two screens,
// and the controller over the Linux displays and windowing; built once for the whole run.
struct Desk {
  Compositor compositor;
  std::uint32_t stepped = compositor.addOutput({"DP-1", "Stepped", kWidth, kHeight, 0, 0, 1, kGammaSize});
  std::uint32_t bareOutput = compositor.addOutput({"DP-2", "Bare", kWidth, kHeight, kWidth, 0, 1, kGammaSize});
  test_support::XorgDummyServer xwayland;
  test_support::TemporaryDirectory stateFolder{"quorrel-bench-state"};
  DesktopOptions options;
  test_support::MainThread main;
  sim::SimPlatform sim{main.dispatcher};
  AppLanguage language{sim.settings, sim.system};
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  std::unique_ptr<LinuxWindowing> windowing;
  std::unique_ptr<LinuxDisplays> displays;
  std::vector<Subscription> joined;
  std::shared_ptr<DisplayController> controller;
  std::unique_ptr<BareClient> bare;
  std::string problem;

  Desk() {
    xwayland.enableOutput("DUMMY0", kWidth, kHeight, 0, 0);
    xwayland.enableOutput("DUMMY1", kWidth, kHeight, kWidth, 0);
    options.displayName = xwayland.displayName();
    options.waylandDisplay = compositor.socketPath();
    options.backlightRoot = "/nonexistent/quorrel-backlight";
    options.stateFolder = stateFolder.path();
    options.ddc = {"/nonexistent/quorrel-sys", "/nonexistent/quorrel-dev"};
    windowing = std::make_unique<LinuxWindowing>(options);
    displays = std::make_unique<LinuxDisplays>(main.dispatcher, options);
    main.run([this] {
      joined = joinDisplaysAndScreens(*displays, *windowing);
      controller = DisplayController::create(
          {main.dispatcher, sim.settings, *windowing, *displays, routingBox, indicator, language});
      return 0;
    });
    if (!main.waitUntil([&] { return controller->displays().size() == 2; })) {
      problem = "the controller did not find both outputs";
      return;
    }
    XDisplay pointer(xwayland.displayName());
    XWarpPointer(pointer.get(), None, pointer.root(), 0, 0, 0, 0, kWidth / 2, kHeight / 2);
    XSync(pointer.get(), False);
    bare = std::make_unique<BareClient>(compositor.socketPath(), bareOutput);
  }

  ~Desk() {
    main.run([this] {
      controller.reset();
      joined.clear();
      return 0;
    });
    main.drain();
  }

  static Desk& shared() {
    static Desk desk;
    return desk;
  }

  // Waits until the output's last table is `table`, received after `count` earlier ones.
  bool waitForTable(std::uint32_t output, std::size_t count, const std::vector<std::uint16_t>& table) const {
    return compositor.waitForGamma(output, [&](const Compositor::GammaRecord& r) {
      return r.tables.size() > count && r.tables.back() == table;
    });
  }

  std::size_t tableCount(std::uint32_t output) const {
    std::size_t count = 0;
    compositor.waitForGamma(output, [&](const Compositor::GammaRecord& r) {
      count = r.tables.size();
      return true;
    });
    return count;
  }
};

const std::array<std::vector<std::uint16_t>, 2>& stepTables() {
  static const std::array<std::vector<std::uint16_t>, 2> tables{tableFor(kStartLevel - DisplayController::kKeyStep),
                                                                tableFor(kStartLevel)};
  return tables;
}

void BM_WaylandKeyToTable(benchmark::State& state) {
  Desk& d = Desk::shared();
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  const auto& tables = stepTables();
  d.main.run([&] { return d.controller->setBrightness(d.stepped, kStartLevel, false), 0; });
  std::size_t count = d.tableCount(d.stepped);
  if (count == 0 || !d.waitForTable(d.stepped, count - 1, tables[1])) {
    return state.SkipWithError("the start level's table is not the compositor's");
  }
  std::size_t step = 0;
  for (auto _ : state) {
    const bool toDown = step++ % 2 == 0;
    d.main.queue.post([&d, toDown] { d.controller->handleBrightnessKey(!toDown, false); });
    if (!d.waitForTable(d.stepped, count++, tables[toDown ? 0 : 1])) {
      return state.SkipWithError("a key's step did not reach the compositor");
    }
  }
}

void BM_BareSetGammaAndRoundTrip(benchmark::State& state) {
  Desk& d = Desk::shared();
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  if (!d.bare || d.bare->size != kGammaSize) return state.SkipWithError("the bare client has no gamma control");
  const auto& tables = stepTables();
  std::size_t count = d.tableCount(d.bareOutput);
  std::size_t step = 0;
  for (auto _ : state) {
    const auto& table = tables[step++ % 2];
    d.bare->write(table);
    if (!d.waitForTable(d.bareOutput, count++, table)) return state.SkipWithError("the compositor has another table");
  }
}

}  // namespace
}  // namespace quorrel::linux_backend

int main(int argc, char** argv) {
  using namespace quorrel::linux_backend;
  quorrel::bench::spread(benchmark::RegisterBenchmark("bare_set_gamma_and_round_trip", BM_BareSetGammaAndRoundTrip)->UseRealTime());
  quorrel::bench::spread(benchmark::RegisterBenchmark("wayland_key_to_table", BM_WaylandKeyToTable)->UseRealTime());
  // The key's own work beside the floor: the pointer query on XWayland, the table and its trip.
  return quorrel::bench::runInterleaved(argc, argv, [] {
    return std::vector<quorrel::bench::Comparison>{{"wayland_key_to_table", "bare_set_gamma_and_round_trip", 1.5, {}}};
  });
}
