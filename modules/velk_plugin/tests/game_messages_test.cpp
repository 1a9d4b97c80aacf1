/*
 * Checks the decoders for messages from the game against the encoders of the game simulator,
 * game_sim, which build the byte layouts the decoders read. One fixed announcement is encoded into
 * a full screenshot record and then decoded whole, cut short, overwritten with filler or patched
 * with chosen bytes. Each test pins one rule of the layout: field offsets and sizes, little-endian
 * signed integers, text fields that may fill their slot without a NUL, and reads that stay within
 * the received bytes. Browser links, command ids, test values and the login-ticket reply, which
 * goes the other way, are checked the same way.
 */
#include "game_link/game_messages.h"

#include <gtest/gtest.h>

#include "game_codec.h"

namespace omra_zast::game_messages {
namespace {

// The path and the caption hold non-ASCII text, so the UTF-16 path and the UTF-8 caption are
// exercised beyond ASCII. The kill count of 3 differs from the 0 that an absent or cut integer
// decodes to.
const game_sim::Screenshot_announcement announcement{u"/home/player/截图/shot 1.jpg",
                                                     "mode_5v5",
                                                     "map_canyon",
                                                     "hero_archer",
                                                     "0123456789abcdef0123456789abcdef",
                                                     "三杀！",
                                                     3};

std::string announced() {
    return game_sim::encode_snapshot_info(announcement);
}

// The message with the bytes of [offset, offset + size) set to `byte`.
std::string filled(std::string message, std::size_t offset, std::size_t size, char byte) {
    message.replace(offset, size, size, byte);
    return message;
}

TEST(GameMessages, ScreenshotFromTheGameIsReadFieldByField) {
    const std::string message = announced();
    // The full encoding is exactly snapshot_info_size, which is 520 bytes as the "whole" cut case
    // shows. That is what lets the later tests address fields by fixed offsets.
    ASSERT_EQ(message.size(), snapshot_info_size);
    const mira_plugin::snapshot_info record = decode_snapshot_info(message);
    EXPECT_EQ(record.image_path, announcement.image_path);
    EXPECT_EQ(record.mode_code, "mode_5v5");
    EXPECT_EQ(record.map_code, "map_canyon");
    EXPECT_EQ(record.hero_code, "hero_archer");
    EXPECT_EQ(record.image_md5, announcement.image_md5);
    EXPECT_EQ(record.caption, u"三杀！");
    EXPECT_EQ(record.kill_count, 3);
    // attempts has no value in the announcement, so the decoder must leave it at 0.
    EXPECT_EQ(record.attempts, 0);
}

// size is how many leading bytes of the full message are kept; the other members are what decoding
// must then yield. For example, 4 + 2 * 5 + 1 = 15 bytes keep the id, five whole UTF-16 units
// "/home" and one stray byte, which is dropped. 264 bytes keep four bytes of the mode, and 519
// bytes leave the kill count one byte short, so it reads 0.
struct Short_case {
    const char* name;
    std::size_t size;
    std::u16string image_path;
    std::string mode_code;
    std::string hero_code;
    std::int32_t kill_count;
};

// Cut messages keep what they hold and no byte beyond.
const Short_case short_cases[] = {
    {"id only", 4, u"", "", "", 0},
    {"inside the path after an odd byte", 4 + 2 * 5 + 1, u"/home", "", "", 0},
    {"inside the mode", 260 + 4, announcement.image_path, "mode", "", 0},
    {"kill count missing a byte", 519, announcement.image_path, "mode_5v5", "hero_archer", 0},
    {"whole", 520, announcement.image_path, "mode_5v5", "hero_archer", 3},
};

class ShortScreenshot : public testing::TestWithParam<Short_case> {};

TEST_P(ShortScreenshot, IsReadWithinTheReceivedBytes) {
    const Short_case& c = GetParam();
    // Owned exactly, so that a read past the end is a sanitizer's finding.
    const std::string message = announced().substr(0, c.size);
    // The decoder sees nothing past c.size, so every field lying wholly or partly beyond the cut
    // must come back cut, empty or zero.
    const mira_plugin::snapshot_info record = decode_snapshot_info(message);
    EXPECT_EQ(record.image_path, c.image_path);
    EXPECT_EQ(record.mode_code, c.mode_code);
    EXPECT_EQ(record.hero_code, c.hero_code);
    EXPECT_EQ(record.kill_count, c.kill_count);
}

// Spaces become underscores because gtest accepts only letters, digits and underscores in
// parameter names.
INSTANTIATE_TEST_SUITE_P(Cuts,
                         ShortScreenshot,
                         testing::ValuesIn(short_cases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Each text slot is filled to its last byte so no NUL ends it. The layout is path 4..260, mode
// 260..292, hero 324..388, caption 452..516 and kill count 516..520. The map and md5 slots are
// left alone, so their values must survive, which shows that no filled field runs on into its
// neighbour.
TEST(GameMessages, FieldsWithoutNulEndAtTheirLastByte) {
    std::string message = announced();
    message = filled(message, 4, 256, 'p');   // path: 128 code units 0x7070
    message = filled(message, 260, 32, 'M');  // mode
    message = filled(message, 324, 64, 'H');  // hero
    message = filled(message, 452, 64, 'c');  // caption
    const mira_plugin::snapshot_info record = decode_snapshot_info(message);
    EXPECT_EQ(record.image_path, std::u16string(128, u'\x7070'));
    EXPECT_EQ(record.mode_code, std::string(32, 'M'));
    EXPECT_EQ(record.map_code, "map_canyon");
    EXPECT_EQ(record.hero_code, std::string(64, 'H'));
    EXPECT_EQ(record.image_md5, announcement.image_md5);
    EXPECT_EQ(record.caption, std::u16string(64, u'c'));
    EXPECT_EQ(record.kill_count, 3);
}

TEST(GameMessages, CaptionCutInsideACharacterKeepsTheCharactersBeforeIt) {
    // 21 three-byte characters fill 63 bytes; the 64th byte starts a 22nd one.
    std::string caption;
    for (int i = 0; i < 22; ++i)
        caption += "杀";
    std::string message = announced();
    // 64 bytes are replaced by 64 bytes, so the message stays 520 bytes long. Only the caption
    // changes, and it ends with the lead byte of a character whose other bytes are missing.
    message.replace(452, 64, caption.substr(0, 64));
    EXPECT_EQ(decode_snapshot_info(message).caption, std::u16string(21, u'杀'));
}

// The round trip of -2 shows that the field is signed. The patch at 516 then shows the byte order:
// 04 03 02 01 reads as 0x01020304 because the lowest byte comes first.
TEST(GameMessages, KillCountIsLittleEndianAndSigned) {
    game_sim::Screenshot_announcement negative = announcement;
    negative.kill_count = -2;
    EXPECT_EQ(decode_snapshot_info(game_sim::encode_snapshot_info(negative)).kill_count, -2);
    std::string message = announced();
    message.replace(516, 4, std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(decode_snapshot_info(message).kill_count, 0x01020304);
}

struct Link_case {
    const char* name;
    std::string message;
    std::string url;
};

// Each message starts with the id 2 as a four-byte little-endian integer. The text is whatever
// follows, up to the first NUL or the end, so "id only" has no text bytes and yields "".
const Link_case link_cases[] = {
    {"with NUL", game_sim::encode_browser_link("https://a.example/x?y=1"),
     "https://a.example/x?y=1"},
    {"bytes after the NUL", std::string("\x02\0\0\0ab\0cd", 9), "ab"},
    {"without NUL", std::string("\x02\0\0\0abc", 7), "abc"},
    {"empty", game_sim::encode_browser_link(""), ""},
    {"id only", std::string("\x02\0\0\0", 4), ""},
};

class BrowserLink : public testing::TestWithParam<Link_case> {};

TEST_P(BrowserLink, IsTheTextUpToTheFirstNulOrTheEnd) {
    EXPECT_EQ(decode_browser_link(GetParam().message), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(Links, BrowserLink, testing::ValuesIn(link_cases), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

TEST(GameMessages, CommandIdAndTestValueNeedAllTheirBytes) {
    // Three bytes cannot hold the four-byte id, so no id is read rather than a partial one. In the
    // same way, a test message cut to 7 bytes yields nullopt instead of a half-read value.
    EXPECT_EQ(command_id(std::string("\x07\0\0", 3)), std::nullopt);
    EXPECT_EQ(command_id(std::string("\x04\x03\x02\x01", 4)), 0x01020304);
    EXPECT_EQ(decode_test_value(game_sim::encode_test_msg(-42)), -42);
    EXPECT_EQ(decode_test_value(game_sim::encode_test_msg(42).substr(0, 7)), std::nullopt);
}

struct Ticket_case {
    const char* name;
    std::string header;
    std::string expected;
};

// 511 bytes is the longest header kept whole, because the reply must keep a NUL in its last byte.
// A 600-byte header is cut to its first 511 bytes.
const Ticket_case ticket_cases[] = {
    {"short", "Cookie:zast_ticket=T;zast_id=1", "Cookie:zast_ticket=T;zast_id=1"},
    {"longest kept whole", std::string(511, 'k'), std::string(511, 'k')},
    {"longer cut to 511 bytes", std::string(600, 'k'), std::string(511, 'k')},
    {"empty", "", ""},
};

class TicketReply : public testing::TestWithParam<Ticket_case> {};

// The reply is read back with the simulator's own decoder, which must see command id 5 and the
// expected header. The final byte is NUL in every case, the 600-byte header included.
TEST_P(TicketReply, Is516BytesWithTheHeaderAndItsNul) {
    const std::string reply = encode_rsp_login_ticket(GetParam().header);
    ASSERT_EQ(reply.size(), rsp_login_ticket_size);
    const game_sim::Decoded decoded = game_sim::decode(reply);
    EXPECT_EQ(decoded.command_id, 5);
    EXPECT_EQ(decoded.ticket_header, GetParam().expected);
    EXPECT_EQ(reply.back(), '\0');
}

INSTANTIATE_TEST_SUITE_P(Headers,
                         TicketReply,
                         testing::ValuesIn(ticket_cases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}  // namespace
}  // namespace omra_zast::game_messages
