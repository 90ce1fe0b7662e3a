#include "app/qt_alerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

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

// Runs the alert; `look` sees the open dialog, then its button `press` (or none: Escape) ends it.
int runAlert(const platform::Alert& alert, const std::function<void(QDialog&)>& look, int press) {
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    look(*dialog);
    if (press < 0) {
      dialog->reject();
    } else {
      dialog->findChildren<QPushButton*>().at(press)->click();
    }
  });
  QtAlerts alerts;
  return alerts.runModal(alert);
}

TEST(QtAlertsTest, OutsideTextIsShownAsPlainTextNeverAsMarkup) {
  ensureApplication();
  const std::string markup = "<b>9.9</b><br><font color=red size=7>HACKED</font>";
  platform::Alert alert;
  alert.messageText = "Quorrel v" + markup + " Available";
  alert.informativeText = "Currently installed: v1.0.0.\n\n" + markup;
  alert.buttons = {"Install Now", "Later"};

  std::vector<std::pair<QString, Qt::TextFormat>> shown;
  runAlert(alert, [&](QDialog& dialog) {
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) shown.emplace_back(label->text(), label->textFormat());
    }
  }, 0);

  ASSERT_EQ(shown.size(), 2u);
  for (const auto& [text, format] : shown) {
    EXPECT_TRUE(text.contains(QString::fromStdString(markup))) << text.toStdString();
    EXPECT_EQ(format, Qt::PlainText) << text.toStdString();
  }
}

TEST(QtAlertsTest, ButtonsAnswerInTheirOrderAndClosingCountsAsTheLast) {
  ensureApplication();
  platform::Alert alert;
  alert.messageText = "Quorrel v2.0 Available";
  alert.buttons = {"Install Now", "Later"};
  const auto nothing = [](QDialog&) {};
  EXPECT_EQ(runAlert(alert, nothing, 0), platform::Alerts::kFirstButtonReturn);
  EXPECT_EQ(runAlert(alert, nothing, 1), platform::Alerts::kFirstButtonReturn + 1);
  EXPECT_EQ(runAlert(alert, nothing, -1), platform::Alerts::kFirstButtonReturn + 1);
}

TEST(QtAlertsTest, ALongInformativeTextScrollsAndLeavesTheButtonsOnScreen) {
  ensureApplication();
  platform::Alert alert;
  alert.messageText = "Quorrel v2.0 Available";
  for (int i = 0; i < 2000; ++i) alert.informativeText += "• a fix that is described at some length, number " + std::to_string(i) + "\n";
  alert.buttons = {"Install Now", "Later"};
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QRect window;
  std::vector<QRect> buttons;
  runAlert(alert, [&](QDialog& dialog) {
    window = dialog.frameGeometry();
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
      buttons.push_back(QRect(button->mapTo(&dialog, QPoint(0, 0)), button->size()));
    }
  }, 0);
  EXPECT_LE(window.height(), screen.height());
  ASSERT_EQ(buttons.size(), 2u);
  for (const QRect& button : buttons) {
    EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(button)) << button.y() << " in " << window.height();
  }
}

}  // namespace
}  // namespace quorrel
