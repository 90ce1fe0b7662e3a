#include "audio/audio_bridge.h"

#include "audio/device_catalogue.h"
#include "audio/tap_render.h"
#include "base/format.h"
#include "base/uuid.h"
#include "services/diagnostic_log.h"

namespace quorrel {

namespace {

using platform::kAudioSuccess;
using platform::kNoAudioObject;

std::string objectList(const std::vector<platform::AudioObjectID>& objects) {
  std::string text = "[";
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(objects[i]);
  }
  return text + "]";
}

platform::TapDescription tapDescription(std::vector<platform::AudioObjectID> exclusion,
                                        const std::string& bundleIdentifier) {
  platform::TapDescription description;
  description.processes = std::move(exclusion);
  description.isExclusive = true;
  description.isStereoMix = true;
  description.name = kTapName;
  description.isPrivate = true;
  description.muteBehavior = platform::TapMuteBehavior::mutedWhenTapped;
  description.bundleIDs = {bundleIdentifier};
  description.uuid = makeUUIDString();
  return description;
}

platform::AggregateDeviceDescription aggregateDescription(const OutputAudioDevice& device,
                                                          const std::string& tapUUID) {
  platform::AggregateDeviceDescription description;
  description.name = kAggregateDeviceName;
  description.uid = kAggregateUIDPrefix + makeUUIDString();
  description.mainSubDeviceUID = device.uid;
  description.clockDeviceUID = device.uid;
  description.isPrivate = true;
  description.isStacked = false;
  description.tapAutoStart = true;
  description.subDeviceUIDs = {device.uid};
  description.taps = {platform::AggregateTapEntry{tapUUID, true}};
  return description;
}

}  // namespace

TapBuildResult AudioBridge::buildTap(const OutputAudioDevice& device, const std::shared_ptr<TapDSPState>& state,
                                     const std::string& bundleIdentifier, bool keepsCallsDirect) {
  std::vector<platform::AudioObjectID> exclusion;
  if (auto own = ownProcessObjectID(audio_)) exclusion.push_back(*own);
  diagnosticLog("buildTap for \"" + device.name + "\" uid=" + device.uid + " myProcObj=" + objectList(exclusion));

  const platform::BridgeStepNames steps = audio_.bridgeStepNames();
  platform::TapDescription description = tapDescription(exclusion, bundleIdentifier);
  description.keepsCallsDirect = keepsCallsDirect;
  platform::AudioObjectID tap = kNoAudioObject;
  const auto tapStatus = audio_.createProcessTap(description, tap);
  diagnosticLog(steps.createTap + " -> err=" + formatStatus(tapStatus) + " tapID=" + std::to_string(tap) +
                " uuid=" + description.uuid);
  // Every failure here means the system audio recording permission is missing; nothing exists.
  if (tapStatus != kAudioSuccess || tap == kNoAudioObject) return TapBuildResult::needsPermission();
  tapID_ = tap;
  tapDescription_ = description;

  platform::AudioObjectID aggregate = kNoAudioObject;
  const auto aggregateStatus = audio_.createAggregateDevice(aggregateDescription(device, description.uuid), aggregate);
  diagnosticLog(steps.createAggregate + " -> err=" + formatStatus(aggregateStatus) +
                " aggID=" + std::to_string(aggregate));
  if (aggregateStatus != kAudioSuccess || aggregate == kNoAudioObject) {
    teardownBridge();
    return TapBuildResult::failure("Aggregate error (" + formatStatus(aggregateStatus) + ")");
  }
  aggregateDeviceID_ = aggregate;

  state->resetForStart();
  std::optional<platform::IOProcID> procID;
  const auto procStatus = audio_.createIOProc(
      aggregate,
      [state](const platform::AudioBufferList& in, platform::AudioBufferList& out) { renderTapBuffers(in, out, *state); },
      procID);
  diagnosticLog(steps.createIOProc + " -> err=" + formatStatus(procStatus));
  if (procStatus != kAudioSuccess || !procID) {
    teardownBridge();
    return TapBuildResult::failure(steps.renderCallback + " error (" + formatStatus(procStatus) + ")");
  }
  ioProcID_ = procID;

  const auto startStatus = audio_.startDevice(aggregate, *procID);
  diagnosticLog(steps.startDevice + " -> err=" + formatStatus(startStatus));
  if (startStatus != kAudioSuccess) {
    teardownBridge();
    return TapBuildResult::failure("Start error (" + formatStatus(startStatus) + ")");
  }

  // The process object may only exist once this process has touched audio; exclude it late.
  if (exclusion.empty()) {
    if (auto own = ownProcessObjectID(audio_)) {
      description.processes = {*own};
      tapDescription_ = description;
      const auto status = audio_.setTapDescription(tapID_, description);
      diagnosticLog("Updated tap exclusion with own ProcessObjectID=" + std::to_string(*own) +
                    " -> err=" + formatStatus(status));
    }
  }
  return TapBuildResult::success();
}

void AudioBridge::setKeepsCallsDirect(bool keepsCallsDirect) {
  tapDescription_.keepsCallsDirect = keepsCallsDirect;
  if (tapID_ == kNoAudioObject) return;
  const auto status = audio_.setTapDescription(tapID_, tapDescription_);
  diagnosticLog(std::string("Calls ") + (keepsCallsDirect ? "stay direct" : "go through the bridge") +
                " -> err=" + formatStatus(status));
}

void AudioBridge::teardownBridge() {
  // The procedure stops before the device that feeds it goes, and the tap it reads goes last.
  if (ioProcID_ && aggregateDeviceID_ != kNoAudioObject) {
    (void)audio_.stopDevice(aggregateDeviceID_, *ioProcID_);
    (void)audio_.destroyIOProc(aggregateDeviceID_, *ioProcID_);
  }
  ioProcID_.reset();
  if (aggregateDeviceID_ != kNoAudioObject) {
    (void)audio_.destroyAggregateDevice(aggregateDeviceID_);
    aggregateDeviceID_ = kNoAudioObject;
  }
  if (tapID_ != kNoAudioObject) {
    (void)audio_.destroyProcessTap(tapID_);
    tapID_ = kNoAudioObject;
  }
}

}  // namespace quorrel
