// One slider step through the Linux display backend on a private dummy Xorg (the table write of
// a software-dimmed output, resampled to the CRTC's ramp and synced with the server) beside the
// bare XRRSetCrtcGamma + XSync of the same prepared ramp on a connection of its own (on another
// output of the same size), in the same run; and one run of the check for replaced ramps with
// one output dimmed (its queue runs in virtual time here, so advancing the clock by its interval
// runs it once) beside one bare XRRGetCrtcGamma. Each figure's result is checked before it is timed: the server shows the
// ramp written, and the check reports a ramp another client replaced.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "base/virtual_dispatch.h"
#include "bench_report.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/x11/x_display.h"
#include "platform/support/xorg_dummy_server.h"

namespace quorrel::linux_backend {
namespace {

constexpr std::size_t kDummyRampSize = 256;
// Two levels a drag alternates between, so that every write changes the ramp.
constexpr std::array<double, 2> kLevels = {0.35, 0.65};

// The dummy server with two monitors and the backend over it; built once for the whole run.
struct Desk {
  test_support::XorgDummyServer server;
  // The record of dimmed ramps, which every step updates before its write.
  test_support::TemporaryDirectory stateFolder{"quorrel-bench-state"};
  DesktopOptions options;
  VirtualDispatcher dispatch;
  std::unique_ptr<LinuxDisplays> displays;
  XDisplay bare{""};
  std::uint32_t output = 0;
  // The outputs of the replaced-ramp check and of the bare writes: a ramp another client sets
  // becomes that output's own, under which the backend dims it from then on, so the slider's
  // output stays out of both whatever order the benchmarks run in.
  std::uint32_t checkedOutput = 0;
  RRCrtc crtc = 0;
  RRCrtc bareCrtc = 0;
  std::array<TransferTable, 2> tables;
  std::array<std::vector<std::uint16_t>, 2> ramps;

  Desk() : bare(setUp()) {
    displays = std::make_unique<LinuxDisplays>(dispatch, options);
    output = server.outputId("DUMMY1");
    checkedOutput = server.outputId("DUMMY0");
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(bare.get(), bare.root());
    XRROutputInfo* info = XRRGetOutputInfo(bare.get(), resources, output);
    crtc = info->crtc;
    XRRFreeOutputInfo(info);
    info = XRRGetOutputInfo(bare.get(), resources, server.outputId("DUMMY2"));
    bareCrtc = info->crtc;
    XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
    for (std::size_t i = 0; i < kLevels.size(); ++i) {
      tables[i] = makeGammaRamp(kLevels[i], true);
      ramps[i] = resampleTable(tables[i], kDummyRampSize);
    }
  }

  static Desk& shared() {
    static Desk desk;
    return desk;
  }

 private:
  const std::string& setUp() {
    server.enableOutput("DUMMY0", 1280, 800, 0, 0);
    server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
    server.enableOutput("DUMMY2", 1920, 1080, 3200, 0);
    server.setEdid("DUMMY0", test_support::makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q"));
    server.setEdid("DUMMY1", test_support::makeEdid("JRY", 0x0505, 2019, ""));
    options.displayName = server.displayName();
    // The X server's outputs, even when run inside a Wayland session.
    options.waylandDisplay = "";
    options.backlightRoot = "/nonexistent/quorrel-backlight";
    options.stateFolder = stateFolder.path();
    return server.displayName();
  }
};

void writeBare(Desk& desk, const std::vector<std::uint16_t>& ramp) {
  XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(ramp.size()));
  std::copy(ramp.begin(), ramp.end(), gamma->red);
  std::copy(ramp.begin(), ramp.end(), gamma->green);
  std::copy(ramp.begin(), ramp.end(), gamma->blue);
  XRRSetCrtcGamma(desk.bare.get(), desk.bareCrtc, gamma);
  XRRFreeGamma(gamma);
  XSync(desk.bare.get(), False);
}

void writeThroughBackend(Desk& desk, const TransferTable& table) {
  desk.displays->setTransferTable(desk.output, table, table, table);
}

void BM_BareGetCrtcGamma(benchmark::State& state) {
  Desk& desk = Desk::shared();
  XRRCrtcGamma* gamma = XRRGetCrtcGamma(desk.bare.get(), desk.crtc);
  const bool ok = gamma && gamma->size == int(kDummyRampSize);
  if (gamma) XRRFreeGamma(gamma);
  if (!ok) return state.SkipWithError("the CRTC's ramp could not be read");
  for (auto _ : state) {
    gamma = XRRGetCrtcGamma(desk.bare.get(), desk.crtc);
    benchmark::DoNotOptimize(gamma->red[0]);
    XRRFreeGamma(gamma);
  }
}

void BM_ReplacedRampCheck(benchmark::State& state) {
  Desk& desk = Desk::shared();
  std::vector<platform::DisplayID> reported;
  const Subscription subscription =
      desk.displays->addTableReplacedHandler([&](platform::DisplayID display) { reported.push_back(display); });
  // The slider's output at full brightness, whatever ran before: one output is dimmed.
  writeThroughBackend(desk, makeGammaRamp(1.0, true));
  const TransferTable& dim = desk.tables[0];
  const auto dimChecked = [&] { desk.displays->setTransferTable(desk.checkedOutput, dim, dim, dim); };
  dimChecked();
  desk.server.setGamma("DUMMY0", desk.ramps[1]);
  desk.dispatch.advance(desk.options.tableCheckIntervalSeconds);
  if (reported != std::vector<platform::DisplayID>{desk.checkedOutput}) {
    return state.SkipWithError("the check did not report the ramp another client replaced");
  }
  // Dimmed again: every run from here on reads the ramp and finds it as written.
  dimChecked();
  for (auto _ : state) desk.dispatch.advance(desk.options.tableCheckIntervalSeconds);
  if (reported.size() != 1) state.SkipWithError("the check reported a ramp nobody replaced");
}

void BM_BareSetCrtcGammaAndSync(benchmark::State& state) {
  Desk& desk = Desk::shared();
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    writeBare(desk, desk.ramps[i]);
    if (desk.server.redGamma("DUMMY2") != desk.ramps[i]) return state.SkipWithError("the server shows another ramp");
  }
  std::size_t step = 0;
  for (auto _ : state) writeBare(desk, desk.ramps[step++ % kLevels.size()]);
}

void BM_SliderStepThroughBackend(benchmark::State& state) {
  Desk& desk = Desk::shared();
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    writeThroughBackend(desk, desk.tables[i]);
    if (desk.server.redGamma("DUMMY1") != desk.ramps[i]) return state.SkipWithError("the server shows another ramp");
  }
  std::size_t step = 0;
  for (auto _ : state) writeThroughBackend(desk, desk.tables[step++ % kLevels.size()]);
}

}  // namespace
}  // namespace quorrel::linux_backend

int main(int argc, char** argv) {
  using namespace quorrel::linux_backend;
  quorrel::bench::spread(benchmark::RegisterBenchmark("bare_set_crtc_gamma_and_sync", BM_BareSetCrtcGammaAndSync));
  quorrel::bench::spread(benchmark::RegisterBenchmark("slider_step_through_backend", BM_SliderStepThroughBackend));
  quorrel::bench::spread(benchmark::RegisterBenchmark("bare_get_crtc_gamma", BM_BareGetCrtcGamma));
  quorrel::bench::spread(benchmark::RegisterBenchmark("replaced_ramp_check_one_dimmed", BM_ReplacedRampCheck));
  // One read per dimmed CRTC and no enumeration: the check costs about one bare read.
  return quorrel::bench::runInterleaved(argc, argv, [] {
    return std::vector<quorrel::bench::Comparison>{
        {"slider_step_through_backend", "bare_set_crtc_gamma_and_sync", 2.0, {}},
        {"replaced_ramp_check_one_dimmed", "bare_get_crtc_gamma", 2.0, {}}};
  });
}
