#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/ec_key.h"
#include "logging/tea.h"

namespace base {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// Computed outside this code base from the published TEA round with 16 iterations.
TEST(Tea16, MatchesKnownAnswersBothWays) {
    const struct {
        std::string key_hex;
        std::string plain_hex;
        std::string cipher_hex;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "3031323334353637", "4126fbde458c5b55"},
        {"000102030405060708090a0b0c0d0e0f", "0000000000000000", "5c6958285833afae"},
        {"000102030405060708090a0b0c0d0e0f", "ffffffffffffffff", "79094f8740d40d54"},
        {"95a19342a80a3e57c10e8dd47193e712", "6c6f67206c696e65", "44a5afeb2fc02648"},
    };
    for (const auto& c : cases) {
        const Tea_key key = tea_key_from(bytes_of(c.key_hex));
        auto block = bytes_of(c.plain_hex);
        const std::span<std::uint8_t, tea_block_size> view(block.data(), tea_block_size);
        tea16_encipher(view, key);
        EXPECT_EQ(to_hex(block), c.cipher_hex) << c.plain_hex;
        tea16_decipher(view, key);
        EXPECT_EQ(to_hex(block), c.plain_hex);
    }
}

TEST(Tea16, KeyWordsAreLittleEndian) {
    const std::array<std::uint8_t, 32> stream_key = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                     0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b,
                                                     0x0c, 0x0d, 0x0e, 0x0f};
    EXPECT_EQ(tea_key_from(stream_key), (Tea_key{0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c}));
}

constexpr char fixed_private_pem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGEAgEAMBAGByqGSM49AgEGBSuBBAAKBG0wawIBAQQgmQ2CjJxMG9HvRaV3HWln\n"
    "3hWpA91/wBhYz80O4dRQxyihRANCAAR0MPQzU/j2jmX5cv5itidOqw9yKkEgfHp9\n"
    "MD9J0Pl76nFt3Cah0VbaZTo5Ospdr2S5m0lz+7Numjticw4e6f1i\n"
    "-----END PRIVATE KEY-----\n";
constexpr char fixed_public_hex[] =
    "7430f43353f8f68e65f972fe62b6274eab0f722a41207c7a7d303f49d0f97bea"
    "716ddc26a1d156da653a393aca5daf64b99b4973fbb36e9a3b62730e1ee9fd62";
constexpr char fixed_peer_hex[] =
    "4739b26f05eef4ed381c1e6ad2e66e4e179d7f28ce819c9f79f2194c369f5e21"
    "0f029443f31382e57ae1d9dcef6c1e4b40781908b476cc15a52d5c26dfc81a8f";

// The expected secret was computed with the openssl command-line tool.
TEST(Ec_key, SharedSecretMatchesKnownAnswer) {
    const auto own = Ec_key::from_private_pem(fixed_private_pem);
    const auto peer = Ec_key::from_public_bytes(public_key_from_hex(fixed_peer_hex).value());
    ASSERT_TRUE(own && peer);
    EXPECT_EQ(to_hex(own->public_bytes().value()), fixed_public_hex);
    const auto secret = own->derive_shared_secret(*peer);
    ASSERT_TRUE(secret);
    EXPECT_EQ(to_hex(*secret), "95a19342a80a3e57c10e8dd47193e7120fbcf03b0018b34bca56bfc008bbc409");
}

TEST(Ec_key, WriterAndReaderAgreeOnTheStreamKey) {
    const auto reader = Ec_key::generate();
    const auto writer = Ec_key::generate();
    ASSERT_TRUE(reader && writer);
    const auto reader_public = Ec_key::from_public_bytes(reader->public_bytes().value());
    const auto writer_public = Ec_key::from_public_bytes(writer->public_bytes().value());
    ASSERT_TRUE(reader_public && writer_public);
    EXPECT_EQ(writer->derive_shared_secret(*reader_public),
              reader->derive_shared_secret(*writer_public));

    const auto reloaded = Ec_key::from_private_pem(reader->private_pem());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->public_bytes(), reader->public_bytes());
}

TEST(Ec_key, RefusesWhatIsNotAKeyOfTheCurve) {
    auto off_curve = public_key_from_hex(fixed_peer_hex).value();
    off_curve[63] ^= 1;
    EXPECT_FALSE(Ec_key::from_public_bytes(off_curve));
    EXPECT_FALSE(Ec_key::from_public_bytes(Public_key_bytes{}));

    const char p256_pem[] =
        "-----BEGIN PRIVATE KEY-----\n"
        "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg0L568KQf8rNAj09r\n"
        "k+4aPXUZgXPweMprVYhN1roT0jyhRANCAARL6nKgDNEQ/HPd+7mbp1FTkoY5chUG\n"
        "CLEsLq/YgzZieXFa/zJVVWuapHObqCtEUA0wA+53RKscxcIxZex1hu78\n"
        "-----END PRIVATE KEY-----\n";
    EXPECT_FALSE(Ec_key::from_private_pem(p256_pem));
    EXPECT_FALSE(Ec_key::from_private_pem("not a key"));
}

TEST(Ec_key, PublicKeyTextIsExactly128HexDigits) {
    const auto key = public_key_from_hex(fixed_peer_hex);
    ASSERT_TRUE(key);
    EXPECT_EQ(to_hex(*key), fixed_peer_hex);
    std::string upper = fixed_peer_hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(public_key_from_hex(upper), key);
    EXPECT_FALSE(public_key_from_hex(std::string(fixed_peer_hex).substr(2)));
    EXPECT_FALSE(public_key_from_hex(std::string(fixed_peer_hex) + "00"));
    EXPECT_FALSE(public_key_from_hex(std::string(127, '0') + "g"));
}

}  // namespace
}  // namespace base
