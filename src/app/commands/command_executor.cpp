#include "app/commands/command_executor.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "audio/audio_tap_controller.h"
#include "app/commands/night_light_text.h"
#include "audio/own_volume_keys.h"
#include "display/display_controller.h"
#include "display/night_light_controller.h"
#include "display/mode_label.h"
#include "services/app_language.h"
#include "keys/media_key_routing.h"
#include "platform/windowing.h"

namespace quorrel::commands {

namespace {

using Verb = Command::Verb;
using Action = MediaKeyDecision::Action;

constexpr std::uint64_t kFineStepFlags = platform::kEventFlagMaskAlternate | platform::kEventFlagMaskShift;

constexpr const char* kNoDisplayToStep =
    "No display whose brightness Quorrel sets: no external display and no built-in backlight.\n";
constexpr const char* kNotControllingVolume =
    "Quorrel's volume for this output is not running; see \"quorrel status\".\n";

std::uint8_t volumeDirection(Verb verb) {
  switch (verb) {
    case Verb::volumeUp:
      return kVolumeDirectionUp;
    case Verb::volumeDown:
      return kVolumeDirectionDown;
    default:
      return kVolumeDirectionMute;
  }
}

std::uint32_t keyCode(Verb verb) {
  switch (verb) {
    case Verb::brightnessUp:
      return kKeyTypeBrightnessUp;
    case Verb::brightnessDown:
      return kKeyTypeBrightnessDown;
    case Verb::volumeUp:
      return kKeyTypeSoundUp;
    case Verb::volumeDown:
      return kKeyTypeSoundDown;
    default:
      return kKeyTypeMute;
  }
}

// The pointer in global display coordinates (origin top left, y down), as the tap reports it.
Point pointerInDisplayCoordinates(const platform::Windowing& windowing) {
  const Point pointer = windowing.mouseLocation();
  const auto screens = windowing.screens();
  if (screens.empty()) return pointer;
  return platform::flippedAtMainScreen(pointer, screens.front().frame);
}

// A decimal number as typed (a point, never a comma, whatever the locale); nullopt for anything
// else, trailing characters included.
std::optional<double> parseNumber(const std::string& text) {
  double number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return number;
}

}  // namespace

CommandExecutor::Outcome CommandExecutor::run(const Command& command) {
  switch (command.verb) {
    case Verb::brightnessUp:
    case Verb::brightnessDown:
      return brightness(command);
    case Verb::volumeUp:
    case Verb::volumeDown:
    case Verb::volumeMute:
      return volume(command);
    case Verb::popover:
      t_.showPopover();
      return {true, ""};
    case Verb::status:
      return {true, command.json ? statusJson(status()) : statusLines(status())};
    case Verb::nightLightOn:
    case Verb::nightLightOff:
    case Verb::nightLightStatus:
    case Verb::nightLightTemperature:
    case Verb::nightLightSun:
    case Verb::nightLightTimes:
    case Verb::nightLightTransition:
      return nightLight(command);
  }
  return {};
}

CommandExecutor::Outcome CommandExecutor::brightness(const Command& command) {
  KeyRoutingSnapshot routing = t_.routing.current();
  if (command.all) routing.syncAllDisplays = true;
  const MediaKeyDecision decision = decideMediaKey(
      platform::auxiliaryKeyEvent(keyCode(command.verb), true, command.fine ? kFineStepFlags : 0,
                                  pointerInDisplayCoordinates(t_.windowing)),
      routing);
  const bool up = command.verb == Verb::brightnessUp;
  if (decision.action != Action::brightnessKey) return stepBuiltInPanel(up, command.fine);
  const std::vector<ManagedDisplay> before = t_.display.displays();
  const bool acted = command.all ? t_.display.handleBrightnessKeyOnAllDisplays(decision.up, decision.fine)
                                 : t_.display.handleBrightnessKeyAt(decision.up, decision.fine, decision.pointer);
  if (!acted) return stepBuiltInPanel(up, command.fine);
  return brightnessOutcome(before);
}

CommandExecutor::Outcome CommandExecutor::brightnessOutcome(const std::vector<ManagedDisplay>& before) const {
  std::string refusals;
  for (const ManagedDisplay& display : t_.display.displays()) {
    if (!display.dimmingRefused) continue;
    const auto earlier = std::find_if(before.begin(), before.end(), [&](const ManagedDisplay& d) { return d.id == display.id; });
    const bool stepped = earlier == before.end() || earlier->brightness != display.brightness;
    if (stepped) refusals += dimmingRefusedReason(display.name, t_.language.isEnglish()) + "\n";
  }
  if (!refusals.empty()) return {false, refusals};
  return {true, displayLines(t_.display.displays())};
}

CommandExecutor::Outcome CommandExecutor::stepBuiltInPanel(bool up, bool fine) {
  for (const ManagedDisplay& display : t_.display.displays()) {
    if (!display.isBuiltIn || display.mode != BrightnessMode::nativeBuiltIn) continue;
    const double step = fine ? DisplayController::kFineKeyStep : DisplayController::kKeyStep;
    t_.display.setBrightness(display.id, std::clamp(display.brightness + (up ? step : -step), 0.0, 1.0), true);
    return {true, displayLines(t_.display.displays())};
  }
  return {false, kNoDisplayToStep};
}

CommandExecutor::Outcome CommandExecutor::nightLight(const Command& command) {
  using Mode = NightSchedule::Mode;
  using Result = NightLightController::Outcome;
  NightLightController& n = t_.nightLight;
  const auto value = [&command](std::size_t i) { return i < command.values.size() ? command.values[i] : std::string(); };
  const auto refused = [&command](const char* rule) {
    std::string typed;
    for (const std::string& v : command.values) typed += (typed.empty() ? "" : " ") + v;
    return Outcome{false, std::string(rule) + "; \u201C" + typed + "\u201D is not.\n"};
  };
  switch (command.verb) {
    case Verb::nightLightOn:
      (void)n.setMode(Mode::fixed);
      break;
    case Verb::nightLightOff:
      (void)n.setMode(Mode::off);
      break;
    case Verb::nightLightTemperature: {
      const auto kelvin = parseNumber(value(0));
      if (!kelvin || n.setNightKelvin(*kelvin) != Result::applied) {
        return refused("The night temperature is a number of kelvin from 1000 to 6500");
      }
      break;
    }
    case Verb::nightLightSun: {
      const auto latitude = parseNumber(value(0));
      const auto longitude = parseNumber(value(1));
      if (!latitude || !longitude || n.setPosition({*latitude, *longitude}) != Result::applied) {
        return refused("The position is a latitude from -90 to 90 (north) and a longitude from -180 to 180 (east)");
      }
      (void)n.setMode(Mode::sunsetToSunrise);
      break;
    }
    case Verb::nightLightTimes:
      if (n.setTimes(value(0), value(1)) != Result::applied) {
        return refused("The times are a start and a different end of the night, each as HH:MM");
      }
      (void)n.setMode(Mode::fixedTimes);
      break;
    case Verb::nightLightTransition: {
      const auto minutes = parseNumber(value(0));
      if (!minutes || n.setTransitionMinutes(*minutes) != Result::applied) {
        return refused("The transition is a number of minutes from 0 to 180");
      }
      break;
    }
    default:
      break;
  }
  return {true, nightLightLine(n.schedule(), n.state(), n.givesWay(), n.clock()) + "\n"};
}

CommandExecutor::Outcome CommandExecutor::volume(const Command& command) {
  const MediaKeyDecision decision = decideMediaKey(
      platform::auxiliaryKeyEvent(keyCode(command.verb), true, command.fine ? kFineStepFlags : 0),
      t_.routing.current());
  if (decision.action == Action::volumeKey &&
      t_.audio.handleVolumeKey(decision.direction, decision.isMute, decision.fine)) {
    return {true, audioLine(status()) + "\n"};
  }
  // The output has a volume of its own: the command sets it, as the desktop's own keys would.
  const std::optional<OutputAudioDevice> device = t_.audio.currentDefaultDevice();
  if (!t_.audio.status().is(AudioTapStatus::Kind::idleNativeVolume) || !device || !device->hasNativeVolume) {
    return {false, kNotControllingVolume};
  }
  const bool isMute = command.verb == Verb::volumeMute;
  const std::optional<platform::OwnVolume> set =
      t_.ownVolume.handleVolumeKey(*device, volumeDirection(command.verb), isMute, command.fine);
  if (!set) return {false, "The sound server did not set the volume of " + device->name + ".\n"};
  return {true, ownVolumeLine(device->name, *set) + "\n"};
}

StatusReport CommandExecutor::status() const {
  return StatusReport{t_.display.displays(), t_.audio.status(), t_.audio.volume(), t_.audio.isMuted()};
}

}  // namespace quorrel::commands
