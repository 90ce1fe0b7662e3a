#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_carrier.h"

namespace quorrel::platform {

// An audio object of the hardware layer (device, process tap, process); 0 means none.
using AudioObjectID = std::uint32_t;
inline constexpr AudioObjectID kNoAudioObject = 0;

// A platform status: 0 is success, anything else a failure code passed through unchanged.
using AudioStatus = std::int32_t;
inline constexpr AudioStatus kAudioSuccess = 0;

// Four-character codes as the hardware layer writes them, for example fourCharCode("dprt").
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Transport types that classify a device.
inline constexpr std::uint32_t kTransportDisplayPort = fourCharCode("dprt");
inline constexpr std::uint32_t kTransportHDMI = fourCharCode("hdmi");
inline constexpr std::uint32_t kTransportThunderbolt = fourCharCode("thun");
inline constexpr std::uint32_t kTransportVirtual = fourCharCode("virt");
inline constexpr std::uint32_t kTransportUSB = fourCharCode("usb ");
inline constexpr std::uint32_t kTransportBuiltIn = fourCharCode("bltn");

// One buffer of 32-bit float linear samples; several channels are interleaved. `mData` may be
// null.
struct AudioBuffer {
  std::uint32_t mNumberChannels = 0;
  std::uint32_t mDataByteSize = 0;
  void* mData = nullptr;
};

// A list of buffers: `mNumberBuffers` entries starting at `mBuffers`.
struct AudioBufferList {
  std::uint32_t mNumberBuffers = 0;
  AudioBuffer* mBuffers = nullptr;
};

// How tapped audio is heard at its usual output while the tap is read.
enum class TapMuteBehavior : std::int32_t { unmuted = 0, muted = 1, mutedWhenTapped = 2 };

// What a process tap captures: a stereo mix of every process except those in `processes`
// (exclusive), or of only those (not exclusive).
struct TapDescription {
  std::vector<AudioObjectID> processes;
  bool isExclusive = true;
  bool isStereoMix = true;
  std::string name;
  bool isPrivate = true;
  TapMuteBehavior muteBehavior = TapMuteBehavior::mutedWhenTapped;
  // The owning application's bundle identifiers; a backend passes them on only where the system
  // takes them (macOS 26 and later).
  std::vector<std::string> bundleIDs;
  // The tap's identity, upper-case 8-4-4-4-12 text; an aggregate device names the tap by it.
  std::string uuid;
  // Calls stay off the tap: a process that records from an input while it plays, or plays as a
  // telephone, keeps playing at its usual output. A backend that cannot tell ignores it.
  bool keepsCallsDirect = true;
};

// A tap an aggregate device reads, with drift compensation on or off.
struct AggregateTapEntry {
  std::string uid;
  bool drift = true;
};

// The nine entries of an aggregate device description (key names in comments).
struct AggregateDeviceDescription {
  std::string name;                         // "name"
  std::string uid;                          // "uid"
  std::string mainSubDeviceUID;             // "master"
  std::string clockDeviceUID;               // "clock"
  bool isPrivate = true;                    // "private"
  bool isStacked = false;                   // "stacked"
  bool tapAutoStart = true;                 // "tapautostart"
  std::vector<std::string> subDeviceUIDs;   // "subdevices": [{ "uid": ... }]
  std::vector<AggregateTapEntry> taps;      // "taps": [{ "uid": ..., "drift": ... }]
};

// A registered I/O procedure; only meaningful to the backend that returned it.
using IOProcID = std::uint64_t;

// The body of an I/O procedure: reads the input list, fills the output list. It runs on the
// device's real-time I/O thread and must be real-time safe.
using IOBlock = std::function<void(const AudioBufferList& input, AudioBufferList& output)>;

// Called when a watched system property changes. Runs on the main queue.
using AudioListener = std::function<void()>;

// A render routine that also takes the buffer lists of an I/O procedure as they come (interleaved
// or one buffer per channel, on either side). The Mac carrier hands them over unchanged where the
// routine offers this; other routines get the interleaved frames of a one-buffer layout.
class BufferListRender {
 public:
  virtual ~BufferListRender() = default;
  // Real-time thread; noexcept, allocates nothing, takes no blocking lock.
  virtual void renderBufferLists(const AudioBufferList& input, AudioBufferList& output) noexcept = 0;
};

// What the diagnostic log calls the steps of building a bridge: each layer names its own calls.
struct BridgeStepNames {
  std::string createTap;
  std::string createAggregate;
  std::string createIOProc;
  std::string startDevice;
  // The render callback the bridge runs ("IOProc" on a Mac).
  std::string renderCallback;
};

// The audio hardware layer: devices and their properties, the default output, process taps,
// aggregate devices and I/O procedures. Unless a method says otherwise it may be called from any
// thread (the program calls it from the main queue and its audio set-up queue) and never blocks
// for long; results are written to the out-parameters only on success.
class AudioHardware {
 public:
  virtual ~AudioHardware() = default;

  // --- Devices ---

  // Every audio device in the layer's order. Failure: non-zero status, `devices` untouched.
  virtual AudioStatus deviceIDs(std::vector<AudioObjectID>& devices) = 0;
  // The system's default output device. Failure: non-zero status, `device` untouched.
  virtual AudioStatus defaultOutputDevice(AudioObjectID& device) = 0;
  // The number of output streams of the device (0 for input-only devices). Failure (for example
  // an unknown device): non-zero status, `count` untouched.
  virtual AudioStatus outputStreamCount(AudioObjectID device, std::uint32_t& count) = 0;
  // The device's persistent unique identifier; nullopt when it has none. Failure: non-zero
  // status, `uid` untouched.
  virtual AudioStatus deviceUID(AudioObjectID device, std::optional<std::string>& uid) = 0;
  // The device's display name; nullopt when it has none. Failure: non-zero status.
  virtual AudioStatus deviceName(AudioObjectID device, std::optional<std::string>& name) = 0;
  // The device's transport type code (kTransport...). Failure: non-zero status.
  virtual AudioStatus transportType(AudioObjectID device, std::uint32_t& transport) = 0;
  // Whether the device has an output volume control on `element` (0 = main, 1 = first channel).
  // Unknown devices have none.
  virtual bool hasOutputVolume(AudioObjectID device, std::uint32_t element) = 0;
  // Whether that volume control can be set. Failure (no such control): non-zero status.
  virtual AudioStatus isOutputVolumeSettable(AudioObjectID device, std::uint32_t element,
                                             bool& settable) = 0;
  // Makes the device the system's default output. Failure (for example a stale identifier):
  // non-zero status, nothing changed. Main queue.
  virtual AudioStatus setDefaultOutputDevice(AudioObjectID device) = 0;

  // The volume of an output that has one of its own (on a Mac the device's volume scalar and
  // mute). Failure (unknown device, no volume of its own, no connection): non-zero, `volume`
  // unchanged. Main thread.
  virtual AudioStatus ownVolume(AudioObjectID device, OwnVolume& volume) = 0;
  // Sets it, the level clamped to 0...1. Failure: non-zero; the output may keep its volume.
  // Main thread.
  virtual AudioStatus setOwnVolume(AudioObjectID device, const OwnVolume& volume) = 0;

  // --- Processes ---

  // The running process's id.
  virtual std::int32_t currentProcessID() = 0;
  // The audio process object of a process id; kNoAudioObject when the process has none yet.
  // Failure: non-zero status.
  virtual AudioStatus processObject(std::int32_t processID, AudioObjectID& object) = 0;

  // --- Notifications (main queue) ---

  // Registers a listener for changes of the default output. It is never removed. Failure:
  // non-zero status, the listener will not be called.
  virtual AudioStatus addDefaultOutputListener(AudioListener listener) = 0;
  // Registers a listener for changes of the device list (a device appears or goes away).
  virtual AudioStatus addDeviceListListener(AudioListener listener) = 0;

  // --- Bridge objects (audio set-up queue) ---

  // The names of this layer's bridge calls, for the log; any thread.
  virtual BridgeStepNames bridgeStepNames() const = 0;

  // Creates a process tap from the description. Failure (no permission to record system audio
  // included): non-zero status, `tap` untouched, nothing created.
  virtual AudioStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) = 0;
  // Replaces a tap's description (its process list). Failure: non-zero status, tap unchanged.
  virtual AudioStatus setTapDescription(AudioObjectID tap, const TapDescription& description) = 0;
  // Creates an aggregate device. It appears in the device list (listeners fire). Failure:
  // non-zero status, `device` untouched, nothing created.
  virtual AudioStatus createAggregateDevice(const AggregateDeviceDescription& description,
                                            AudioObjectID& device) = 0;
  // Registers an I/O procedure on the device; once started, `block` runs on the device's
  // real-time I/O thread. Success may still leave `procID` empty (no procedure registered).
  // Failure: non-zero status, `procID` untouched.
  virtual AudioStatus createIOProc(AudioObjectID device, IOBlock block,
                                   std::optional<IOProcID>& procID) = 0;
  // Starts the device running the procedure. Failure: non-zero status, not running.
  virtual AudioStatus startDevice(AudioObjectID device, IOProcID procID) = 0;
  // Stops the procedure; when it returns the block is no longer running and will not run again.
  // Failure: non-zero status.
  virtual AudioStatus stopDevice(AudioObjectID device, IOProcID procID) = 0;
  // Unregisters the procedure (releasing its block). Failure: non-zero status.
  virtual AudioStatus destroyIOProc(AudioObjectID device, IOProcID procID) = 0;
  // Destroys an aggregate device; it leaves the device list. Failure: non-zero status.
  virtual AudioStatus destroyAggregateDevice(AudioObjectID device) = 0;
  // Destroys a process tap; tapped audio is heard at its usual output again. Failure: non-zero.
  virtual AudioStatus destroyProcessTap(AudioObjectID tap) = 0;
};

}  // namespace quorrel::platform
