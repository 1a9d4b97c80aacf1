/*
 * Checks the launcher frame codec against fixed byte offsets: a 108-byte header of little-endian
 * 32-bit fields and a 64-byte command field, then the body. It also checks the round trip, the cut
 * of long commands and the refusal of short or overlong messages.
 */
#include "launcher_frame_codec.h"

#include <gtest/gtest.h>

namespace launcher_sim {
namespace {

// Builds the little-endian 32-bit value whose lowest byte is at `offset`; the caller keeps offset
// + 4 within `bytes`.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]))
                 << (8 * i);
    return value;
}

TEST(Launcher_frame_codec, WritesEveryFieldLittleEndianAtItsOffset) {
    Frame frame;
    frame.need_reply = 1;
    frame.msg_id = 0x01020304;
    frame.param = 0xA0B0C0D0;
    frame.cmd = "sys_game_end";
    frame.body = "{}";
    const std::string bytes = encode_frame(frame);

    // 108 header bytes plus the 2-byte body: offset 8 holds 108, offset 12 holds the body length
    // 2, and the command starts at offset 44 with its NUL.
    ASSERT_EQ(bytes.size(), 110u);
    EXPECT_EQ(u32_at(bytes, 0) | u32_at(bytes, 4), 0u);
    EXPECT_EQ(u32_at(bytes, 8), 108u);
    EXPECT_EQ(u32_at(bytes, 12), 2u);
    EXPECT_EQ(u32_at(bytes, 16), 1u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[20]), 0x04);
    EXPECT_EQ(u32_at(bytes, 20), 0x01020304u);
    EXPECT_EQ(u32_at(bytes, 24) | u32_at(bytes, 28) | u32_at(bytes, 36) | u32_at(bytes, 40), 0u);
    EXPECT_EQ(u32_at(bytes, 32), 0xA0B0C0D0u);
    EXPECT_EQ(bytes.substr(44, 13), std::string("sys_game_end\0", 13));
    EXPECT_EQ(bytes.substr(108), "{}");
}

TEST(Launcher_frame_codec, RoundTripsAndCutsTheCommandAt63Bytes) {
    Frame frame;
    frame.cmd = std::string(80, 'c');
    frame.body = "body";
    frame.msg_id = 7;
    const auto decoded = decode_frame(encode_frame(frame));
    ASSERT_TRUE(decoded);
    // The command field runs from 44 to 108, 64 bytes, so 63 characters and the NUL fit and 80
    // 'c's come back as 63.
    EXPECT_EQ(decoded->cmd, std::string(63, 'c'));
    EXPECT_EQ(decoded->body, "body");
    EXPECT_EQ(decoded->msg_id, 7u);
}

TEST(Launcher_frame_codec, RefusesShortMessagesAndBodiesBeyondTheMessage) {
    Frame frame;
    frame.cmd = "x";
    frame.body = "abc";
    // 107 bytes is one short of the header.
    EXPECT_FALSE(decode_frame(encode_frame(frame).substr(0, 107)));
    frame.body_size_override = 4;
    EXPECT_FALSE(decode_frame(encode_frame(frame)));
    frame.body_size_override = 2;  // fewer than carried: the rest is not body
    EXPECT_EQ(decode_frame(encode_frame(frame))->body, "ab");
}

}  // namespace
}  // namespace launcher_sim
