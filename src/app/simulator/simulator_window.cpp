#include "app/simulator/simulator_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorrel::simulator {

namespace {

constexpr int kPictureHeight = 140;
constexpr int kCaptionHeight = 36;  // Two lines.
constexpr int kGap = 12;
// Around the window's content; the pictures start this far from its top-left corner.
constexpr int kMargin = 12;
// The window follows the machine at this rate while something it shows changes (the meter of a
// playing tone, a dragged slider), and at the slower rate once nothing changed for a while, so an
// idle simulator hardly wakes up.
constexpr int kRefreshMilliseconds = 100;
constexpr int kIdleRefreshMilliseconds = 500;
constexpr int kQuietRefreshesBeforeIdle = 10;
constexpr int kMeterSteps = 1000;

QImage toImage(const RGBPicture& picture) {
  return QImage(picture.pixels.data(), picture.width, picture.height, picture.width * 3,
                QImage::Format_RGB888)
      .copy();
}

}  // namespace

// The displays side by side, each with its title as the popover names it and how it is lit; the
// one under the pointer is outlined and a click on another moves the pointer there. The pictures
// are drawn again only when what they show changed, not on every refresh.
class DisplaysView : public QWidget {
 public:
  explicit DisplaysView(SimulatorControls& controls) : controls_(controls) {
    setMinimumHeight(kPictureHeight + kCaptionHeight);
    setCursor(Qt::PointingHandCursor);
  }

  QSize sizeHint() const override { return {2 * 240 + kGap, kPictureHeight + kCaptionHeight}; }

  // Takes the pictures anew and repaints when a table, a level or the pointer changed; true
  // when it did.
  bool refresh() {
    DisplaysLook look = controls_.displaysLook();
    if (tilesValid_ && look == shown_) return false;
    shown_ = std::move(look);
    tilesValid_ = true;
    tiles_.clear();
    int x = 0;
    for (const DisplayPicture& picture : controls_.pictures(kPictureHeight)) {
      tiles_.push_back({QRect(x, 0, picture.picture.width, picture.picture.height), picture.id,
                        toImage(picture.picture),
                        QString::fromStdString(picture.title + "\n" + picture.lighting)});
      x += picture.picture.width + kGap;
    }
    update();
    return true;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (const Tile& tile : tiles_) {
      painter.drawImage(tile.rect.topLeft(), tile.image);
      if (tile.id == shown_.pointed) {
        painter.setPen(QPen(palette().highlight(), 3));
        painter.drawRect(tile.rect.adjusted(1, 1, -2, -2));
      }
      painter.setPen(palette().text().color());
      painter.drawText(QRect(tile.rect.x(), tile.rect.bottom() + 4, tile.rect.width(), kCaptionHeight),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tile.caption);
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    for (const Tile& tile : tiles_) {
      if (tile.rect.contains(event->position().toPoint())) controls_.pointAt(tile.id);
    }
    refresh();
  }

 private:
  struct Tile {
    QRect rect;
    platform::DisplayID id;
    QImage image;
    QString caption;
  };

  SimulatorControls& controls_;
  DisplaysLook shown_;
  bool tilesValid_ = false;
  std::vector<Tile> tiles_;
};

SimulatorWindow::SimulatorWindow(SimulatorControls& controls, std::function<std::string()> landingPageURL)
    : controls_(controls), landingPageURL_(std::move(landingPageURL)) {
  setWindowTitle(QStringLiteral("Quorrel Simulator"));
  // The popover opens right after launch and must keep the focus.
  setAttribute(Qt::WA_ShowWithoutActivating);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  displays_ = new DisplaysView(controls_);
  layout->addWidget(displays_);
  layout->addWidget(new QLabel(QStringLiteral("Click a display to put the pointer on it.")));

  auto* meterRow = new QHBoxLayout();
  meterRow->addWidget(new QLabel(QStringLiteral("Output level")));
  meter_ = new QProgressBar();
  meter_->setRange(0, kMeterSteps);
  meter_->setTextVisible(false);
  meterRow->addWidget(meter_, 1);
  layout->addLayout(meterRow);

  layout->addWidget(keyboardBox());
  auto* boxes = new QHBoxLayout();
  boxes->addWidget(machineBox(), 1);
  boxes->addWidget(permissionsBox());
  layout->addLayout(boxes);

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_->start(kRefreshMilliseconds);
  refresh();
}

QWidget* SimulatorWindow::keyboardBox() {
  auto* box = new QGroupBox(QStringLiteral("Keyboard"));
  auto* grid = new QGridLayout(box);
  const std::pair<SimulatedKey, QString> keys[] = {
      {SimulatedKey::brightnessDown, QStringLiteral("Brightness −")},
      {SimulatedKey::brightnessUp, QStringLiteral("Brightness +")},
      {SimulatedKey::volumeDown, QStringLiteral("Volume −")},
      {SimulatedKey::volumeUp, QStringLiteral("Volume +")},
      {SimulatedKey::mute, QStringLiteral("Mute")},
  };
  for (int row = 0; row < 2; ++row) {
    const bool fine = row == 1;
    int column = 0;
    for (const auto& [key, name] : keys) {
      const QString title = fine ? QStringLiteral("⌥⇧ ") + name : name;
      auto* button = new QPushButton(title);
      button->setFocusPolicy(Qt::NoFocus);
      connect(button, &QPushButton::clicked, this, [this, key, fine, title] { press(key, fine, title); });
      grid->addWidget(button, row, column++);
    }
  }
  lastKey_ = new QLabel(QStringLiteral("Press a key."));
  grid->addWidget(lastKey_, 2, 0, 1, 5);
  return box;
}

QWidget* SimulatorWindow::machineBox() {
  auto* box = new QGroupBox(QStringLiteral("Machine"));
  auto* column = new QVBoxLayout(box);
  cable_ = new QPushButton();
  connect(cable_, &QPushButton::clicked, this, [this] {
    controls_.isPanel5KPlugged() ? controls_.unplugPanel5K() : controls_.plugPanel5K();
    refresh();
  });
  sleep_ = new QPushButton();
  connect(sleep_, &QPushButton::clicked, this, [this] {
    controls_.isAsleep() ? controls_.wake() : controls_.sleep();
    refresh();
  });
  outputs_ = new QComboBox();
  connect(outputs_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && std::size_t(index) < shownOutputs_.size()) controls_.setDefaultOutput(shownOutputs_[index].id);
  });
  auto* update = new QPushButton(QStringLiteral("Offer version %1 on the landing page")
                                     .arg(QString::fromLatin1(SimulatorControls::kNewerVersion)));
  connect(update, &QPushButton::clicked, this, [this, update] {
    controls_.publishNewerVersion(landingPageURL_());
    update->setText(QStringLiteral("Landing page offers version %1")
                        .arg(QString::fromLatin1(SimulatorControls::kNewerVersion)));
    update->setEnabled(false);
  });
  for (QWidget* button : {static_cast<QWidget*>(cable_), static_cast<QWidget*>(sleep_),
                          static_cast<QWidget*>(update)}) {
    button->setFocusPolicy(Qt::NoFocus);
  }
  column->addWidget(cable_);
  column->addWidget(sleep_);
  column->addWidget(new QLabel(QStringLiteral("Default output")));
  column->addWidget(outputs_);
  column->addWidget(update);
  column->addStretch();
  return box;
}

QWidget* SimulatorWindow::permissionsBox() {
  auto* box = new QGroupBox(QStringLiteral("Permissions"));
  auto* column = new QVBoxLayout(box);
  accessibility_ = new QCheckBox(QStringLiteral("Accessibility\n(keyboard keys)"));
  accessibility_->setChecked(controls_.hasAccessibilityPermission());
  connect(accessibility_, &QCheckBox::toggled, this,
          [this](bool granted) { controls_.setAccessibilityPermission(granted); });
  audioPermission_ = new QCheckBox(QStringLiteral("System audio\nrecording"));
  audioPermission_->setChecked(controls_.hasAudioPermission());
  connect(audioPermission_, &QCheckBox::toggled, this,
          [this](bool granted) { controls_.setAudioPermission(granted); });
  column->addWidget(accessibility_);
  column->addWidget(audioPermission_);
  column->addStretch();
  return box;
}

void SimulatorWindow::press(SimulatedKey key, bool withOptionShift, const QString& name) {
  const bool taken = controls_.press(key, withOptionShift);
  lastKey_->setText(name + (taken ? QStringLiteral(": taken by Quorrel") : QStringLiteral(": left to the system")));
  refresh();
}

void SimulatorWindow::refresh() {
  bool changed = displays_->refresh();
  const int level = static_cast<int>(controls_.outputLevel() * kMeterSteps);
  changed = changed || level != meter_->value();
  meter_->setValue(level);
  cable_->setText(controls_.isPanel5KPlugged() ? QStringLiteral("Unplug the 5K panel")
                                               : QStringLiteral("Plug in the 5K panel"));
  sleep_->setText(controls_.isAsleep() ? QStringLiteral("Wake") : QStringLiteral("Sleep"));
  changed = refreshOutputs() || changed;
  quietRefreshes_ = changed ? 0 : quietRefreshes_ + 1;
  timer_->setInterval(quietRefreshes_ < kQuietRefreshesBeforeIdle ? kRefreshMilliseconds : kIdleRefreshMilliseconds);
}

bool SimulatorWindow::refreshOutputs() {
  std::vector<OutputChoice> outputs = controls_.outputs();
  if (outputs == shownOutputs_) return false;
  shownOutputs_ = std::move(outputs);
  outputs_->clear();
  for (const OutputChoice& output : shownOutputs_) {
    outputs_->addItem(QString::fromStdString(output.name));
    if (output.isDefault) outputs_->setCurrentIndex(outputs_->count() - 1);
  }
  return true;
}

}  // namespace quorrel::simulator
