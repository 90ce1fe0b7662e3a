#include "app/simulator/simulator_controls.h"

#include "ui/percent_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/device_catalogue.h"
#include "keys/media_key_routing.h"
#include "platform/mac/mac_audio_carrier.h"
#include "platform/sim/display/sim_display_scenarios.h"

namespace quorrel::simulator {

namespace {

constexpr float kInitialBacklight = 0.8f;
// The DDC/CI monitor: a Dell 4K whose backlight stands at 70 of 100.
constexpr platform::DisplayID kDdcMonitor = 9;
constexpr std::uint32_t kDellVendor = 4268;
constexpr std::uint32_t kDellModel = 41266;
constexpr std::uint16_t kDdcMonitorLevel = 70;
constexpr std::uint16_t kDdcMonitorMaximum = 100;
// What the other programs play: a steady tone at half scale.
constexpr double kToneHertz = 440.0;
constexpr double kToneAmplitude = 0.5;
constexpr std::uint64_t kOptionShift = platform::kEventFlagMaskAlternate | platform::kEventFlagMaskShift;

std::uint32_t keyCode(SimulatedKey key) {
  switch (key) {
    case SimulatedKey::brightnessDown:
      return kKeyTypeBrightnessDown;
    case SimulatedKey::brightnessUp:
      return kKeyTypeBrightnessUp;
    case SimulatedKey::volumeDown:
      return kKeyTypeSoundDown;
    case SimulatedKey::volumeUp:
      return kKeyTypeSoundUp;
    case SimulatedKey::mute:
      return kKeyTypeMute;
  }
  return kKeyTypeMute;
}

bool isBrightness(SimulatedKey key) {
  return key == SimulatedKey::brightnessDown || key == SimulatedKey::brightnessUp;
}

std::string percent(double level) { return std::to_string(std::lround(level * 100)) + " %"; }

}  // namespace

DefaultScenario addDefaultScenario(sim::SimPlatform& sim) {
  const sim::LaptopWithJRYBoard machine = sim::addLaptopWithJRYBoard(sim, true);
  sim.displays.setBacklightLevel(machine.builtIn, kInitialBacklight);
  sim.eventTaps.setTrusted(true);

  const Rect board = sim.displays.bounds(machine.board);
  const sim::SimDisplay dell{kDdcMonitor, false, 3840, 2160, kDellVendor, kDellModel, Rect{board.maxX(), 0, 1920, 1080}};
  sim::addDisplayWithScreen(sim, dell, "DELL U2720Q");
  sim.displays.addRegistryService(sim::SimDisplays::panelService("DEL", "DELL U2720Q", 41266, 2021), dell.id);
  sim.displays.ddc().addMonitor(dell.id, kDdcMonitorLevel, kDdcMonitorMaximum);

  DefaultScenario scenario{machine.builtIn, machine.board, dell.id};
  scenario.boardSpeakers = sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor());
  scenario.laptopSpeakers = sim.audio.addDevice(sim::SimAudioDeviceEntry::builtInSpeakers());
  scenario.blackHole = sim.audio.addDevice(sim::SimAudioDeviceEntry::blackHole());
  sim.audio.setDefaultOutput(scenario.boardSpeakers);
  const double sampleRate = sim::SimIOFormat{}.sampleRate;
  sim.audio.setInputSignal([sampleRate](std::int64_t frame, std::uint32_t) {
    const double phase = 2 * std::numbers::pi * kToneHertz * double(frame) / sampleRate;
    return static_cast<float>(kToneAmplitude * std::sin(phase));
  });
  return scenario;
}

double peakLevel(const std::vector<std::vector<float>>& buffers) {
  double peak = 0;
  for (const auto& buffer : buffers) {
    for (const float sample : buffer) peak = std::max(peak, double(std::fabs(sample)));
  }
  return peak;
}

SimulatorControls::SimulatorControls(sim::SimPlatform& sim, DefaultScenario scenario)
    : sim_(sim), scenario_(scenario) {
  pointAt(scenario.panel5K);
}

void SimulatorControls::pointAt(platform::DisplayID display) {
  for (const platform::ScreenInfo& screen : sim_.windowing.screens()) {
    if (screen.number != display) continue;
    pointed_ = display;
    sim_.windowing.setMouseLocation(Point{screen.frame.midX(), screen.frame.midY()});
  }
}

bool SimulatorControls::press(SimulatedKey key, bool withOptionShift) {
  const Rect bounds = sim_.displays.bounds(pointed_);
  const Point location{bounds.midX(), bounds.midY()};
  const std::uint64_t flags = withOptionShift ? kOptionShift : 0;
  const platform::TapVerdict down =
      sim_.eventTaps.inject(platform::auxiliaryKeyEvent(keyCode(key), true, flags, location));
  (void)sim_.eventTaps.inject(platform::auxiliaryKeyEvent(keyCode(key), false, flags, location));
  const bool taken = down == platform::TapVerdict::consume;
  if (!taken && isBrightness(key)) stepSystemBacklight(key == SimulatedKey::brightnessUp);
  return taken;
}

void SimulatorControls::stepSystemBacklight(bool up) {
  const std::optional<float> level = sim_.displays.backlightLevel(scenario_.builtIn);
  if (!level) return;
  const double step = up ? kSystemBrightnessStep : -kSystemBrightnessStep;
  sim_.displays.setBacklightLevel(scenario_.builtIn,
                                  static_cast<float>(std::clamp(*level + step, 0.0, 1.0)));
}

sim::SimDisplay SimulatorControls::described(platform::DisplayID display) const {
  const sim::SimDisplays& d = sim_.displays;
  return sim::SimDisplay{display,           d.isBuiltIn(display),    d.pixelsWide(display),
                         d.pixelsHigh(display), d.vendorNumber(display), d.modelNumber(display),
                         d.bounds(display)};
}

void SimulatorControls::unplugPanel5K() {
  if (!isPanel5KPlugged()) return;
  unpluggedPanel_ = described(scenario_.panel5K);
  unpluggedScreenName_ = screenName(scenario_.panel5K);
  unpluggedRegistry_ = sim_.displays.registryServicesOf(scenario_.panel5K);
  if (pointed_ == scenario_.panel5K) pointAt(scenario_.builtIn);
  auto screens = sim_.windowing.screens();
  std::erase_if(screens, [&](const platform::ScreenInfo& s) { return s.number == scenario_.panel5K; });
  sim_.windowing.setScreens(std::move(screens));
  sim_.displays.removeDisplay(scenario_.panel5K);
  sim_.displays.reconfigure(scenario_.panel5K, platform::reconfiguration::kRemove);
  sim_.audio.removeDevice(scenario_.boardSpeakers);
}

void SimulatorControls::plugPanel5K() {
  if (isPanel5KPlugged()) return;
  sim::addDisplayWithScreen(sim_, *unpluggedPanel_, unpluggedScreenName_);
  // Its registry entries come back after the others', as the panel comes back after the others.
  for (platform::RegistryService& service : unpluggedRegistry_) {
    sim_.displays.addRegistryService(std::move(service), scenario_.panel5K);
  }
  unpluggedRegistry_.clear();
  unpluggedPanel_.reset();
  sim_.displays.reconfigure(scenario_.panel5K, platform::reconfiguration::kAdd);
  // A device plugged in again gets a new identifier.
  scenario_.boardSpeakers = sim_.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor());
}

void SimulatorControls::wake() {
  asleep_ = false;
  sim_.displays.resetTablesSilently();
  sim_.displays.wake();
}

bool SimulatorControls::hasAccessibilityPermission() { return sim_.eventTaps.isProcessTrusted(); }

void SimulatorControls::setAccessibilityPermission(bool granted) { sim_.eventTaps.setTrusted(granted); }

void SimulatorControls::setAudioPermission(bool granted) {
  audioPermission_ = granted;
  sim_.audio.setStepStatus(sim::SimAudioStep::createProcessTap, granted ? 0 : sim::kSimPermissionDenied);
}

std::vector<OutputChoice> SimulatorControls::outputs() {
  // The outputs as the program lists them, named by the simulated machine's device identifiers
  // (a carrier of its own, so that the program's log does not see the simulator looking).
  mac::MacAudioCarrier listing(sim_.audio);
  const DeviceScan scan = scanOutputDevices(listing);
  std::vector<platform::AudioObjectID> ids;
  (void)sim_.audio.deviceIDs(ids);
  std::vector<OutputChoice> choices;
  for (const OutputAudioDevice& device : scan.devices) {
    for (platform::AudioObjectID id : ids) {
      std::optional<std::string> uid;
      if (sim_.audio.deviceUID(id, uid) != platform::kAudioSuccess || uid != device.uid) continue;
      choices.push_back(OutputChoice{id, device.name, scan.defaultDevice && scan.defaultDevice->uid == device.uid});
      break;
    }
  }
  return choices;
}

void SimulatorControls::setDefaultOutput(platform::AudioObjectID device) { sim_.audio.setDefaultOutput(device); }

double SimulatorControls::outputLevel() const {
  if (sim_.audio.runningDeviceCount() == 0) return 0;
  return peakLevel(sim_.audio.lastOutput());
}

void SimulatorControls::publishNewerVersion(const std::string& landingPageURL) {
  const std::string version = kNewerVersion;
  const std::string page =
      "<html><body><h1>Quorrel</h1><div id=\"quorrel-update\">" + version + "|" + landingPageURL +
      "Quorrel-" + version + ".zip|&bull; Schnellere Lautstärketasten&bull; Ruhigeres Dimmen"
      "|&bull; Faster volume keys&bull; Smoother dimming</div></body></html>";
  sim_.network.setResponse(landingPageURL, sim::SimNetwork::Response{200, page, true, 0.3});
}

std::string SimulatorControls::screenName(platform::DisplayID display) const {
  for (const platform::ScreenInfo& screen : sim_.windowing.screens()) {
    if (screen.number == display) return screen.localizedName;
  }
  return "Display " + std::to_string(display);
}

DisplaysLook SimulatorControls::displaysLook() const {
  DisplaysLook look;
  for (const platform::DisplayID id : sim_.displays.onlineDisplays()) {
    look.displays.push_back({id, screenName(id), sim_.displays.pixelsWide(id), sim_.displays.pixelsHigh(id),
                             sim_.displays.isBuiltIn(id), sim_.displays.backlightLevel(id),
                             sim_.displays.ddc().reading(id), sim_.displays.transferTable(id)});
  }
  look.asleep = asleep_;
  look.pointed = pointed_;
  return look;
}

std::vector<DisplayPicture> SimulatorControls::pictures(int height) const {
  std::vector<DisplayPicture> result;
  for (const platform::DisplayID id : sim_.displays.onlineDisplays()) {
    const double aspect = double(sim_.displays.pixelsWide(id)) / std::max(1u, sim_.displays.pixelsHigh(id));
    const RGBPicture sample = samplePicture(static_cast<int>(std::lround(height * aspect)), height);
    DisplayPicture shown{id, {}, {}, {}, {}};
    if (const std::optional<float> backlight = sim_.displays.backlightLevel(id);
        backlight && sim_.displays.isBuiltIn(id)) {
      shown.lighting = "backlight " + percent(*backlight);
      shown.picture = underBacklight(sample, *backlight);
    } else if (const auto ddc = sim_.displays.ddc().reading(id)) {
      // A DDC/CI monitor's own backlight, and the table of the combined range's dimmed part.
      const double backlight = ddc->maximum ? double(ddc->current) / ddc->maximum : 1.0;
      const auto table = sim_.displays.transferTable(id);
      shown.lighting = "backlight " + percent(backlight);
      if (table && !table->red.empty()) shown.lighting += " · white at " + percent(table->red.back());
      shown.picture = underBacklight(table ? throughTransferTable(sample, table) : sample, backlight);
    } else if (const auto table = sim_.displays.transferTable(id)) {
      // The table's top entry is how bright white comes out.
      shown.lighting = "white at " + percent(table->red.empty() ? 1.0 : table->red.back());
      shown.picture = throughTransferTable(sample, table);
    } else {
      shown.lighting = "system colours";
      shown.picture = sample;
    }
    if (asleep_) {
      shown.lighting += " · asleep";
      shown.picture = underBacklight(shown.picture, 0.0);
    }
    shown.caption = screenName(id) + " · " + shown.lighting;
    const std::optional<PopoverLevel> listed = popoverLevels_ ? popoverLevels_(id) : std::nullopt;
    shown.title = listed ? listed->name + " · " + ui::percentText(listed->level) : screenName(id);
    result.push_back(std::move(shown));
  }
  return result;
}

std::string SimulatorControls::displaysReport() const {
  std::string report;
  for (const DisplayPicture& shown : pictures(1)) {
    if (!report.empty()) report += "; ";
    report += shown.caption;
  }
  return report;
}

}  // namespace quorrel::simulator
