#include "platform/linux/display/ddc/mccs_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorrel::linux_backend {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MccsMessagesTest, RequestsCarryTheHostAddressLengthAndChecksum) {
  // Checksums worked out by hand: the XOR of 0x6E and every byte before them.
  const auto request = getVcpRequest(kVcpBrightness);
  EXPECT_EQ(Bytes(request.begin(), request.end()), (Bytes{0x51, 0x82, 0x01, 0x10, 0xAC}));
  const auto set = setVcpCommand(kVcpBrightness, 50);
  EXPECT_EQ(Bytes(set.begin(), set.end()), (Bytes{0x51, 0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}));
  const auto wide = setVcpCommand(kVcpBrightness, 0x1234);
  EXPECT_EQ(wide[4], 0x12);
  EXPECT_EQ(wide[5], 0x34);
  EXPECT_EQ(wide[6], ddcChecksum(kHostMessageSeed, std::span(wide).first(6)));
}

struct ReplyCase {
  const char* name;
  Bytes bytes;
  VcpReplyKind kind;
  VcpValue value;
};

TEST(MccsMessagesTest, ReadsRepliesAndRejectsEverythingElse) {
  // A reply of level 50 out of 100; its checksum is the XOR of 0x50 and the ten bytes before it.
  const Bytes good{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2};
  auto changed = [&](std::size_t index, std::uint8_t byte, bool fixChecksum) {
    Bytes b = good;
    b[index] = byte;
    if (fixChecksum) b[10] = ddcChecksum(kReplySeed, std::span(b).first(10));
    return b;
  };
  const ReplyCase cases[] = {
      {"level", good, VcpReplyKind::value, {50, 100}},
      {"wide values", {0x6E, 0x88, 0x02, 0x00, 0x10, 0x01, 0x01, 0x2C, 0x00, 0xFA, 0}, VcpReplyKind::value, {250, 300}},
      {"null message", {0x6E, 0x80, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0}, VcpReplyKind::nullMessage, {}},
      {"bad checksum", changed(10, 0xF3, false), VcpReplyKind::badChecksum, {}},
      {"bad null message", {0x6E, 0x80, 0xBF}, VcpReplyKind::badChecksum, {}},
      {"unsupported", changed(3, 0x01, true), VcpReplyKind::unsupported, {}},
      {"no range", changed(7, 0x00, true), VcpReplyKind::unsupported, {}},
      {"other result code", changed(3, 0x02, true), VcpReplyKind::malformed, {}},
      {"other feature", changed(4, 0x12, true), VcpReplyKind::malformed, {}},
      {"other opcode", changed(2, 0x03, true), VcpReplyKind::malformed, {}},
      {"other source", changed(0, 0x6F, true), VcpReplyKind::malformed, {}},
      {"no length flag", changed(1, 0x08, true), VcpReplyKind::malformed, {}},
      {"other length", changed(1, 0x87, true), VcpReplyKind::malformed, {}},
      {"length past the end", {0x6E, 0x88, 0x02, 0x00, 0x10}, VcpReplyKind::malformed, {}},
      {"nothing driving the bus", Bytes(11, 0xFF), VcpReplyKind::malformed, {}},
      {"zeros", Bytes(11, 0x00), VcpReplyKind::malformed, {}},
      {"empty", {}, VcpReplyKind::malformed, {}},
  };
  for (ReplyCase c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes.size() == 11 && c.bytes[10] == 0 && c.kind == VcpReplyKind::value) {
      c.bytes[10] = ddcChecksum(kReplySeed, std::span(c.bytes).first(10));
    }
    const VcpReply reply = parseVcpReply(c.bytes, kVcpBrightness);
    EXPECT_EQ(reply.kind, c.kind);
    if (c.kind == VcpReplyKind::value) {
      EXPECT_EQ(reply.value, c.value);
    }
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
