// One slider step through the Linux display backend in a Wayland session, against the test
// compositor: the table write of a software-dimmed output (resampled to the gamma control's size,
// packed into a sealed memory file, sent, and confirmed by a round trip through the connection's
// own thread) beside the bare set_gamma of the same prepared table in a memory file followed by
// wl_display_roundtrip, on a connection of its own and another output of the same size, in the
// same run. Each figure's result is checked before it is timed: the compositor received the
// table written.
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <cstring>
#include <memory>

#include "base/virtual_dispatch.h"
#include "bench_report.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/wayland/gamma_table_file.h"
#include "platform/support/test_wayland_compositor.h"
#include "wlr-gamma-control-unstable-v1-client-protocol.h"

namespace quorrel::linux_backend {
namespace {

using Compositor = test_support::TestWaylandCompositor;

// A gamma size of today's GPUs.
constexpr std::uint32_t kGammaSize = 1024;
// Two levels a drag alternates between, so that every write changes the table.
constexpr std::array<double, 2> kLevels = {0.35, 0.65};

// A bare client: the gamma control of one output, and nothing else.
struct BareClient {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_output* output = nullptr;
  zwlr_gamma_control_manager_v1* manager = nullptr;
  zwlr_gamma_control_v1* control = nullptr;
  std::uint32_t outputName = 0;
  std::uint32_t size = 0;

  BareClient(const std::string& socket, std::uint32_t name) : outputName(name) {
    display = wl_display_connect(socket.c_str());
    if (!display) return;
    static const wl_registry_listener listener{
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
          auto& self = *static_cast<BareClient*>(data);
          if (std::strcmp(interface, wl_output_interface.name) == 0 && name == self.outputName) {
            self.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
          } else if (std::strcmp(interface, zwlr_gamma_control_manager_v1_interface.name) == 0) {
            self.manager = static_cast<zwlr_gamma_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_gamma_control_manager_v1_interface, 1));
          }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(display);
    if (!output || !manager) return;
    static const zwlr_gamma_control_v1_listener controlListener{
        [](void* data, zwlr_gamma_control_v1*, std::uint32_t size) { static_cast<BareClient*>(data)->size = size; },
        [](void* data, zwlr_gamma_control_v1*) { static_cast<BareClient*>(data)->size = 0; }};
    control = zwlr_gamma_control_manager_v1_get_gamma_control(manager, output);
    zwlr_gamma_control_v1_add_listener(control, &controlListener, this);
    wl_display_roundtrip(display);
  }
  ~BareClient() {
    if (display) wl_display_disconnect(display);
  }

  void write(const std::vector<std::uint16_t>& table) {
    const int fd = makeGammaTableFile(table);
    zwlr_gamma_control_v1_set_gamma(control, fd);
    close(fd);
    wl_display_roundtrip(display);
  }
};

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
