#include "ui/audio_section.h"

#include "audio/audio_tap_controller.h"
#include "audio/device_catalogue.h"
#include "hud/hud_content.h"
#include "services/app_language.h"
#include "ui/percent_text.h"
#include "ui/symbols.h"

namespace quorrel::ui {

namespace {

using Kind = AudioTapStatus::Kind;

using BridgedVolume = platform::DesktopConventions::BridgedVolume;

StatusBadge makeBadge(Kind kind, const AppLanguage& language, BridgedVolume bridged) {
  switch (kind) {
    case Kind::starting:
      return {language.text("Starting…", "Startet…"), {ColorRole::cyan}};
    case Kind::activeDriverless:
      // The German badge names the software alone: with the whole word it would not fit the row.
      if (bridged == BridgedVolume::softwareVolume) {
        return {language.text("Active · Software volume", "Aktiv · Software"), {ColorRole::green},
                true, true};
      }
      return {language.text("Active · Driverless", "Aktiv · Treiberfrei"), {ColorRole::green},
              true, true};
    case Kind::error:
      return {language.text("Error", "Fehler"), {ColorRole::red}};
    case Kind::idleNativeVolume:
      return {"Standby", {ColorRole::secondary}, false};
    case Kind::needsPermission:
      return {language.text("Permission needed", "Freigabe nötig"), {ColorRole::amber}};
    case Kind::backgroundMusicActive:
      return {language.text("Ready to switch", "Wechsel bereit"), {ColorRole::cyan}};
  }
  return {};
}

VolumeRow makeVolumeRow(const AudioFacts& audio) {
  const double volume = audio.volume;
  const bool muted = audio.isMuted;
  const bool boosted = volume > kMaxVolume;
  VolumeRow row;
  row.muteSymbol = muted || volume <= kMutedSpeakerVolume ? symbol::speakerSlashFill : symbol::speakerWave2Fill;
  row.muteColor = muted ? Color{ColorRole::red} : Color{ColorRole::blue};
  row.sliderValue = muted ? 0.0 : volume;
  row.sliderMaximum = audio.boostEnabled ? kMaxBoostedVolume : kMaxVolume;
  row.sliderTint = boosted ? Color{ColorRole::cyan} : Color{ColorRole::blue};
  row.percent = muted ? "0%" : percentText(volume);
  row.percentColor = boosted ? Color{ColorRole::cyan} : Color{ColorRole::secondary};
  return row;
}

OutputRow makeOutputRow(const AudioFacts& audio, const std::string& deviceName,
                        const AppLanguage& language, BridgedVolume bridged) {
  OutputRow row;
  const std::string how = bridged == BridgedVolume::softwareVolume
                              ? language.text("software volume", "Software-Lautstärke")
                              : language.text("Driverless", "Treiberfrei");
  row.line = language.text("Output: ", "Ausgang: ") + deviceName + " (" + how + ")";
  row.boostLabel = "150%";
  row.boostTooltip = language.text("Volume boost up to 150% with soft limiter",
                                   "Lautstärke-Boost bis 150 % mit Soft-Limiter");
  row.boostEnabled = audio.boostEnabled;
  return row;
}

std::vector<DeviceChip> makeChips(const AudioFacts& audio) {
  std::vector<const OutputAudioDevice*> offered;
  for (const OutputAudioDevice& device : audio.outputDevices) {
    if (!device.isVirtualHelper) offered.push_back(&device);
  }
  std::vector<DeviceChip> chips;
  if (offered.size() < kMinDevicesForChips) return chips;
  const auto& current = audio.currentDefaultDevice;
  for (std::size_t i = 0; i < offered.size() && i < kMaxDeviceChips; ++i) {
    DeviceChip chip;
    chip.deviceUID = offered[i]->uid;
    chip.name = offered[i]->name;
    chip.isCurrent = current && current->uid == offered[i]->uid;
    chip.text = chip.isCurrent ? Color{ColorRole::white} : Color{ColorRole::primary, 0.75};
    chip.background = chip.isCurrent ? Color{ColorRole::blue} : Color{ColorRole::primary, 0.06};
    chips.push_back(std::move(chip));
  }
  return chips;
}

void fillContent(AudioSection& section, const AudioFacts& audio, const AppLanguage& language,
                 const platform::DesktopConventions& conventions) {
  const AudioTapStatus& status = audio.status;
  const bool english = language.isEnglish();
  const auto candidate = audio.bridgeCandidate;
  switch (status.kind) {
    case Kind::starting:
      section.line = english ? "Connecting audio bridge for \"" + status.text + "\"..."
                             : "Verbinde Audio-Brücke für „" + status.text + "“…";
      break;
    case Kind::activeDriverless:
      section.volume = makeVolumeRow(audio);
      section.output = makeOutputRow(audio, status.text, language, conventions.bridgedVolume);
      break;
    case Kind::error:
      section.line = language.text("Audio bridge paused: ", "Audio-Brücke pausiert: ") + status.text;
      section.reconnectButton = language.text("Reconnect", "Neu verbinden");
      break;
    case Kind::needsPermission:
      section.heading =
          language.text("System Audio permission required", "Systemaudio-Freigabe erforderlich");
      if (conventions.audioCaptureSettingsURL.empty()) {
        section.explanation = language.text(
            "The sound server refused Quorrel the system audio it needs to give this output a "
            "software volume; allow it in the desktop’s privacy settings, then retry.",
            "Der Sound-Server verweigert Quorrel das Systemaudio, das es für die Software-Lautstärke "
            "dieses Ausgangs braucht; erlaube es in den Datenschutz-Einstellungen des Desktops und "
            "teste erneut.");
      } else {
        section.explanation = language.text(
            "macOS requests one-time \"System Audio Recording Only\" so Quorrel can adjust monitor "
            "volume without drivers.",
            "macOS fragt einmalig nach „Nur Systemaudioaufnahme“, damit Quorrel die Lautstärke ohne "
            "Treiber regeln kann.");
        section.settingsButton = language.text("Open Settings", "Systemeinstellungen");
      }
      section.retryButton = language.text("Retry", "Erneut testen");
      break;
    case Kind::backgroundMusicActive:
      section.heading = language.text("\"Background Music\" is still selected as output.",
                                      "„Background Music“ ist noch als Ausgang gewählt.");
      section.explanation = language.text(
          "Quorrel drives your 5K iMac speakers natively with zero virtual driver — switch "
          "directly with 1 click!",
          "Quorrel steuert deine 5K-iMac-Lautsprecher direkt & treiberfrei — wechsle einfach mit "
          "1 Klick auf deinen Monitor!");
      if (candidate) {
        section.switchButton = SwitchButton{
            english ? "Switch directly to \"" + candidate->name + "\""
                    : "Direkt auf „" + candidate->name + "“ umschalten",
            candidate->uid};
      }
      break;
    case Kind::idleNativeVolume: {
      const auto& current = audio.currentDefaultDevice;
      const std::string name = current ? current->name : language.text("Default", "Standard");
      section.line = english ? "Active output: " + name + " (Native)"
                             : "Aktiver Ausgang: " + name + " (Nativ)";
      if (candidate) {
        section.switchButton = SwitchButton{
            english ? "Switch to 5K iMac Audio (\"" + candidate->name + "\")"
                    : "Auf 5K iMac Audio („" + candidate->name + "“) wechseln",
            candidate->uid};
      }
      break;
    }
  }
}

// The section is about the output the bridge serves, the one it offers to switch to from the
// virtual helper, else the default output: its own name, and the board's speakers by the
// product's name for them. Without a known output, the product's name too.
std::string makeTitle(const AudioFacts& audio, const AppLanguage& language) {
  std::string output;
  if (audio.status.is(Kind::starting) || audio.status.is(Kind::activeDriverless)) {
    output = audio.status.text;
  } else if (audio.status.is(Kind::backgroundMusicActive)) {
    if (audio.bridgeCandidate) output = audio.bridgeCandidate->name;
  } else if (audio.currentDefaultDevice) {
    output = audio.currentDefaultDevice->name;
  }
  if (output.empty() || isBoardSpeakersName(output)) return language.text("5K iMac Speakers", "5K iMac Lautsprecher");
  return output;
}

}  // namespace

AudioFacts audioFacts(const AudioTapController& audio) {
  return {audio.status(),        audio.volume(),        audio.isMuted(),
          audio.boostEnabled(),  audio.outputDevices(), audio.currentDefaultDevice(),
          audio.bridgeCandidate()};
}

AudioSection makeAudioSection(const AudioFacts& audio, const AppLanguage& language,
                              const platform::DesktopConventions& conventions) {
  AudioSection section;
  section.title = makeTitle(audio, language);
  section.badge = makeBadge(audio.status.kind, language, conventions.bridgedVolume);
  section.content = audio.status.kind;
  fillContent(section, audio, language, conventions);
  section.chips = makeChips(audio);
  return section;
}

}  // namespace quorrel::ui
