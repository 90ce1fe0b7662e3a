#include "app/qt_alerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace quorrel {
namespace {

void ensureApplication() {
  static int argc = 1;
  static char name[] = "quorrel_qt_alerts_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  (void)app;
}

TEST(QtAlertsTest, OutsideTextIsShownAsPlainTextNeverAsMarkup) {
  ensureApplication();
  const std::string markup = "<b>9.9</b><br><font color=red size=7>HACKED</font>";
  platform::Alert alert;
  alert.messageText = "Quorrel v" + markup + " Available";
  alert.informativeText = "Currently installed: v1.0.0.\n\n" + markup;
  alert.buttons = {"Install Now", "Later"};

  std::vector<std::pair<QString, Qt::TextFormat>> shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) shown.emplace_back(label->text(), label->textFormat());
    }
    box->buttons().front()->click();
  });
  QtAlerts alerts;
  alerts.runModal(alert);

  ASSERT_EQ(shown.size(), 2u);
  for (const auto& [text, format] : shown) {
    EXPECT_TRUE(text.contains(QString::fromStdString(markup))) << text.toStdString();
    EXPECT_EQ(format, Qt::PlainText) << text.toStdString();
  }
}

}  // namespace
}  // namespace quorrel
