// One slider step through the Linux display backend in a Wayland session, against the test
// compositor: the table write of a software-dimmed output (resampled to the gamma control's size,
// packed into a sealed memory file, sent, and confirmed by a round trip through the connection's
// own thread) beside the bare set_gamma of the same prepared table in a memory file followed by
// wl_display_roundtrip, on a connection of its own and another output of the same size, in the
// same run. Each figure's result is checked before it is timed: the compositor received the
// table written.

#include <array>
#include <memory>

#include "base/virtual_dispatch.h"
#include "bare_gamma_client.h"
#include "bench_report.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/wayland/gamma_table_file.h"
#include "platform/support/test_wayland_compositor.h"

namespace quorrel::linux_backend {
namespace {

using Compositor = test_support::TestWaylandCompositor;
using bench::BareClient;

// A gamma size of today's GPUs.
constexpr std::uint32_t kGammaSize = 1024;
// Two levels a drag alternates between, so that every write changes the table.
constexpr std::array<double, 2> kLevels = {0.35, 0.65};

// The compositor with two outputs of one gamma size, the backend on one, the bare client on
// the other; built once for the whole run.
struct Desk {
  Compositor compositor;
  std::uint32_t backendOutput = compositor.addOutput({"DP-1", "Backend", 1920, 1080, 0, 0, 1, kGammaSize});
  std::uint32_t bareOutput = compositor.addOutput({"DP-2", "Bare", 1920, 1080, 1920, 0, 1, kGammaSize});
  DesktopOptions options;
  VirtualDispatcher dispatch;
  std::unique_ptr<LinuxDisplays> displays;
  std::unique_ptr<BareClient> bare;
  std::array<TransferTable, 2> tables;
  std::array<std::vector<std::uint16_t>, 2> packed;

  Desk() {
    options.waylandDisplay = compositor.socketPath();
    options.backlightRoot = "/nonexistent/quorrel-backlight";
    options.ddc = {"/nonexistent/quorrel-sys", "/nonexistent/quorrel-dev"};
    displays = std::make_unique<LinuxDisplays>(dispatch, options);
    bare = std::make_unique<BareClient>(compositor.socketPath(), bareOutput);
    for (std::size_t i = 0; i < kLevels.size(); ++i) {
      tables[i] = makeGammaRamp(kLevels[i], true);
      const std::vector<std::uint16_t> ramp = resampleTable(tables[i], kGammaSize);
      packed[i] = packGammaTable(ramp, ramp, ramp);
    }
  }

  static Desk& shared() {
    static Desk desk;
    return desk;
  }

  bool received(std::uint32_t output, const std::vector<std::uint16_t>& table) const {
    const Compositor::GammaRecord record = compositor.gammaRecord(output);
    return !record.tables.empty() && record.tables.back() == table;
  }
};

void BM_BareSetGammaAndRoundTrip(benchmark::State& state) {
  Desk& desk = Desk::shared();
  if (desk.bare->size != kGammaSize) return state.SkipWithError("the bare client has no gamma control");
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    desk.bare->write(desk.packed[i]);
    if (!desk.received(desk.bareOutput, desk.packed[i])) return state.SkipWithError("the compositor has another table");
  }
  std::size_t step = 0;
  for (auto _ : state) desk.bare->write(desk.packed[step++ % kLevels.size()]);
}

void BM_SliderStepThroughBackend(benchmark::State& state) {
  Desk& desk = Desk::shared();
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    const TransferTable& table = desk.tables[i];
    if (desk.displays->setTransferTable(desk.backendOutput, table, table, table) != 0 ||
        !desk.received(desk.backendOutput, desk.packed[i])) {
      return state.SkipWithError("the compositor has another table");
    }
  }
  std::size_t step = 0;
  for (auto _ : state) {
    const TransferTable& table = desk.tables[step++ % kLevels.size()];
    desk.displays->setTransferTable(desk.backendOutput, table, table, table);
  }
}

}  // namespace
}  // namespace quorrel::linux_backend

int main(int argc, char** argv) {
  using namespace quorrel::linux_backend;
  quorrel::bench::spread(benchmark::RegisterBenchmark("bare_set_gamma_and_round_trip", BM_BareSetGammaAndRoundTrip));
  quorrel::bench::spread(benchmark::RegisterBenchmark("wayland_slider_step_through_backend", BM_SliderStepThroughBackend));
  // The backend adds the resampling and one hand-over to the connection's thread and back.
  return quorrel::bench::runInterleaved(argc, argv, [] {
    return std::vector<quorrel::bench::Comparison>{
        {"wayland_slider_step_through_backend", "bare_set_gamma_and_round_trip", 2.0, {}}};
  });
}
