#include "app/shell/indicator_surface_choice.h"

namespace quorrel {

std::variant<IndicatorProbe, IndicatorSurface> chooseIndicatorSurface(const IndicatorSessionFacts& facts) {
  if (facts.simulated) return IndicatorSurface::simulatedScreenWindow;
  if (!facts.waylandDisplayNamed) return IndicatorSurface::xWindow;
  if (!facts.layerShellOverlay) return IndicatorProbe::layerShellOverlay;
  return *facts.layerShellOverlay ? IndicatorSurface::compositorOverlay : IndicatorSurface::xWindow;
}

}  // namespace quorrel
