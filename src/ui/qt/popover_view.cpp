#include "ui/qt/popover_view.h"

#include <QQuickView>
#include <QVariantMap>

#include "ui/qt/popover_model.h"

namespace quorrel::ui {

void loadPopoverView(QQuickView& view, PopoverModel& model) {
  view.setResizeMode(QQuickView::SizeViewToRootObject);
  // The root's required property; the sections receive the model from it.
  view.setInitialProperties(QVariantMap{{QStringLiteral("popover"), QVariant::fromValue(&model)}});
  view.setSource(QUrl(QStringLiteral("qrc:/quorrel/ui/Quorrel/Popover/PopoverView.qml")));
}

}  // namespace quorrel::ui
