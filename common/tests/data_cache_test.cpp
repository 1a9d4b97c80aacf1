/*
 * Tests the local data cache, which enciphers a blob into a frame and stores it in one file per
 * type with a 20-byte header. As read here, the header holds the type at offset 0, the write time
 * in minutes since 1601 at 4, the validity in minutes at 12 and the frame length at 16, followed
 * by the frame. Reading refuses stale, damaged or mismatched files unless age alone is ignored.
 * The fixture sets the default key and a fresh temporary folder before each test. Its helpers then
 * patch header fields in the file to simulate age, extreme stored times and damage.
 */
#include "cache/data_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "cache/cache_cipher.h"
#include "log_test_support.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Turns each pair of hex digits into one byte; a trailing odd digit is ignored.
std::string hex_bytes(std::string_view hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
    return bytes;
}

// Dereferenced because the default key is expected to be a valid 16-byte key.
const base::Tea_key default_key = *cache_key_from(default_local_cache_key);

TEST(Cache_cipher, DeciphersWhatAnIndependentImplementationEnciphered) {
    // "velk cache" in a frame whose random bytes were A0 A1 ..., enciphered by a separate
    // implementation of the big-endian TEA-16 chaining with the default key.
    const std::string cipher = hex_bytes("41c9baba3e6714227601555a11c56a84c596a26d8d559b94");
    EXPECT_EQ(decipher_cache_blob(cipher, default_key), "velk cache");
}

TEST(Cache_cipher, RoundTripsEveryPaddingInFramesOfWholeBlocks) {
    for (std::size_t size = 0; size <= 24; ++size) {
        const std::string data(size, static_cast<char>('a' + size));
        const auto cipher = encipher_cache_blob(data, default_key);
        ASSERT_TRUE(cipher);
        // The frame is the data plus 10 bytes, rounded up to a multiple of 8. With 5 bytes that is
        // 15 plus 1 padding byte, 16 in all; with 0 bytes it is 10 plus 6, also 16.
        const std::size_t pad = (8 - (size + 10) % 8) % 8;
        EXPECT_EQ(cipher->size(), size + 10 + pad) << size;
        EXPECT_EQ(decipher_cache_blob(*cipher, default_key), data) << size;
    }
    // The random head makes every enciphering of the same data different.
    EXPECT_NE(encipher_cache_blob("same", default_key), encipher_cache_blob("same", default_key));
}

TEST(Cache_cipher, RefusesBadLengthsTamperingAndAnotherKey) {
    const std::string cipher = *encipher_cache_blob("some cached data", default_key);
    // Lengths 12 and 17 are not whole blocks, while 0 and 8 are below the 16 bytes even an empty
    // blob takes.
    for (const std::size_t length : {0, 8, 12, 17})
        EXPECT_FALSE(decipher_cache_blob(std::string(length, 'x'), default_key)) << length;
    std::string tampered = cipher;
    // A single flipped bit in a valid frame must be detected, not deciphered into altered data.
    tampered[tampered.size() - 3] ^= 0x01;
    EXPECT_FALSE(decipher_cache_blob(tampered, default_key));
    EXPECT_FALSE(decipher_cache_blob(cipher, *cache_key_from("0123456789abcdef")));
    // A key is taken only from exactly 16 bytes, so fifteen bytes give no key.
    EXPECT_FALSE(cache_key_from("fifteen bytes!!"));
}

class Data_cache : public testing::Test {
protected:
    // The key and folder setters are free functions whose settings outlast a test, as
    // TheKeySettingDecidesWhoCanRead shows, so each test resets both.
    void SetUp() override {
        SetLocalCacheKey(default_local_cache_key);
        SetLocalCacheDir(folder_.path().u16string());
    }

    fs::path file_of(int type) const {
        return folder_.path() / ("cache_data_" + std::to_string(type) + ".dat");
    }

    Bytes file_bytes(int type) const { return base::test::read_bytes(file_of(type)); }

    void write_file_bytes(int type, const Bytes& bytes) const {
        std::ofstream(file_of(type), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    template <typename Integer>
    static Integer field(const Bytes& bytes, std::size_t offset) {
        Integer value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }

    template <typename Integer>
    void set_field(int type, std::size_t offset, Integer value) const {
        // Reads the whole file, patches the field and writes the file back, so other bytes stay as
        // they were.
        Bytes bytes = file_bytes(type);
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        write_file_bytes(type, bytes);
    }

    // Moves the stored write time by the given minutes.
    void shift_write_time(int type, std::int64_t minutes) const {
        // A negative shift moves the write time into the past and so makes the blob older.
        set_field<std::int64_t>(type, 4, field<std::int64_t>(file_bytes(type), 4) + minutes);
    }

    static bool read(std::uint32_t type, std::string& data, bool ignore_age = false) {
        return GetLocalCacheData(type, data, ignore_age);
    }

    base::test::Temp_folder folder_;
};

TEST_F(Data_cache, WritesTheHeaderAndReadsTheBlobBack) {
    ASSERT_TRUE(CacheDataToLocal(1, 60, "hello"));
    const Bytes bytes = file_bytes(1);
    // A 20-byte header plus the 16-byte frame that the 5 bytes of "hello" take.
    ASSERT_EQ(bytes.size(), 20u + 16u);
    EXPECT_EQ(field<std::uint32_t>(bytes, 0), 1u);
    EXPECT_EQ(field<std::int32_t>(bytes, 12), 60);
    EXPECT_EQ(field<std::uint32_t>(bytes, 16), 16u);
    // Local time as a file time in minutes: within a day's time zones of the UTC clock.
    const auto utc_minutes = std::chrono::duration_cast<std::chrono::minutes>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count() +
                             11644473600 / 60;
    // 15 hours of slack covers any time zone offset between local and UTC minutes.
    EXPECT_LE(std::abs(field<std::int64_t>(bytes, 4) - utc_minutes), 15 * 60);

    std::string data;
    ASSERT_TRUE(read(1, data));
    EXPECT_EQ(data, "hello");
}

TEST_F(Data_cache, ABlobOutlivesItsValidityUnlessAgeIsIgnored) {
    ASSERT_TRUE(CacheDataToLocal(2, 60, "fresh"));
    std::string data;
    // With 60 minutes of validity, 59 minutes old still reads. Two more minutes make it 61 and
    // stale, though ignore_age still reads it.
    shift_write_time(2, -59);
    EXPECT_TRUE(read(2, data));
    shift_write_time(2, -2);
    EXPECT_FALSE(read(2, data));
    EXPECT_TRUE(read(2, data, true));
    EXPECT_EQ(data, "fresh");
    // A clock that went backwards makes the age negative: still valid.
    shift_write_time(2, 24 * 60);
    EXPECT_TRUE(read(2, data));
}

// The stored times come from the file: the age must be told right at every extreme,
// without overflow (the sanitizer build aborts on one).
TEST_F(Data_cache, StoredTimesAtTheExtremesAreJudgedWithoutOverflow) {
    constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
    const std::int64_t ten_years = std::int64_t{10} * 366 * 24 * 60;
    ASSERT_TRUE(CacheDataToLocal(1, 60, "payload"));
    const std::int64_t now = field<std::int64_t>(file_bytes(1), 4);
    const struct {
        const char* name;
        std::int64_t write_minutes;
        std::int32_t valid_minutes;
        bool valid;
    } cases[] = {
        {"written at the start of time", int64_min, int32_max, false},
        {"just after the start of time", int64_min + 1, int32_max, false},
        {"written in 1601", 0, 60, false},
        {"written before 1601", -1, 60, false},
        {"at the end of time", int64_max, int32_min, true},
        {"ten years ahead", now + ten_years, 0, true},
        {"ten years ago, valid for longer", now - ten_years, int32_max, true},
        {"now, valid for no time", now - 1, int32_min, false},
        {"now, valid for ever", now, int32_max, true},
    };
    for (const auto& c : cases) {
        set_field<std::int64_t>(1, 4, c.write_minutes);
        set_field<std::int32_t>(1, 12, c.valid_minutes);
        std::string data;
        EXPECT_EQ(read(1, data), c.valid) << c.name;
        EXPECT_TRUE(read(1, data, true)) << c.name;
        EXPECT_EQ(data, "payload") << c.name;
    }
}

TEST_F(Data_cache, RefusesOtherTypesAndAFileOfAnotherType) {
    // Only types 1 and 2 are accepted; refused types create no file, so the folder stays empty.
    for (const std::uint32_t type : {0u, 3u}) {
        std::string data;
        EXPECT_FALSE(CacheDataToLocal(type, 60, "x")) << type;
        EXPECT_FALSE(read(type, data)) << type;
    }
    EXPECT_TRUE(fs::is_empty(folder_.path()));

    ASSERT_TRUE(CacheDataToLocal(2, 60, "second"));
    // The copied header still says type 2, so reading it as type 1 fails even with age ignored,
    // and `data` is left as it was.
    fs::copy_file(file_of(2), file_of(1));
    std::string data = "untouched";
    EXPECT_FALSE(read(1, data));
    EXPECT_EQ(data, "untouched");
    EXPECT_FALSE(read(1, data, true));
}

TEST_F(Data_cache, AnEmptyBlobIsOneSixteenByteFrame) {
    ASSERT_TRUE(CacheDataToLocal(1, 5, ""));
    EXPECT_EQ(file_bytes(1).size(), 20u + 16u);
    std::string data = "stale";
    ASSERT_TRUE(read(1, data));
    EXPECT_EQ(data, "");
}

TEST_F(Data_cache, AShortBlobOverALongOneLeavesNothingBehind) {
    ASSERT_TRUE(CacheDataToLocal(1, 60, std::string(1000, 'L')));
    ASSERT_TRUE(CacheDataToLocal(1, 60, "short"));
    const Bytes bytes = file_bytes(1);
    // The file is cut to the new frame, so no bytes of the 1000-byte blob remain after the header.
    EXPECT_EQ(bytes.size(), 20u + field<std::uint32_t>(bytes, 16));
    EXPECT_EQ(bytes.size(), 20u + 16u);
    std::string data;
    ASSERT_TRUE(read(1, data));
    EXPECT_EQ(data, "short");
}

TEST_F(Data_cache, DamagedOrHostileFilesAreRefused) {
    std::string data;
    EXPECT_FALSE(read(1, data)) << "no file";

    ASSERT_TRUE(CacheDataToLocal(1, 60, "genuine content"));
    const Bytes genuine = file_bytes(1);
    ASSERT_TRUE(read(1, data));

    Bytes tampered = genuine;
    tampered.back() ^= 0x80;
    write_file_bytes(1, tampered);
    EXPECT_FALSE(read(1, data));

    // 19 bytes, one short of the header.
    write_file_bytes(1, Bytes(genuine.begin(), genuine.begin() + 19));
    EXPECT_FALSE(read(1, data)) << "short header";

    write_file_bytes(1, Bytes(genuine.begin(), genuine.end() - 1));
    EXPECT_FALSE(read(1, data)) << "data cut short";

    // Each patched length, all of them too short, not whole blocks or beyond the file, is refused
    // on its own.
    for (const std::uint32_t length : {0xFFFFFFFFu, 0u, 8u, 12u}) {
        write_file_bytes(1, genuine);
        set_field<std::uint32_t>(1, 16, length);
        EXPECT_FALSE(read(1, data)) << length;
    }
    // Failed reads leave `data` as the last good read set it.
    EXPECT_EQ(data, "genuine content");
}

TEST_F(Data_cache, TheKeySettingDecidesWhoCanRead) {
    // The short key is refused and the default key stays in force for the first write.
    EXPECT_FALSE(SetLocalCacheKey("too short"));
    ASSERT_TRUE(CacheDataToLocal(1, 60, "written with the default key"));
    ASSERT_TRUE(SetLocalCacheKey("{0F0E0D0C-0B0A-0908-0706-050403020100}"));
    std::string data;
    EXPECT_FALSE(read(1, data));
    // Type 1, written with the default key, no longer reads; a blob written under the new key
    // does.
    ASSERT_TRUE(CacheDataToLocal(2, 60, "written with the configured key"));
    ASSERT_TRUE(read(2, data));
    EXPECT_EQ(data, "written with the configured key");
}

mode_t mode_of(const fs::path& path) {
    struct stat status {};
    // Only the permission bits; 0 when stat fails.
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(Data_cache, BlobsArePrivateToTheUserInAPrivateFolder) {
    // Under umask 022, a new folder would be 0755 and a new file 0644. The cache must still end
    // with 0700 and 0600, and must also tighten the existing 0644 file.
    const mode_t old_umask = ::umask(022);
    ::chmod(folder_.path().c_str(), 0755);
    write_file_bytes(2, {1, 2, 3});
    ::chmod(file_of(2).c_str(), 0644);  // left by an earlier run, readable by all
    SetLocalCacheDir(folder_.path().u16string());
    EXPECT_TRUE(CacheDataToLocal(1, 60, "the user's"));
    EXPECT_TRUE(CacheDataToLocal(2, 60, "the user's"));
    ::umask(old_umask);
    EXPECT_EQ(mode_of(folder_.path()), 0700u);
    EXPECT_EQ(mode_of(file_of(1)), 0600u);
    EXPECT_EQ(mode_of(file_of(2)), 0600u);
}

TEST_F(Data_cache, AFileThatCannotBeOpenedIsAFailure) {
    // The folder does not exist and is not created, so both writing and reading fail.
    SetLocalCacheDir((folder_.path() / "missing").u16string());
    std::string data;
    EXPECT_FALSE(CacheDataToLocal(1, 60, "x"));
    EXPECT_FALSE(read(1, data));
}

}  // namespace
}  // namespace omra_zast::common
