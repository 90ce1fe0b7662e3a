#include "ui/qt/popover_view.h"

#include <QQmlContext>
#include <QQuickView>

#include "ui/qt/popover_model.h"

namespace quorrel::ui {

void loadPopoverView(QQuickView& view, PopoverModel& model) {
  view.setResizeMode(QQuickView::SizeViewToRootObject);
  view.rootContext()->setContextProperty(QStringLiteral("popover"), &model);
  view.setSource(QUrl(QStringLiteral("qrc:/quorrel/ui/qml/PopoverView.qml")));
}

}  // namespace quorrel::ui
