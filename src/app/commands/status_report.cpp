#include "app/commands/status_report.h"

#include <charconv>
#include <system_error>

#include "base/json.h"
#include "display/mode_label.h"
#include "ui/percent_text.h"

namespace quorrel::commands {

namespace {

using Kind = AudioTapStatus::Kind;

const char* controlName(BrightnessMode mode) {
  switch (mode) {
    case BrightnessMode::nativeBuiltIn:
      return "backlight";
    case BrightnessMode::hardwareDDC:
      return "ddc";
    case BrightnessMode::smoothGamma:
      return "gamma";
  }
  return "gamma";
}

// The names the display cards give the same back-ends, so that the status and the controls agree.
const char* controlDescription(BrightnessMode mode) {
  switch (mode) {
    case BrightnessMode::nativeBuiltIn:
      return "Built-in";
    case BrightnessMode::hardwareDDC:
      return "Hardware DDC/CI";
    case BrightnessMode::smoothGamma:
      return "Smooth Gamma";
  }
  return "Smooth Gamma";
}

const char* audioStateName(Kind kind) {
  switch (kind) {
    case Kind::starting:
      return "starting";
    case Kind::activeDriverless:
      return "active";
    case Kind::error:
      return "error";
    case Kind::idleNativeVolume:
      return "nativeVolume";
    case Kind::needsPermission:
      return "needsPermission";
    case Kind::backgroundMusicActive:
      return "otherDriver";
  }
  return "error";
}

// A level without the noise of single precision: one that a float holds exactly (the
// backlight's, read back as 0.800000011920929) is the shortest decimal that reads back as that
// float (0.8). Any other level stays as it is, so that scripts see the exact steps.
double shownLevel(double level) {
  const float single = static_cast<float>(level);
  if (static_cast<double>(single) != level) return level;
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, single);
  double shortest = level;
  if (written.ec == std::errc()) std::from_chars(text, written.ptr, shortest);
  return shortest;
}

}  // namespace

std::string audioLine(const StatusReport& report) {
  const AudioTapStatus& audio = report.audio;
  switch (audio.kind) {
    case Kind::activeDriverless:
      return "Audio: " + audio.text + (report.muted ? " muted" : " at " + ui::percentText(report.volume)) +
             " (Quorrel's volume)";
    case Kind::starting:
      return "Audio: starting Quorrel's volume for " + audio.text;
    case Kind::error:
      return "Audio: Quorrel's volume failed: " + audio.text;
    case Kind::idleNativeVolume:
      return "Audio: the output has a volume of its own; the desktop controls it";
    case Kind::needsPermission:
      return "Audio: Quorrel's volume waits for permission to capture the sound";
    case Kind::backgroundMusicActive:
      return "Audio: another audio driver serves the volume";
  }
  return "Audio:";
}

std::string ownVolumeLine(const std::string& output, const platform::OwnVolume& volume) {
  return "Audio: " + output + (volume.muted ? " muted" : " at " + ui::percentText(volume.level)) + " (its own volume)";
}

std::string displayLines(const std::vector<ManagedDisplay>& displays) {
  std::string text;
  for (const ManagedDisplay& display : displays) {
    // A level a monitor has not taken is not reported as if it had.
    const char* notAnswering = display.ddcNotAnswering ? ", not answering" : "";
    text += display.name + ": " + ui::percentText(display.brightness) + " (" + controlDescription(display.mode) +
            notAnswering + ")" +
            (display.dimmingRefused ? " \u2014 cannot be dimmed now. " + dimmingRefusedReason(display.name, true) : "") +
            "\n";
  }
  if (displays.empty()) text += "No display found\n";
  return text;
}

std::string statusLines(const StatusReport& report) {
  return displayLines(report.displays) + audioLine(report) + "\n";
}

std::string statusJson(const StatusReport& report) {
  json::Array displays;
  for (const ManagedDisplay& display : report.displays) {
    json::Object entry{{"id", double(display.id)},
                       {"name", display.name},
                       {"builtIn", display.isBuiltIn},
                       {"brightness", shownLevel(display.brightness)},
                       {"control", controlName(display.mode)},
                       {"applied", !display.dimmingRefused && !display.ddcNotAnswering}};
    if (display.mode == BrightnessMode::hardwareDDC) entry.emplace("answering", !display.ddcNotAnswering);
    if (display.dimmingRefused) {
      entry.emplace("problem", "coloursHeldElsewhere");
      entry.emplace("message", dimmingRefusedReason(display.name, true));
    }
    displays.push_back(std::move(entry));
  }
  json::Object audio{{"state", audioStateName(report.audio.kind)},
                     {"volume", shownLevel(report.volume)},
                     {"muted", report.muted}};
  if (report.audio.is(Kind::error)) {
    audio.emplace("message", report.audio.text);
  } else if (!report.audio.text.empty()) {
    audio.emplace("output", report.audio.text);
  }
  return json::serialize(json::Object{{"displays", std::move(displays)}, {"audio", std::move(audio)}}) + "\n";
}

}  // namespace quorrel::commands
