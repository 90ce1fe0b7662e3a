#include "app/qt_alerts.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace quorrel {

namespace {

// The informative text scrolls in an area no taller than this, nor than half the screen, so that
// the buttons below it are always on screen however long the text.
constexpr int kMaxInformativeHeight = 360;
constexpr int kTextWidth = 380;
constexpr int kIconSize = 48;

QStyle::StandardPixmap iconFor(platform::AlertStyle style) {
  switch (style) {
    case platform::AlertStyle::warning:
      return QStyle::SP_MessageBoxWarning;
    case platform::AlertStyle::informational:
      return QStyle::SP_MessageBoxInformation;
    case platform::AlertStyle::critical:
      return QStyle::SP_MessageBoxCritical;
  }
  return QStyle::SP_MessageBoxInformation;
}

// A label that shows its text as it is: outside text (a landing page's version and notes) is
// never taken for markup.
QLabel* plainLabel(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(QString::fromStdString(text));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

int informativeHeightLimit() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int half = screen ? screen->availableGeometry().height() / 2 : kMaxInformativeHeight;
  return std::min(kMaxInformativeHeight, half);
}

}  // namespace

int QtAlerts::runModal(const platform::Alert& alert) {
  QDialog dialog;
  dialog.setWindowTitle(QApplication::applicationDisplayName());
  auto* layout = new QVBoxLayout(&dialog);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(dialog.style()->standardIcon(iconFor(alert.style)).pixmap(kIconSize, kIconSize));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  QLabel* message = plainLabel(alert.messageText, &dialog);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  message->setFixedWidth(kTextWidth);
  top->addWidget(message, 1);
  layout->addLayout(top);

  if (!alert.informativeText.empty()) {
    auto* scroll = new QScrollArea(&dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QLabel* informative = plainLabel(alert.informativeText, scroll);
    informative->setFixedWidth(kTextWidth);
    informative->adjustSize();
    scroll->setWidget(informative);
    const int scrollBar = scroll->verticalScrollBar()->sizeHint().width();
    scroll->setFixedSize(kTextWidth + scrollBar,
                         std::min(informative->sizeHint().height(), informativeHeightLimit()));
    layout->addWidget(scroll, 0, Qt::AlignRight);
  }

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  std::vector<QPushButton*> buttons;
  std::vector<std::string> titles = alert.buttons;
  if (titles.empty()) titles.push_back("OK");
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto* button = new QPushButton(QString::fromStdString(titles[i]), &dialog);
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, i] { dialog.done(static_cast<int>(i) + 1); });
    buttons.push_back(button);
    row->addWidget(button);
  }
  buttons.front()->setDefault(true);
  layout->addLayout(row);

  // Closing the window or pressing Escape rejects (0): that counts as the last button.
  const int result = dialog.exec();
  const int chosen = result >= 1 ? result - 1 : static_cast<int>(buttons.size()) - 1;
  return kFirstButtonReturn + chosen;
}

}  // namespace quorrel
