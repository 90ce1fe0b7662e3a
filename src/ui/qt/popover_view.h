#pragma once

class QQuickView;

namespace quorrel::ui {

class PopoverModel;

// Loads the popover's root view into `view`, bound to `model`; the view sizes itself to the
// root (362 wide, as high as its content).
void loadPopoverView(QQuickView& view, PopoverModel& model);

}  // namespace quorrel::ui
