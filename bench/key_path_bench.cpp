// A brightness key as the user presses it, on a private dummy Xorg with 2 and with 16 monitors:
// XTEST presses the key, the key grabber takes it, the interceptor hands it to the display
// controller on the main thread, which finds the display under the pointer through the
// windowing and writes its ramp through the displays; the figure ends when the step's
// indicator shows (the ramp is set and synced by then) and another connection read the new
// ramp from the CRTC. Its reference in the same run is the floor of that path: a
// bare XRRSetCrtcGamma + XSync of the same ramp on a connection of its own, read back once. Before timing, each figure checks its result (the ramp of the step's level is on the
// CRTC) and that a key press asks the server for nothing of RandR but the ramp it sets. A second
// reference is the floor of a key: XTEST to a bare grabber that sets the ramp itself. Three more
// figures split the key's: its delivery to a bare grabber, its delivery through the taps
// and the interceptor to the main thread, and the controller's part from the decision posted
// to the main thread.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/randr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_report.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "keys/media_key_interceptor.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/input/linux_event_taps.h"
#include "platform/linux/input/x_key_grabber.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/x11/linux_windowing.h"
#include "platform/sim/sim_platform.h"
#include "platform/support/main_thread.h"
#include "platform/support/x_request_recorder.h"
#include "platform/support/xorg_dummy_server.h"
#include "services/app_language.h"

namespace quorrel::linux_backend {
namespace {

constexpr std::size_t kDummyRampSize = 256;
// The level the stepped monitor starts at: every step then writes a dimmed ramp.
constexpr double kStartLevel = 0.5;
// Monitors of this size, four to a row, fill the dummy server's largest framebuffer.
constexpr int kMonitorWidth = 1024;
constexpr int kMonitorHeight = 512;
constexpr int kMonitorsPerRow = 4;
// The stepped monitor is the second; the pointer is in its middle.
constexpr int kSteppedMonitor = 1;
// Long enough that no check of the ramps runs while the benchmark does.
constexpr double kNoTableCheck = 3600;

std::string monitorName(int index) { return "DUMMY" + std::to_string(index); }

// The indicator a step shows once its ramp is set and synced with the server: the figures end
// by it and one read of the CRTC, instead of reading the CRTC over and over while the key is
// under way (which would queue the key's own requests behind the reads at the server).
class CountingIndicator : public LevelIndicator {
 public:
  void show(HUDKind, const std::string&, std::optional<std::uint32_t>, double) override { ++shown; }
  std::atomic<int> shown{0};
};

// How long a step may take to show before it counts as lost.
constexpr auto kStepTimeout = std::chrono::seconds(5);

// Nothing the keys bring to the volume matters here.
struct NoVolume : VolumeKeyTarget {
  bool handleVolumeKey(std::uint8_t, bool, bool) override { return false; }
};

// The dummy server with `monitors` monitors and the whole key path over it.
struct Desk {
  test_support::XorgDummyServer server;
  test_support::TemporaryDirectory stateFolder{"quorrel-bench-state"};
  DesktopOptions options;
  test_support::MainThread main;
  sim::SimPlatform sim{main.dispatcher};
  AppLanguage language{sim.settings, sim.system};
  AtomicRoutingBox routingBox;
  CountingIndicator indicator;
  NoVolume volume;
  std::unique_ptr<LinuxWindowing> windowing;
  std::unique_ptr<LinuxDisplays> displays;
  std::unique_ptr<LinuxEventTaps> taps;
  std::vector<Subscription> joined;
  std::shared_ptr<DisplayController> controller;
  std::shared_ptr<MediaKeyInterceptor> interceptor;
  // The keyboard and the observer reading the CRTC: connections of their own.
  std::unique_ptr<XDisplay> keyboard;
  std::unique_ptr<XDisplay> observer;
  std::uint32_t output = 0;
  RRCrtc crtc = 0;
  KeyCode down = 0;
  KeyCode up = 0;
  // The middle of the stepped monitor, where the pointer is: root and display coordinates
  // alike, the first monitor being at the origin.
  Point keyPointer{(kSteppedMonitor % kMonitorsPerRow) * kMonitorWidth + kMonitorWidth / 2.0,
                   (kSteppedMonitor / kMonitorsPerRow) * kMonitorHeight + kMonitorHeight / 2.0};
  std::string problem;

  explicit Desk(int monitors) {
    for (int i = 0; i < monitors; ++i) {
      server.enableOutput(monitorName(i), kMonitorWidth, kMonitorHeight, (i % kMonitorsPerRow) * kMonitorWidth,
                          (i / kMonitorsPerRow) * kMonitorHeight);
    }
    down = KeyCode(server.mapKey(XF86XK_MonBrightnessDown));
    up = KeyCode(server.mapKey(XF86XK_MonBrightnessUp));
    options.displayName = server.displayName();
    options.waylandDisplay = "";
    options.backlightRoot = "/nonexistent/quorrel-backlight";
    options.stateFolder = stateFolder.path();
    options.tableCheckIntervalSeconds = kNoTableCheck;
    keyboard = std::make_unique<XDisplay>(server.displayName());
    observer = std::make_unique<XDisplay>(server.displayName());
    output = server.outputId(monitorName(kSteppedMonitor));
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(observer->get(), observer->root());
    XRROutputInfo* info = XRRGetOutputInfo(observer->get(), resources, output);
    crtc = info ? info->crtc : 0;
    if (info) XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);

    windowing = std::make_unique<LinuxWindowing>(options);
    displays = std::make_unique<LinuxDisplays>(main.dispatcher, options);
    taps = std::make_unique<LinuxEventTaps>(options);
    routingBox.update([](KeyRoutingSnapshot& s) { s.hasExternalDisplay = true; });
    main.run([this] {
      joined = joinDisplaysAndScreens(*displays, *windowing);
      controller = DisplayController::create(
          {main.dispatcher, sim.settings, *windowing, *displays, routingBox, indicator, language});
      return 0;
    });
    if (!main.waitUntil([&] { return controller->displays().size() == std::size_t(monitors); })) {
      problem = "the controller did not find every monitor";
      return;
    }
    main.run([this] {
      controller->setBrightness(output, kStartLevel, false);
      interceptor = MediaKeyInterceptor::create({*taps, main.dispatcher, routingBox, *controller, volume});
      return 0;
    });
    if (!main.waitUntil([&] { return interceptor->isTapRunning() && taps->keyHoldingLoops() > 0; })) {
      problem = "the keys were not taken";
      return;
    }
    XWarpPointer(keyboard->get(), None, keyboard->root(), 0, 0, 0, 0, int(keyPointer.x), int(keyPointer.y));
    XSync(keyboard->get(), False);
  }

  ~Desk() {
    main.run([this] {
      interceptor.reset();
      controller.reset();
      joined.clear();
      return 0;
    });
    main.drain();
  }

  void press(KeyCode code) {
    XTestFakeKeyEvent(keyboard->get(), code, True, CurrentTime);
    XTestFakeKeyEvent(keyboard->get(), code, False, CurrentTime);
    XFlush(keyboard->get());
  }

  std::vector<std::uint16_t> shownRamp() const {
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(observer->get(), crtc);
    std::vector<std::uint16_t> red;
    if (gamma && gamma->size > 0) red.assign(gamma->red, gamma->red + gamma->size);
    if (gamma) XRRFreeGamma(gamma);
    return red;
  }

  // Reads the CRTC until it shows `ramp`; false when it did not within a few seconds.
  bool waitUntilShown(const std::vector<std::uint16_t>& ramp) const {
    for (int attempt = 0; attempt < kMaxReads; ++attempt) {
      if (shownRamp() == ramp) return true;
    }
    return false;
  }

  // Waits until the indicator showed a step after `before` steps, then reads the CRTC once;
  // true when it shows `ramp`.
  bool waitForStep(int before, const std::vector<std::uint16_t>& ramp) const {
    const auto deadline = std::chrono::steady_clock::now() + kStepTimeout;
    while (indicator.shown.load() == before) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return shownRamp() == ramp;
  }

  static constexpr int kMaxReads = 100000;
};

std::vector<std::uint16_t> rampFor(double level) { return resampleTable(makeGammaRamp(level, true), kDummyRampSize); }

Desk& desk(int monitors) {
  static Desk two(2);
  static Desk sixteen(16);
  return monitors == 2 ? two : sixteen;
}

// The two ramps a key's steps alternate between: one step down from the start and back.
const std::array<std::vector<std::uint16_t>, 2>& stepRamps() {
  static const std::array<std::vector<std::uint16_t>, 2> ramps{rampFor(kStartLevel - DisplayController::kKeyStep),
                                                               rampFor(kStartLevel)};
  return ramps;
}

void writeBare(const Desk& d, XDisplay& connection, const std::vector<std::uint16_t>& ramp) {
  XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(ramp.size()));
  std::copy(ramp.begin(), ramp.end(), gamma->red);
  std::copy(ramp.begin(), ramp.end(), gamma->green);
  std::copy(ramp.begin(), ramp.end(), gamma->blue);
  XRRSetCrtcGamma(connection.get(), d.crtc, gamma);
  XRRFreeGamma(gamma);
  XSync(connection.get(), False);
}

// One step down and up again, counted: only the ramp's own request of RandR, and the pointer is
// the key's own. The recorder is gone before the timing starts: while it records, the server
// copies every request of every client to it. Empty when the check holds, else what it found.
std::string checkKeyRequests(Desk& d) {
  const auto& ramps = stepRamps();
  test_support::XRequestRecorder recorder(d.server.displayName());
  const std::uint8_t randr = recorder.extensionOpcode("RANDR");
  d.press(d.down);
  if (!d.waitUntilShown(ramps[0])) return "a key press did not set the step's ramp";
  d.press(d.up);
  if (!d.waitUntilShown(ramps[1])) return "a key press did not set the step's ramp";
  int sets = 0, others = 0;
  for (const test_support::XRequest& request : recorder.take()) {
    if (request.major == X_QueryPointer) ++others;
    if (request.major != randr || request.minor == X_RRGetCrtcGamma) continue;
    (request.minor == X_RRSetCrtcGamma ? sets : others) += 1;
  }
  if (sets == 2 && others == 0) return {};
  return "two key presses sent " + std::to_string(sets) + " ramps and " + std::to_string(others) +
         " other RandR or pointer requests";
}

void BM_KeyPressToRampOnTheCrtc(benchmark::State& state, int monitors) {
  Desk& d = desk(monitors);
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  const auto& ramps = stepRamps();
  // Each run starts at the start level, whatever step the last one ended on.
  d.main.run([&] { return d.controller->setBrightness(d.output, kStartLevel, false), 0; });
  if (!d.waitUntilShown(ramps[1])) return state.SkipWithError("the start level's ramp is not on the CRTC");
  if (const std::string problem = checkKeyRequests(d); !problem.empty()) return state.SkipWithError(problem.c_str());
  std::size_t step = 0;
  for (auto _ : state) {
    const bool toDown = step++ % 2 == 0;
    const int shown = d.indicator.shown.load();
    d.press(toDown ? d.down : d.up);
    if (!d.waitForStep(shown, ramps[toDown ? 0 : 1])) return state.SkipWithError("a key press did not reach the CRTC");
  }
}

// The controller's part of the figure: the key's decision, with the pointer the key carries,
// posted to the main thread, and from there on as for a key.
void BM_ControllerKeyToRampOnTheCrtc(benchmark::State& state, int monitors) {
  Desk& d = desk(monitors);
  const auto& ramps = stepRamps();
  d.main.run([&] { return d.controller->setBrightness(d.output, kStartLevel, false), 0; });
  if (!d.waitUntilShown(ramps[1])) return state.SkipWithError("the start level's ramp is not on the CRTC");
  std::size_t step = 0;
  for (auto _ : state) {
    const bool toDown = step++ % 2 == 0;
    const int shown = d.indicator.shown.load();
    d.main.queue.post([&d, toDown] { d.controller->handleBrightnessKeyAt(!toDown, false, d.keyPointer); });
    if (!d.waitForStep(shown, ramps[toDown ? 0 : 1])) return state.SkipWithError("a key press did not reach the CRTC");
  }
}

// The key's delivery alone, for the split of the figure: XTEST to a bare grabber of the key
// on a server of its own.
struct BareGrab {
  test_support::XorgDummyServer server;
  KeyCode code = KeyCode(server.mapKey(XF86XK_MonBrightnessDown));
  std::atomic<int> presses{0};
  XKeyGrabber grabber{server.displayName(), [this](const AuxKeyEvent& key) {
                        if (key.isDown) ++presses;
                        return true;
                      }};
  XDisplay keyboard{server.displayName()};
};

// The key's delivery through the taps and the interceptor to a target on the main thread that
// only counts, on a server of its own: the figure's part before the controller.
struct CountingTarget : BrightnessKeyTarget {
  std::atomic<int> calls{0};
  bool handleBrightnessKey(bool, bool) override {
    ++calls;
    return true;
  }
};

struct TapDesk {
  test_support::XorgDummyServer server;
  KeyCode code = KeyCode(server.mapKey(XF86XK_MonBrightnessDown));
  DesktopOptions options;
  test_support::MainThread main;
  AtomicRoutingBox routingBox;
  CountingTarget target;
  NoVolume volume;
  std::unique_ptr<LinuxEventTaps> taps;
  std::shared_ptr<MediaKeyInterceptor> interceptor;
  std::unique_ptr<XDisplay> keyboard;
  bool ready = false;

  TapDesk() {
    server.enableOutput("DUMMY0", kMonitorWidth, kMonitorHeight, 0, 0);
    options.displayName = server.displayName();
    taps = std::make_unique<LinuxEventTaps>(options);
    routingBox.update([](KeyRoutingSnapshot& s) { s.hasExternalDisplay = true; });
    main.run([this] {
      interceptor = MediaKeyInterceptor::create({*taps, main.dispatcher, routingBox, target, volume});
      return 0;
    });
    ready = main.waitUntil([&] { return interceptor->isTapRunning() && taps->keyHoldingLoops() > 0; });
    keyboard = std::make_unique<XDisplay>(server.displayName());
  }
  ~TapDesk() {
    main.run([this] { return interceptor.reset(), 0; });
    main.drain();
  }
};

void BM_XtestToInterceptorTarget(benchmark::State& state) {
  static TapDesk d;
  if (!d.ready) return state.SkipWithError("the key was not taken");
  for (auto _ : state) {
    const int seen = d.target.calls.load();
    XTestFakeKeyEvent(d.keyboard->get(), d.code, True, CurrentTime);
    XTestFakeKeyEvent(d.keyboard->get(), d.code, False, CurrentTime);
    XFlush(d.keyboard->get());
    // As below: spinning keeps this thread's wake-up out of the figure.
    while (d.target.calls.load() == seen) {
    }
  }
}

void BM_XtestToBareGrabber(benchmark::State& state) {
  static BareGrab bare;
  if (!bare.grabber.hasGrabbedKeys()) return state.SkipWithError("the key was not taken");
  for (auto _ : state) {
    const int seen = bare.presses.load();
    XTestFakeKeyEvent(bare.keyboard.get(), bare.code, True, CurrentTime);
    XTestFakeKeyEvent(bare.keyboard.get(), bare.code, False, CurrentTime);
    XFlush(bare.keyboard.get());
    // The grabber's thread answers within microseconds; spinning keeps the wake-up out of the figure.
    while (bare.presses.load() == seen) {
    }
  }
}

// The floor of the whole key path: the key delivered by XTEST to a bare grabber, which sets the
// ramp with a bare XRRSetCrtcGamma + XSync on a connection of its own; read back once.
struct BareKeyToRamp {
  test_support::XorgDummyServer server;
  KeyCode code = 0;
  std::unique_ptr<XDisplay> setter;
  std::unique_ptr<XDisplay> observer;
  std::unique_ptr<XDisplay> keyboard;
  RRCrtc crtc = 0;
  std::atomic<int> set{0};
  std::atomic<int> next{0};
  std::unique_ptr<XKeyGrabber> grabber;

  BareKeyToRamp() {
    server.enableOutput("DUMMY0", kMonitorWidth, kMonitorHeight, 0, 0);
    code = KeyCode(server.mapKey(XF86XK_MonBrightnessDown));
    setter = std::make_unique<XDisplay>(server.displayName());
    observer = std::make_unique<XDisplay>(server.displayName());
    keyboard = std::make_unique<XDisplay>(server.displayName());
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(observer->get(), observer->root());
    XRROutputInfo* info = XRRGetOutputInfo(observer->get(), resources, server.outputId("DUMMY0"));
    crtc = info ? info->crtc : 0;
    if (info) XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
    // The grabber's thread is the only one that uses the setter's connection.
    grabber = std::make_unique<XKeyGrabber>(server.displayName(), [this](const AuxKeyEvent& key) {
      if (key.isDown) {
        writeRamp(*setter, crtc, stepRamps()[next.load() % 2]);
        ++set;
      }
      return true;
    });
  }

  static void writeRamp(XDisplay& connection, RRCrtc crtc, const std::vector<std::uint16_t>& ramp) {
    XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(ramp.size()));
    std::copy(ramp.begin(), ramp.end(), gamma->red);
    std::copy(ramp.begin(), ramp.end(), gamma->green);
    std::copy(ramp.begin(), ramp.end(), gamma->blue);
    XRRSetCrtcGamma(connection.get(), crtc, gamma);
    XRRFreeGamma(gamma);
    XSync(connection.get(), False);
  }

  std::vector<std::uint16_t> shownRamp() const {
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(observer->get(), crtc);
    std::vector<std::uint16_t> red;
    if (gamma && gamma->size > 0) red.assign(gamma->red, gamma->red + gamma->size);
    if (gamma) XRRFreeGamma(gamma);
    return red;
  }
};

void BM_BareKeyToRampOnTheCrtc(benchmark::State& state) {
  static BareKeyToRamp bare;
  if (!bare.grabber->hasGrabbedKeys()) return state.SkipWithError("the key was not taken");
  for (auto _ : state) {
    const int step = bare.next.load();
    const int seen = bare.set.load();
    XTestFakeKeyEvent(bare.keyboard->get(), bare.code, True, CurrentTime);
    XTestFakeKeyEvent(bare.keyboard->get(), bare.code, False, CurrentTime);
    XFlush(bare.keyboard->get());
    const auto deadline = std::chrono::steady_clock::now() + kStepTimeout;
    while (bare.set.load() == seen) {
      if (std::chrono::steady_clock::now() > deadline) return state.SkipWithError("the bare grabber set no ramp");
    }
    if (bare.shownRamp() != stepRamps()[step % 2]) return state.SkipWithError("the CRTC shows another ramp");
    bare.next = step + 1;
  }
}

void BM_BareSetAndSyncToRampOnTheCrtc(benchmark::State& state, int monitors) {
  Desk& d = desk(monitors);
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  XDisplay bare(d.server.displayName());
  const auto& ramps = stepRamps();
  for (const auto& ramp : ramps) {
    writeBare(d, bare, ramp);
    if (d.shownRamp() != ramp) return state.SkipWithError("the CRTC shows another ramp than the one set");
  }
  std::size_t step = 0;
  for (auto _ : state) {
    const auto& ramp = ramps[step++ % 2];
    writeBare(d, bare, ramp);
    if (d.shownRamp() != ramp) return state.SkipWithError("the ramp set did not reach the CRTC");
  }
  // The controller's own record of the level stays where the key path left it.
  writeBare(d, bare, ramps[1]);
}

}  // namespace
}  // namespace quorrel::linux_backend

int main(int argc, char** argv) {
  using namespace quorrel::linux_backend;
  std::vector<quorrel::bench::Comparison> comparisons;
  for (int monitors : {2, 16}) {
    const std::string suffix = "/" + std::to_string(monitors) + "_monitors";
    const std::string bare = "bare_set_and_sync_to_crtc" + suffix, key = "key_press_to_crtc" + suffix;
    quorrel::bench::spread(benchmark::RegisterBenchmark(bare.c_str(), BM_BareSetAndSyncToRampOnTheCrtc, monitors)->UseRealTime());
    quorrel::bench::spread(benchmark::RegisterBenchmark(key.c_str(), BM_KeyPressToRampOnTheCrtc, monitors)->UseRealTime());
    const std::string controller = "controller_key_to_crtc" + suffix;
    quorrel::bench::spread(benchmark::RegisterBenchmark(controller.c_str(), BM_ControllerKeyToRampOnTheCrtc, monitors)->UseRealTime());
    // The key's own work beside the floor: its delivery, the pointer query, the ramp and its sync.
    comparisons.push_back({key, bare, 2.0, {}});
    comparisons.push_back({controller, bare, 0, {}});
  }
  quorrel::bench::spread(benchmark::RegisterBenchmark("bare_key_to_crtc", BM_BareKeyToRampOnTheCrtc)->UseRealTime());
  // Beside the floor of a key: its delivery to a bare grabber that sets the ramp itself.
  for (const char* key : {"key_press_to_crtc/2_monitors", "key_press_to_crtc/16_monitors"}) {
    comparisons.push_back({key, "bare_key_to_crtc", 0, {}});
  }
  quorrel::bench::spread(benchmark::RegisterBenchmark("xtest_to_bare_grabber", BM_XtestToBareGrabber)->UseRealTime());
  comparisons.push_back({"xtest_to_bare_grabber", "", 0, {}});
  quorrel::bench::spread(benchmark::RegisterBenchmark("xtest_to_interceptor_target", BM_XtestToInterceptorTarget)->UseRealTime());
  comparisons.push_back({"xtest_to_interceptor_target", "", 0, {}});
  return quorrel::bench::runInterleaved(argc, argv, [&] { return comparisons; });
}
