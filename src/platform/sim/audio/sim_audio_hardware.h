#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/audio_hardware.h"

namespace quorrel::sim {

// One simulated audio device. The factory functions give the machines the tests talk about.
struct SimAudioDeviceEntry {
  std::optional<std::string> uid;
  std::optional<std::string> name;
  std::uint32_t transport = platform::kTransportBuiltIn;
  std::uint32_t outputStreams = 1;
  // Volume controls on element 0 (main) and element 1 (first channel).
  bool hasMainVolume = false;
  bool mainVolumeSettable = false;
  bool hasChannelOneVolume = false;
  bool channelOneVolumeSettable = false;
  // The device's own volume, where it has a settable one.
  platform::OwnVolume ownVolume{0.5, false};

  static SimAudioDeviceEntry builtInSpeakers();
  static SimAudioDeviceEntry blackHole();
  static SimAudioDeviceEntry backgroundMusic();
  static SimAudioDeviceEntry inputOnlyMicrophone();
  // The 5K iMac panel's driver board: USB, named "TYPE C", no volume control.
  static SimAudioDeviceEntry typeCMonitor();
  // A headset whose only volume control is on channel 1.
  static SimAudioDeviceEntry channelOneVolumeHeadset();
  static SimAudioDeviceEntry displayPortMonitor();
};

// The bridge steps whose status a test can choose.
enum class SimAudioStep { createProcessTap, setTapDescription, createAggregateDevice, createIOProc, startDevice };

// The status the sim reports when recording system audio is not permitted.
inline constexpr platform::AudioStatus kSimPermissionDenied =
    static_cast<platform::AudioStatus>(platform::fourCharCode("nope"));
// The status for an unknown object.
inline constexpr platform::AudioStatus kSimBadObject =
    static_cast<platform::AudioStatus>(platform::fourCharCode("!obj"));

// The buffer layout and rate of the simulated I/O cycle: one entry per buffer with its channel
// count, on each side.
struct SimIOFormat {
  std::vector<std::uint32_t> inputBuffers{2};
  std::vector<std::uint32_t> outputBuffers{2};
  std::uint32_t framesPerCycle = 512;
  double sampleRate = 48000.0;
};

// The sample fed into the tap: frame index since the device started and input channel.
using SimSignal = std::function<float(std::int64_t frame, std::uint32_t channel)>;

// The simulated audio hardware: devices with the properties the catalogue reads, listeners
// delivered on the main queue, process taps, aggregate devices and I/O procedures. A running
// device calls its I/O block on a serial queue of the dispatcher at the format's rate, feeding
// the signal and keeping the output of the last cycle. Thread-safe.
class SimAudioHardware : public platform::AudioHardware {
 public:
  explicit SimAudioHardware(Dispatcher& dispatcher);
  ~SimAudioHardware() override;

  // platform::AudioHardware
  platform::AudioStatus deviceIDs(std::vector<platform::AudioObjectID>& devices) override;
  platform::AudioStatus defaultOutputDevice(platform::AudioObjectID& device) override;
  platform::AudioStatus outputStreamCount(platform::AudioObjectID device, std::uint32_t& count) override;
  platform::AudioStatus deviceUID(platform::AudioObjectID device, std::optional<std::string>& uid) override;
  platform::AudioStatus deviceName(platform::AudioObjectID device, std::optional<std::string>& name) override;
  platform::AudioStatus transportType(platform::AudioObjectID device, std::uint32_t& transport) override;
  bool hasOutputVolume(platform::AudioObjectID device, std::uint32_t element) override;
  platform::AudioStatus isOutputVolumeSettable(platform::AudioObjectID device, std::uint32_t element,
                                               bool& settable) override;
  platform::AudioStatus setDefaultOutputDevice(platform::AudioObjectID device) override;
  platform::AudioStatus ownVolume(platform::AudioObjectID device, platform::OwnVolume& volume) override;
  platform::AudioStatus setOwnVolume(platform::AudioObjectID device, const platform::OwnVolume& volume) override;
  std::int32_t currentProcessID() override;
  platform::AudioStatus processObject(std::int32_t processID, platform::AudioObjectID& object) override;
  platform::AudioStatus addDefaultOutputListener(platform::AudioListener listener) override;
  platform::AudioStatus addDeviceListListener(platform::AudioListener listener) override;
  platform::AudioStatus createProcessTap(const platform::TapDescription& description,
                                         platform::AudioObjectID& tap) override;
  platform::AudioStatus setTapDescription(platform::AudioObjectID tap,
                                          const platform::TapDescription& description) override;
  platform::AudioStatus createAggregateDevice(const platform::AggregateDeviceDescription& description,
                                              platform::AudioObjectID& device) override;
  platform::AudioStatus createIOProc(platform::AudioObjectID device, platform::IOBlock block,
                                     std::optional<platform::IOProcID>& procID) override;
  platform::AudioStatus startDevice(platform::AudioObjectID device, platform::IOProcID procID) override;
  platform::AudioStatus stopDevice(platform::AudioObjectID device, platform::IOProcID procID) override;
  platform::AudioStatus destroyIOProc(platform::AudioObjectID device, platform::IOProcID procID) override;
  platform::AudioStatus destroyAggregateDevice(platform::AudioObjectID device) override;
  platform::AudioStatus destroyProcessTap(platform::AudioObjectID tap) override;
  platform::BridgeStepNames bridgeStepNames() const override;

  // --- Devices ---

  // Plugs a device in (the device-list listeners fire); returns its identifier.
  platform::AudioObjectID addDevice(SimAudioDeviceEntry device);
  // Unplugs a device (the device-list listeners fire). When it was the default output, the first
  // remaining device with an output becomes the default and those listeners fire too.
  void removeDevice(platform::AudioObjectID device);
  // The device's own volume as the system holds it; nullopt for an unknown device.
  std::optional<platform::OwnVolume> ownVolumeOf(platform::AudioObjectID device) const;
  // Makes setting an own volume fail with `status` (0 to clear), the volume unchanged.
  void setOwnVolumeStatus(platform::AudioStatus status);
  // The user picks another default output in the system settings (the listeners fire).
  void setDefaultOutput(platform::AudioObjectID device);
  // Makes reading the device list, or the default output, fail with `status` (0 to clear).
  void setDeviceListStatus(platform::AudioStatus status);
  void setDefaultOutputStatus(platform::AudioStatus status);
  // The running process's audio process object; kNoAudioObject until it plays audio.
  void setOwnProcessObject(platform::AudioObjectID object);
  // The process object appears once this process starts a device, as on a process that had not
  // touched audio before.
  void setOwnProcessObjectOnStart(platform::AudioObjectID object);

  // --- Bridge objects ---

  // Makes a bridge step fail with `status` (0 to clear) until cleared.
  void setStepStatus(SimAudioStep step, platform::AudioStatus status);
  void denyTapPermission() { setStepStatus(SimAudioStep::createProcessTap, kSimPermissionDenied); }
  // createIOProc succeeds without registering a procedure.
  void setIOProcReturnsNoHandle(bool noHandle);
  // While held, stopDevice blocks until released (a teardown that hangs).
  void holdTeardown(bool held);

  std::size_t tapCount() const;
  std::size_t aggregateDeviceCount() const;
  std::size_t ioProcCount() const;
  std::size_t runningDeviceCount() const;
  std::optional<platform::TapDescription> lastTapDescription() const;
  std::optional<platform::AggregateDeviceDescription> lastAggregateDescription() const;
  // The bridge calls made so far, by name ("createProcessTap", "stopDevice", ...), in order.
  std::vector<std::string> bridgeCalls() const;
  void clearBridgeCalls();

  // --- I/O ---

  // Layout and rate of the I/O cycles of devices started from now on.
  void setIOFormat(SimIOFormat format);
  void setInputSignal(SimSignal signal);
  // While stalled, running devices stop calling their blocks (as after a lost device clock).
  void setIOStalled(bool stalled);
  // The output buffers of the last cycle, one vector of interleaved samples per buffer.
  std::vector<std::vector<float>> lastOutput() const;
  std::int64_t ioCycleCount() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorrel::sim
