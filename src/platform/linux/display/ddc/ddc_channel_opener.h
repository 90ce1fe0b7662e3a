#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/dispatch.h"
#include "platform/ddc.h"
#include "platform/linux/display/ddc/ddc_channel.h"
#include "platform/linux/display/ddc/ddc_channel_locator.h"

namespace quorrel::linux_backend {

// Finds the DDC/CI channel of the monitor with this EDID on the output's connector and opens its i2c-dev node, for transactions on `ddcQueue`, reading replies first after
// `replyWait` and telling `learned` of a longer wait that worked. A bus without a node means the
// i2c-dev module is not loaded; a node this user may not open means the udev rule for the i2c
// group is missing or the user is not in the group. Reads sysfs and opens the node; sends nothing.
platform::DdcOpening openDdcChannel(Dispatcher& dispatcher, Queue& ddcQueue, const DdcSystemRoots& roots,
                                    std::span<const std::uint8_t> edid, const DdcOutputIdentity& output,
                                    std::chrono::microseconds replyWait = kDdcReplyDelay,
                                    DdcChannel::ReplyWaitLearned learned = {});

}  // namespace quorrel::linux_backend
