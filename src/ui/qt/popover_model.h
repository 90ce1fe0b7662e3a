#pragma once

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <memory>

#include "ui/popover_view_model.h"
#include "ui/qt/display_cards_model.h"

namespace quorrel::ui {

// Exposes the popover's view-model to QML: each part as a map of plain values that is rebuilt
// whenever the controllers publish a change and announced only when it differs from the one
// shown; the display cards as a list model whose rows announce only what changed (a slider step
// re-evaluates one card, not all of them); and each control's action as an invokable method. Colours are resolved against the application palette, so the label colours
// follow light and dark mode. Main thread only.
class PopoverModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap frame READ frame NOTIFY frameChanged)
  Q_PROPERTY(QVariantMap displays READ displays NOTIFY displaysChanged)
  Q_PROPERTY(QAbstractItemModel* displayCards READ displayCards CONSTANT)
  Q_PROPERTY(QVariantMap audio READ audio NOTIFY audioChanged)
  Q_PROPERTY(QVariantMap settings READ settings NOTIFY settingsChanged)
  Q_PROPERTY(QVariantMap colors READ colors NOTIFY colorsChanged)

 public:
  PopoverModel(PopoverViewModel::Controllers controllers, std::function<void()> onQuit,
               QObject* parent = nullptr);
  ~PopoverModel() override;

  QVariantMap frame() const { return frame_; }
  // The display section without its cards.
  QVariantMap displays() const { return displaySection_; }
  QAbstractItemModel* displayCards() { return &displayCards_; }
  QVariantMap audio() const { return audio_; }
  QVariantMap settings() const { return settings_; }
  QVariantMap colors() const;

  Q_INVOKABLE void toggleLanguage();
  Q_INVOKABLE void installUpdate();
  Q_INVOKABLE void quit();
  Q_INVOKABLE void resetBrightness();
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void grantAccessibility();
  Q_INVOKABLE void rescanDisplays();
  Q_INVOKABLE void dragBrightnessSlider(quint32 displayID, double value);
  Q_INVOKABLE void choosePreset(quint32 displayID, double level);
  Q_INVOKABLE void setCombinedRange(quint32 displayID, bool on);
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void dragVolumeSlider(double value);
  Q_INVOKABLE void setBoostEnabled(bool on);
  Q_INVOKABLE void reconnect();
  Q_INVOKABLE void openAudioSettings();
  Q_INVOKABLE void selectOutputDevice(const QString& deviceUID);
  Q_INVOKABLE void setSyncAllDisplays(bool on);
  Q_INVOKABLE void setAllowUltraDim(bool on);
  Q_INVOKABLE void setLaunchAtLogin(bool on);
  // 0 off, 1 on, 2 scheduled.
  Q_INVOKABLE void chooseNightLight(int choice);

 signals:
  void frameChanged();
  void displaysChanged();
  void audioChanged();
  void settingsChanged();
  void colorsChanged();

 protected:
  // Watches the application for palette changes (light and dark mode).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Reads the part again and announces it when it changed; `refreshAll` does so for every part.
  void announce(PopoverPart part);
  void refreshAll();
  // Keeps `built` as the shown map and emits `changed` when it differs from `shown`.
  void refresh(QVariantMap& shown, QVariantMap built, void (PopoverModel::*changed)());
  // Reads the display section again and announces what changed of it.
  void refreshDisplays();
  // The parts' maps as the view-model has them now.
  QVariantMap buildFrame() const;
  QVariantMap buildAudio() const;
  QVariantMap buildSettings() const;
  // The name QML uses for a status kind's card content.
  static QString audioContentName(int kind);
  QColor color(Color c) const;
  // A colour that fills a shape without text on it, as the palette has it.
  QColor fillColor(Color c) const;
  LabelColors labelColors() const;

  // What QML was last given of each part.
  QVariantMap frame_;
  DisplayCardsModel displayCards_;
  QVariantMap displaySection_;
  QVariantMap audio_;
  QVariantMap settings_;
  std::unique_ptr<PopoverViewModel> viewModel_;
};

}  // namespace quorrel::ui
