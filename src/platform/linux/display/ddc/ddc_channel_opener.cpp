#include "platform/linux/display/ddc/ddc_channel_opener.h"

#include "platform/linux/display/ddc/ddc_channel.h"
#include "platform/linux/display/ddc/i2c_dev_bus.h"

namespace quorrel::linux_backend {

platform::DdcOpening openDdcChannel(Dispatcher& dispatcher, Queue& ddcQueue, const DdcSystemRoots& roots,
                                    std::span<const std::uint8_t> edid, const DdcOutputIdentity& output,
                                    std::chrono::microseconds replyWait, DdcChannel::ReplyWaitLearned learned) {
  using platform::DdcAccess;
  const DdcChannelLocation location = locateDdcChannel(roots, edid, output);
  switch (location.state) {
    case DdcChannelState::found:
      break;
    case DdcChannelState::noDeviceNode:
      return {DdcAccess::driverMissing, nullptr};
    case DdcChannelState::noConnector:
    case DdcChannelState::ambiguousConnector:
    case DdcChannelState::noBus:
      return {};
  }
  DdcBusOpening opening = openI2cDevBus(location.devicePath);
  switch (opening.status) {
    case DdcOpenStatus::opened:
      return {DdcAccess::opened,
              DdcChannel::create(dispatcher, ddcQueue, std::move(opening.bus), replyWait, std::move(learned))};
    case DdcOpenStatus::accessDenied:
      return {DdcAccess::permissionDenied, nullptr};
    case DdcOpenStatus::missing:
    case DdcOpenStatus::failed:
      return {};
  }
  return {};
}

}  // namespace quorrel::linux_backend
