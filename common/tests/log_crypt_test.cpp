#include "logging/log_crypt.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "logging/ec_key.h"

namespace base::log_crypt {
namespace {

class LogCryptTest : public testing::Test {
protected:
    Ec_key reader_ = Ec_key::generate().value();
    Public_key_bytes reader_public_ = reader_.public_bytes().value();

    Tea_key stream_key(const LogCrypt& crypt) const {
        const auto writer = Ec_key::from_public_bytes(crypt.header().writer_public_key).value();
        return tea_key_from(reader_.derive_shared_secret(writer).value());
    }

    static std::string decipher(std::vector<std::uint8_t> bytes, const Tea_key& key) {
        EXPECT_EQ(bytes.size() % tea_block_size, 0u);
        for (std::size_t at = 0; at + tea_block_size <= bytes.size(); at += tea_block_size)
            tea16_decipher(
                std::span<std::uint8_t, tea_block_size>(bytes.data() + at, tea_block_size), key);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(LogCryptTest, HeaderDescribesTheStream) {
    const LogCrypt crypt(true, true, 2, reader_public_);
    ASSERT_TRUE(crypt.ready());
    const Log_header& header = crypt.header();
    EXPECT_TRUE(header.encrypt);
    EXPECT_TRUE(header.compress);
    EXPECT_EQ(header.version, 101u);
    EXPECT_EQ(header.key_index, 2u);
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    EXPECT_NEAR(static_cast<double>(header.created), static_cast<double>(now), 5.0);
    EXPECT_NE(header.writer_public_key, Public_key_bytes{});
    EXPECT_EQ(crypt.end_record().created, header.created);

    const auto bytes = header.to_bytes();
    EXPECT_EQ(Log_header::parse(bytes)->writer_public_key, header.writer_public_key);
    const std::vector<std::uint8_t> front(bytes.begin(), bytes.begin() + 4);
    EXPECT_EQ(front, (std::vector<std::uint8_t>{0x86, 0x96, 1, 1}));
    EXPECT_EQ(bytes[148], 0xA6);
    EXPECT_EQ(bytes[149], 0xB6);
}

TEST_F(LogCryptTest, CarriesTheBytesThatDoNotFillABlockIntoTheNextPiece) {
    LogCrypt crypt(true, false, 0, reader_public_);
    ASSERT_TRUE(crypt.ready());
    const Tea_key key = stream_key(crypt);

    std::vector<std::uint8_t> out;
    crypt.process("abcdefghijklm", false, out);  // 13 bytes: one block, 5 carried over
    EXPECT_EQ(decipher(out, key), "abcdefgh");

    std::vector<std::uint8_t> provisional;
    crypt.append_padded_carry(provisional);
    EXPECT_EQ(decipher(provisional, key), std::string("ijklm\0\0\0", 8));

    out.clear();
    crypt.process("nop", false, out);  // the carry-over goes first
    EXPECT_EQ(decipher(out, key), "ijklmnop");
    provisional.clear();
    crypt.append_padded_carry(provisional);
    EXPECT_TRUE(provisional.empty());

    out.clear();
    crypt.process("qr", true, out);  // the final piece is padded with zeros
    EXPECT_EQ(decipher(out, key), std::string("qr\0\0\0\0\0\0", 8));
}

TEST_F(LogCryptTest, WithoutEncryptionTheTextPassesAsItIs) {
    LogCrypt crypt(false, false, 0, reader_public_);
    ASSERT_TRUE(crypt.ready());
    EXPECT_EQ(crypt.header().writer_public_key, Public_key_bytes{});
    std::vector<std::uint8_t> out;
    crypt.process("abc", false, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
}

TEST_F(LogCryptTest, AFailedKeyExchangeProducesNothing) {
    LogCrypt crypt(true, true, 0, Public_key_bytes{});
    EXPECT_FALSE(crypt.ready());
    std::vector<std::uint8_t> out;
    crypt.process("line", true, out);
    crypt.append_padded_carry(out);
    EXPECT_TRUE(out.empty());
}

std::string random_text(std::mt19937& random, std::size_t size) {
    std::uniform_int_distribution<int> letter(33, 126);
    std::string text(size, ' ');
    for (char& c : text)
        c = static_cast<char>(letter(random));
    return text;
}

std::string inflate_all(const std::vector<std::uint8_t>& deflated) {
    z_stream stream{};
    inflateInit(&stream);
    std::string text(deflated.size() * 2 + 64, '\0');
    stream.next_in = const_cast<Bytef*>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = static_cast<uInt>(text.size());
    inflate(&stream, Z_SYNC_FLUSH);
    text.resize(stream.total_out);
    inflateEnd(&stream);
    return text;
}

TEST_F(LogCryptTest, StartsANewSegmentAfterTenMegabytesOfCompressedOutput) {
    LogCrypt crypt(true, true, 0, reader_public_);
    ASSERT_TRUE(crypt.ready());
    std::mt19937 random(7);
    std::vector<std::uint8_t> out;
    std::size_t total = 0;
    // Incompressible text reaches the limit quickly.
    for (int piece = 0; piece < 400; ++piece) {
        out.clear();
        crypt.process(random_text(random, 65536), false, out);
        total += out.size();
        if (Log_header::parse(std::span(out).last(std::min(out.size(), log_header_size))))
            break;
    }
    ASSERT_GT(total, segment_limit);
    ASSERT_LT(total, segment_limit + 200000);
    // The piece that passed the limit ends its data with a whole block, then the end record
    // and the same header again.
    const auto end = crypt.end_record().to_bytes();
    const auto header = crypt.header().to_bytes();
    const std::size_t data_size = out.size() - end.size() - header.size();
    EXPECT_EQ(data_size % tea_block_size, 0u);
    EXPECT_TRUE(std::equal(end.begin(), end.end(), out.begin() + static_cast<long>(data_size)));
    EXPECT_TRUE(
        std::equal(header.begin(), header.end(), out.end() - static_cast<long>(header.size())));

    // The next segment is a deflate stream of its own.
    const std::string next = random_text(random, 1000);
    std::vector<std::uint8_t> next_out;
    crypt.process(next, true, next_out);
    std::string plain = decipher(next_out, stream_key(crypt));
    EXPECT_EQ(inflate_all(std::vector<std::uint8_t>(plain.begin(), plain.end())), next);
}

}  // namespace
}  // namespace base::log_crypt
