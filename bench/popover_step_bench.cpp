// One brightness-slider step with the popover open (offscreen, Qt Quick's software scene graph)
// on a simulated laptop with 2 and with 16 displays: the slider's action on the model through
// the controller, the popover's bindings and the event loop's pass. Each machine's step is
// checked before it is timed: the moved card's slider shows the new level and the other cards
// keep theirs. The 2-display step is the reference of the 16-display one.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/simulator/simulated_machine.h"
#include "bench_report.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "ui/qt/popover_model.h"
#include "ui/qt/popover_view.h"

namespace quorrel::ui {
namespace {

using simulator::SimulatedMachine;

constexpr std::uint32_t kVendor = 4268;
constexpr double kCheckTolerance = 1e-9;
// A step at 16 displays takes at most this long, and at most this multiple of a step at 2.
constexpr double kGoalNanosecondsAt16 = 300e3;
constexpr double kLinearRatio16To2 = 8.0;

// A laptop panel and `count - 1` monitors side by side, with the popover shown offscreen.
class OpenPopover {
 public:
  explicit OpenPopover(int count) {
    const sim::SimDisplay panel = sim::laptopPanel(1);
    sim::addDisplayWithScreen(machine_.sim, panel, "Built-in Retina Display");
    sim::SimDisplay left = panel;
    for (int i = 1; i < count; ++i) {
      const auto id = static_cast<platform::DisplayID>(i + 1);
      const sim::SimDisplay monitor = sim::monitor4K(id, kVendor, 41000 + std::uint32_t(i), left);
      sim::addDisplayWithScreen(machine_.sim, monitor, "Monitor " + std::to_string(i));
      left = monitor;
    }
    machine_.sim.eventTaps.setTrusted(true);
    machine_.start(true);
    model_ = std::make_unique<PopoverModel>(machine_.controllers(), [] {});
    loadPopoverView(view_, *model_);
    view_.show();
    QCoreApplication::processEvents();
    collectSliders(view_.rootObject());
  }

  // Moves the slider of the display at `index` to `level`.
  void step(std::size_t index, double level) {
    model_->dragBrightnessSlider(machine_.displays->displays()[index].id, level);
    QCoreApplication::processEvents();
  }

  // True when every card's slider shows its display's level and there is one card per display.
  bool slidersShowTheLevels() const {
    const std::vector<ManagedDisplay> displays = machine_.displays->displays();
    if (sliders_.size() != displays.size()) return false;
    for (std::size_t i = 0; i < displays.size(); ++i) {
      if (std::abs(sliders_[i]->property("value").toDouble() - displays[i].brightness) > kCheckTolerance) return false;
    }
    return true;
  }


 private:
  // The brightness sliders in the order of the cards (a depth-first walk of the visual tree).
  void collectSliders(QQuickItem* item) {
    if (item->objectName() == QStringLiteral("brightnessSlider")) sliders_.push_back(item);
    for (QQuickItem* child : item->childItems()) collectSliders(child);
  }

  SimulatedMachine machine_;
  std::unique_ptr<PopoverModel> model_;
  QQuickView view_;
  std::vector<QQuickItem*> sliders_;
};

// Levels a drag passes through on one external display.
double dragLevel(std::int64_t step) { return 0.3 + 0.5 * double(step % 101) / 101; }

void BM_SliderStep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  OpenPopover popover(count);
  // The last display's card: the far end of the list.
  const std::size_t moved = std::size_t(count - 1);
  popover.step(moved, 0.42);
  if (!popover.slidersShowTheLevels()) return state.SkipWithError("a slider does not show its display's level");
  std::int64_t n = 0;
  for (auto _ : state) popover.step(moved, dragLevel(n++));
  if (!popover.slidersShowTheLevels()) state.SkipWithError("a slider does not show its display's level");
}

}  // namespace
}  // namespace quorrel::ui

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  for (int count : {2, 16}) {
    const std::string name = "popover_slider_step/displays:" + std::to_string(count);
    quorrel::bench::spread(benchmark::RegisterBenchmark(name.c_str(), quorrel::ui::BM_SliderStep)->Arg(count));
  }
  return quorrel::bench::runInterleaved(argc, argv, [] {
    using quorrel::bench::Comparison;
    using quorrel::ui::kGoalNanosecondsAt16;
    // Linear in the display count: 16 displays cost at most 8 times 2 displays.
    return std::vector<Comparison>{
        {"popover_slider_step/displays:2", "", 0, {}},
        {"popover_slider_step/displays:16", "popover_slider_step/displays:2", quorrel::ui::kLinearRatio16To2,
         [](const quorrel::bench::Spread& s) {
           return std::string(s.median <= kGoalNanosecondsAt16 ? "median within 0.3 ms" : "median above 0.3 ms: MISSED");
         }}};
  });
}
