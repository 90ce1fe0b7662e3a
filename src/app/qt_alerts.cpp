#include "app/qt_alerts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace quorrel {

namespace {

QMessageBox::Icon iconFor(platform::AlertStyle style) {
  switch (style) {
    case platform::AlertStyle::warning:
      return QMessageBox::Warning;
    case platform::AlertStyle::informational:
      return QMessageBox::Information;
    case platform::AlertStyle::critical:
      return QMessageBox::Critical;
  }
  return QMessageBox::Information;
}

}  // namespace

int QtAlerts::runModal(const platform::Alert& alert) {
  QMessageBox box;
  // The texts may carry outside text (a landing page's version and notes): never markup.
  box.setTextFormat(Qt::PlainText);
  box.setIcon(iconFor(alert.style));
  box.setText(QString::fromStdString(alert.messageText));
  box.setInformativeText(QString::fromStdString(alert.informativeText));
  // The box guesses the informative text's format; it is set to plain as well.
  for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  std::vector<QPushButton*> buttons;
  for (const std::string& title : alert.buttons) {
    // One role for all keeps Qt from reordering the buttons by platform convention.
    buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
  }
  if (buttons.empty()) buttons.push_back(box.addButton(QMessageBox::Ok));
  box.setDefaultButton(buttons.front());
  box.setEscapeButton(buttons.back());
  box.exec();
  int chosen = static_cast<int>(buttons.size()) - 1;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) chosen = static_cast<int>(i);
  }
  return kFirstButtonReturn + chosen;
}

}  // namespace quorrel
