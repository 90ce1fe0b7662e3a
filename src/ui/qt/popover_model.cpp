#include "ui/qt/popover_model.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QStringList>
#include <QVariantList>

#include "hud/qt/hud_symbol_icons.h"
#include "ui/symbols.h"

namespace quorrel::ui {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QColor toQColor(const RGBAColor& c) {
  return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

RGBAColor toRGBA(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

// A symbol as the views draw it: the icon theme's icon for it, and our own drawing as the
// fallback.
QVariantMap icon(const char* symbolName) {
  return {{"name", themeIconForSymbol(QString::fromUtf8(symbolName))},
          {"source", QStringLiteral("qrc") + text(fallbackDrawingPath(symbolName))}};
}

QVariant optionalText(const std::optional<std::string>& value) {
  return value ? QVariant(text(*value)) : QVariant();
}

}  // namespace

PopoverModel::PopoverModel(PopoverViewModel::Controllers controllers,
                           std::function<void()> onQuit, QObject* parent)
    : QObject(parent) {
  viewModel_ = std::make_unique<PopoverViewModel>(controllers, std::move(onQuit),
                                                  [this](PopoverPart part) { announce(part); });
  refreshAll();
  QCoreApplication::instance()->installEventFilter(this);
}

PopoverModel::~PopoverModel() = default;

void PopoverModel::announce(PopoverPart part) {
  // A change published while the view-model is being made is read right after.
  if (!viewModel_) return;
  switch (part) {
    case PopoverPart::frame:
      return refresh(frame_, buildFrame(), &PopoverModel::frameChanged);
    case PopoverPart::displays:
      return refreshDisplays();
    case PopoverPart::audio:
      return refresh(audio_, buildAudio(), &PopoverModel::audioChanged);
    case PopoverPart::settings:
      return refresh(settings_, buildSettings(), &PopoverModel::settingsChanged);
  }
}

void PopoverModel::refresh(QVariantMap& shown, QVariantMap built, void (PopoverModel::*changed)()) {
  if (built == shown) return;
  shown = std::move(built);
  emit(this->*changed)();
}

void PopoverModel::refreshAll() {
  for (PopoverPart part : {PopoverPart::frame, PopoverPart::displays, PopoverPart::audio, PopoverPart::settings}) {
    announce(part);
  }
}

bool PopoverModel::eventFilter(QObject* watched, QEvent* event) {
  // The application palette changes with light and dark mode; every colour is resolved anew.
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
    emit colorsChanged();
    refreshAll();
  }
  return QObject::eventFilter(watched, event);
}

LabelColors PopoverModel::labelColors() const {
  const QPalette palette = QGuiApplication::palette();
  return LabelColors{toRGBA(palette.color(QPalette::WindowText)), toRGBA(palette.color(QPalette::PlaceholderText)),
                     toRGBA(palette.color(QPalette::Window))};
}

QColor PopoverModel::color(Color c) const { return toQColor(resolve(c, labelColors())); }

QColor PopoverModel::fillColor(Color c) const { return toQColor(resolveFill(c, labelColors())); }

QVariantMap PopoverModel::colors() const {
  return {{"window", QGuiApplication::palette().color(QPalette::Window)},
          {"primary", color({ColorRole::primary})},
          {"secondary", color({ColorRole::secondary})},
          {"blue", color({ColorRole::blue})},
          {"cyan", color({ColorRole::cyan})},
          {"amber", color({ColorRole::amber})},
          {"green", color({ColorRole::green})},
          {"red", color({ColorRole::red})}};
}

QVariantMap PopoverModel::buildFrame() const {
  const PopoverFrame f = viewModel_->frame();
  QStringList sessionNotices;
  for (const std::string& notice : f.sessionNotices) sessionNotices.append(text(notice));
  QVariantMap map{
      {"header",
       QVariantMap{{"title", text(f.header.title)},
                   {"versionBadge", text(f.header.versionBadge)},
                   {"makerCredit", text(f.header.makerCredit)},
                   {"languageCode", text(f.header.languageCode)},
                   {"languageTooltip", text(f.header.languageTooltip)}}},
      {"footer",
       QVariantMap{{"notice", optionalText(f.footer.notice)},
                   {"hasNotice", f.footer.notice.has_value()},
                   {"resetButton", text(f.footer.resetButton)},
                   {"updatesButton", text(f.footer.updatesButton)},
                   {"updatesEnabled", f.footer.updatesEnabled},
                   {"quitButton", text(f.footer.quitButton)}}},
      {"sessionNotices", sessionNotices},
      {"hasUpdateBanner", f.updateBanner.has_value()},
      {"hasPermissionCard", f.permissionCard.has_value()},
      {"icons", QVariantMap{{"app", icon(symbol::sunMaxFill)},
                            {"update", icon(symbol::arrowDownCircleFill)},
                            {"keyboard", icon(symbol::keyboardBadgeEllipsis)},
                            {"power", icon(symbol::power)}}}};
  if (f.updateBanner) {
    map["updateBanner"] = QVariantMap{{"title", text(f.updateBanner->title)},
                                      {"subtitle", text(f.updateBanner->subtitle)},
                                      {"isFailure", f.updateBanner->isFailure},
                                      {"button", text(f.updateBanner->button)}};
  }
  if (f.permissionCard) {
    map["permissionCard"] = QVariantMap{{"title", text(f.permissionCard->title)},
                                        {"explanation", text(f.permissionCard->explanation)},
                                        {"button", text(f.permissionCard->button)}};
  }
  return map;
}

void PopoverModel::refreshDisplays() {
  const DisplaySection s = viewModel_->displays();
  std::vector<DisplayCardsModel::Card> cards;
  cards.reserve(s.cards.size());
  for (const DisplayCard& card : s.cards) {
    QVariantList presets;
    for (const PresetButton& preset : card.presets) {
      presets.append(QVariantMap{{"level", preset.level},
                                 {"label", text(preset.label)},
                                 {"isSelected", preset.isSelected},
                                 {"textColor", color(preset.text)},
                                 {"fillColor", color(preset.background)}});
    }
    // In the order of DisplayCardsModel's roles.
    cards.push_back({card.id, text(card.name), text(card.subtitle), icon(card.icon), color(card.iconColor),
                     text(card.badge), color(card.badgeColor),
                     color({card.badgeColor.role, card.badgeColor.opacity * kBadgeFillOpacity}), card.sliderMinimum,
                     card.sliderMaximum, card.sliderValue, fillColor(card.sliderTint), text(card.percent), presets,
                     text(card.combinedRange ? card.combinedRange->label : std::string()),
                     card.combinedRange && card.combinedRange->isOn, text(card.accessLine.value_or(std::string()))});
  }
  displayCards_.update(std::move(cards));
  QVariantMap section{{"title", text(s.title)},
                      {"rescanTooltip", text(s.rescanTooltip)},
                      {"emptyText", optionalText(s.emptyText)},
                      {"hasEmptyText", s.emptyText.has_value()},
                      {"icons", QVariantMap{{"title", icon(symbol::sunMaxFill)},
                                            {"rescan", icon(symbol::arrowClockwise)},
                                            {"sunMin", icon(symbol::sunMin)}}}};
  refresh(displaySection_, std::move(section), &PopoverModel::displaysChanged);
}

QString PopoverModel::audioContentName(int kind) {
  switch (static_cast<AudioTapStatus::Kind>(kind)) {
    case AudioTapStatus::Kind::starting:
      return QStringLiteral("starting");
    case AudioTapStatus::Kind::activeDriverless:
      return QStringLiteral("activeDriverless");
    case AudioTapStatus::Kind::error:
      return QStringLiteral("error");
    case AudioTapStatus::Kind::idleNativeVolume:
      return QStringLiteral("idleNativeVolume");
    case AudioTapStatus::Kind::needsPermission:
      return QStringLiteral("needsPermission");
    case AudioTapStatus::Kind::backgroundMusicActive:
      return QStringLiteral("backgroundMusicActive");
  }
  return {};
}

QVariantMap PopoverModel::buildAudio() const {
  const AudioSection a = viewModel_->audio();
  QVariantList chips;
  for (const DeviceChip& chip : a.chips) {
    chips.append(QVariantMap{{"deviceUID", text(chip.deviceUID)},
                             {"name", text(chip.name)},
                             {"isCurrent", chip.isCurrent},
                             {"textColor", color(chip.text)},
                             {"fillColor", color(chip.background)}});
  }
  QVariantMap map{{"title", text(a.title)},
                  {"badge", QVariantMap{{"text", text(a.badge.text)},
                                        {"color", color(a.badge.color)},
                                        {"isSemibold", a.badge.isSemibold},
                                        {"showsDot", a.badge.showsDot}}},
                  {"content", audioContentName(static_cast<int>(a.content))},
                  {"line", text(a.line)},
                  {"heading", text(a.heading)},
                  {"explanation", text(a.explanation)},
                  {"reconnectButton", text(a.reconnectButton)},
                  {"settingsButton", text(a.settingsButton)},
                  {"retryButton", text(a.retryButton)},
                  {"hasSwitchButton", a.switchButton.has_value()},
                  {"chips", chips},
                  {"icons", QVariantMap{{"title", icon(symbol::speakerWave2Fill)},
                                        {"waveform", icon(symbol::waveform)},
                                        {"bolt", icon(symbol::boltFill)},
                                        {"check", icon(symbol::checkmarkCircleFill)},
                                        {"display", icon(symbol::display)}}}};
  if (a.switchButton) {
    map["switchButton"] =
        QVariantMap{{"text", text(a.switchButton->text)}, {"deviceUID", text(a.switchButton->deviceUID)}};
  }
  if (a.volume) {
    map["volume"] = QVariantMap{{"muteIcon", icon(a.volume->muteSymbol)},
                                {"muteColor", color(a.volume->muteColor)},
                                {"sliderValue", a.volume->sliderValue},
                                {"sliderMaximum", a.volume->sliderMaximum},
                                {"sliderTint", fillColor(a.volume->sliderTint)},
                                {"percent", text(a.volume->percent)},
                                {"percentColor", color(a.volume->percentColor)}};
  }
  if (a.output) {
    map["output"] = QVariantMap{{"line", text(a.output->line)},
                                {"boostLabel", text(a.output->boostLabel)},
                                {"boostTooltip", text(a.output->boostTooltip)},
                                {"boostEnabled", a.output->boostEnabled}};
  }
  return map;
}

QVariantMap PopoverModel::buildSettings() const {
  const SettingsRows r = viewModel_->settings();
  auto row = [](const SwitchRow& s) {
    return QVariantMap{{"label", text(s.label)}, {"isOn", s.isOn}, {"isShown", s.isShown}};
  };
  const NightLightRow night = viewModel_->nightLight();
  QVariantList nightButtons;
  for (const NightLightRow::Button& b : night.buttons) {
    nightButtons.append(QVariantMap{{"choice", int(b.choice)}, {"label", text(b.label)}, {"selected", b.selected}});
  }
  return {{"syncAllDisplays", row(r.syncAllDisplays)},
          {"nightLight", QVariantMap{{"title", text(night.title)}, {"buttons", nightButtons}, {"detail", text(night.detail)}}},
          {"allowUltraDim", row(r.allowUltraDim)},
          {"launchAtLogin", row(r.launchAtLogin)},
          {"keysActiveLine", optionalText(r.keysActiveLine)},
          {"hasKeysActiveLine", r.keysActiveLine.has_value()},
          {"icons", QVariantMap{{"check", icon(symbol::checkmarkCircleFill)}}}};
}

void PopoverModel::toggleLanguage() { viewModel_->toggleLanguage(); }
void PopoverModel::installUpdate() { viewModel_->installUpdate(); }
void PopoverModel::quit() { viewModel_->quit(); }
void PopoverModel::resetBrightness() { viewModel_->resetBrightness(); }
void PopoverModel::checkForUpdates() { viewModel_->checkForUpdates(); }
void PopoverModel::grantAccessibility() { viewModel_->grantAccessibility(); }
void PopoverModel::rescanDisplays() { viewModel_->rescanDisplays(); }
void PopoverModel::dragBrightnessSlider(quint32 displayID, double value) {
  viewModel_->dragBrightnessSlider(displayID, value);
}
void PopoverModel::choosePreset(quint32 displayID, double level) {
  viewModel_->choosePreset(displayID, level);
}
void PopoverModel::setCombinedRange(quint32 displayID, bool on) { viewModel_->setCombinedRange(displayID, on); }
void PopoverModel::toggleMute() { viewModel_->toggleMute(); }
void PopoverModel::dragVolumeSlider(double value) { viewModel_->dragVolumeSlider(value); }
void PopoverModel::setBoostEnabled(bool on) { viewModel_->setBoostEnabled(on); }
void PopoverModel::reconnect() { viewModel_->reconnect(); }
void PopoverModel::openAudioSettings() { viewModel_->openAudioSettings(); }
void PopoverModel::selectOutputDevice(const QString& deviceUID) { viewModel_->selectOutputDevice(deviceUID.toStdString()); }
void PopoverModel::setSyncAllDisplays(bool on) { viewModel_->setSyncAllDisplays(on); }
void PopoverModel::setAllowUltraDim(bool on) { viewModel_->setAllowUltraDim(on); }
void PopoverModel::setLaunchAtLogin(bool on) { viewModel_->setLaunchAtLogin(on); }

void PopoverModel::chooseNightLight(int choice) {
  using Choice = NightLightRow::Choice;
  if (choice < int(Choice::off) || choice > int(Choice::scheduled)) return;
  viewModel_->chooseNightLight(static_cast<Choice>(choice));
}

}  // namespace quorrel::ui
