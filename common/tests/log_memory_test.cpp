#include <gtest/gtest.h>

#include <string>

#include "log_test_support.h"
#include "logging/memory_log.h"

namespace base {
namespace {

using test::read_bytes;

constexpr std::size_t ring_start = log_header_size;

class MemoryLogTest : public testing::Test {
protected:
    test::Temp_folder folder_;
    std::string path_ = folder_.str() + "/lumora.velk_helper.log";
    Public_key_bytes unused_key_{};

    static std::string record(char letter, std::size_t size) { return std::string(size, letter); }
    static std::string text(const std::vector<std::uint8_t>& bytes,
                            std::size_t from,
                            std::size_t size) {
        return std::string(bytes.begin() + static_cast<long>(from),
                           bytes.begin() + static_cast<long>(from + size));
    }
};

TEST_F(MemoryLogTest, FileHasExactSizeWithHeaderAndEndRecord) {
    // An older file of another size is taken over at the right size.
    test::write_file(path_, 10);
    Memory_log log(path_, false, unused_key_);
    const auto bytes = read_bytes(path_);
    ASSERT_EQ(bytes.size(), 3145890u);
    const auto header = Log_header::parse(bytes);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->encrypt);
    EXPECT_FALSE(header->compress);
    const auto end = Log_end::parse(std::span(bytes).last(log_end_size));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->created, header->created);
}

TEST_F(MemoryLogTest, WrapFillsTheRestWithSpacesAndDumpWritesTheOlderPartFirst) {
    Memory_log log(path_, false, unused_key_);
    const std::size_t size = 1000;
    const std::size_t fitting = Memory_log::ring_size / size;  // 3145 records, 728 bytes left
    for (std::size_t i = 0; i < fitting; ++i)
        log.write(record(static_cast<char>('A' + i % 26), size));
    log.write(record('#', size));  // does not fit before the end of the ring
    log.write(record('@', size));

    const auto ring = read_bytes(path_);
    const std::size_t left = Memory_log::ring_size - fitting * size;
    EXPECT_EQ(text(ring, ring_start, size), record('#', size));
    EXPECT_EQ(text(ring, ring_start + size, size), record('@', size));
    EXPECT_EQ(text(ring, ring_start + 2 * size, size), record('C', size));
    EXPECT_EQ(text(ring, ring_start + fitting * size, left), std::string(left, ' '));

    const std::string dump_path = folder_.str() + "/dump.log";
    test::write_file(dump_path, 4000000);  // a longer file there is replaced
    ASSERT_TRUE(log.DumpToFile(dump_path));
    const auto dump = read_bytes(dump_path);
    ASSERT_EQ(dump.size(), 3145890u);
    EXPECT_TRUE(Log_header::parse(dump));
    const std::size_t older = Memory_log::ring_size - 2 * size;
    EXPECT_EQ(text(dump, ring_start, size), record('C', size));
    EXPECT_EQ(text(dump, ring_start + older - left, left), std::string(left, ' '));
    EXPECT_EQ(text(dump, ring_start + older, size), record('#', size));
    EXPECT_EQ(text(dump, ring_start + older + size, size), record('@', size));
    EXPECT_TRUE(Log_end::parse(std::span(dump).last(log_end_size)));
}

TEST_F(MemoryLogTest, DumpOfAnUnwrappedRingHoldsWhatWasWritten) {
    Memory_log log(path_, false, unused_key_);
    log.write("first");
    log.write("");                                       // nothing to keep
    log.write(std::string(Memory_log::ring_size, 'x'));  // as large as the ring: dropped
    log.write("second");
    const std::string dump_path = folder_.str() + "/dump.log";
    ASSERT_TRUE(log.DumpToFile(dump_path));
    const auto dump = read_bytes(dump_path);
    ASSERT_EQ(dump.size(), log_header_size + 11 + log_end_size);
    EXPECT_EQ(text(dump, ring_start, 11), "firstsecond");
}

TEST_F(MemoryLogTest, DumpToAPlaceThatCannotBeWrittenFails) {
    Memory_log log(path_, false, unused_key_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log.DumpToFile(folder_.str() + "/missing/dump.log"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("DumpToFile Error: "), std::string::npos);
}

TEST_F(MemoryLogTest, FlushStampsTheLastWriteTime) {
    Memory_log log(path_, false, unused_key_);
    test::set_age_hours(path_, 48);
    testing::internal::CaptureStderr();
    log.flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const auto age =
        std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(path_);
    EXPECT_LT(age, std::chrono::minutes(1));
}

TEST_F(MemoryLogTest, WithoutItsFileNothingIsWrittenAndFlushSaysSo) {
    std::filesystem::create_directory(path_);  // a folder where the file should be
    Memory_log log(path_, false, unused_key_);
    log.write("line");
    EXPECT_FALSE(log.DumpToFile(folder_.str() + "/dump.log"));
    testing::internal::CaptureStderr();
    log.flush();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Flush File Error: "), std::string::npos);
}

}  // namespace
}  // namespace base
