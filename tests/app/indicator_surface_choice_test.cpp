#include "app/shell/indicator_surface_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorrel {
namespace {

using Answer = std::variant<IndicatorProbe, IndicatorSurface>;

// Each session gets its surface; the compositor is asked for layer-shell only in a Wayland
// session of the real desktop, and its answer decides.
TEST(IndicatorSurfaceChoiceTest, EachSessionGetsItsSurface) {
  struct Case {
    const char* session;
    IndicatorSessionFacts facts;
    Answer answer;
  };
  const Case cases[] = {
      {"X11", {false, false, std::nullopt}, IndicatorSurface::xWindow},
      {"Wayland, not asked yet", {false, true, std::nullopt}, IndicatorProbe::layerShellOverlay},
      {"Wayland with layer-shell", {false, true, true}, IndicatorSurface::compositorOverlay},
      {"Wayland without layer-shell (GNOME, or not reached)", {false, true, false}, IndicatorSurface::xWindow},
      {"the simulated Mac", {true, false, std::nullopt}, IndicatorSurface::simulatedScreenWindow},
      // The simulated Mac draws in a window even in a Wayland session.
      {"the simulated Mac in a Wayland session", {true, true, std::nullopt}, IndicatorSurface::simulatedScreenWindow},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseIndicatorSurface(c.facts), c.answer) << c.session;
}

}  // namespace
}  // namespace quorrel
