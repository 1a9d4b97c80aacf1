/*
 * Writes lines into a Memory_log enciphered for a fresh key and reads them back with
 * read_log_file, from the ring file and from a DumpToFile copy. It checks that the newest lines
 * come in order, for a ring that has wrapped and one that has not, and that an empty ring and a
 * wrong key give no entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_file_reader.h"
#include "log_test_support.h"
#include "logging/ec_key.h"
#include "logging/log_line.h"
#include "logging/memory_log.h"

namespace log_reader {
namespace {

class MemoryLogReadingTest : public testing::Test {
protected:
    base::test::Temp_folder folder_;
    std::string path_ = folder_.str() + "/lumora.velk_helper.log";
    base::Ec_key key_ = base::Ec_key::generate().value();
    base::Public_key_bytes public_key_ = key_.public_bytes().value();
    std::vector<std::string> written_;

    void write_lines(base::Memory_log& log, int count) {
        for (int i = 0; i < count; ++i) {
            // Line numbers come from written_.size(), so every record differs, and i % 13 varies
            // the message length by 0 to 12 characters.
            base::Log_record record{1, "ring.cpp", static_cast<int>(written_.size()), "",
                                    "[test]line " + std::string(i % 13, '~')};
            written_.push_back(base::format_log_line(record));
            log.write(written_.back());
        }
    }

    // The lines read are the newest ones written, in order. The newest comes whole with the
    // carry-over written behind it; in a ring that has wrapped, the rest of an overwritten
    // line may follow it.
    void expect_newest_lines(const Read_result& result, std::size_t at_least, bool wrapped_ring) {
        EXPECT_FALSE(result.has_error());
        const auto& entries = result.entries;
        ASSERT_GE(entries.size(), at_least);
        // Index in written_ of the oldest line read back.
        const std::size_t first = written_.size() - entries.size();
        for (std::size_t i = 0; i + 1 < entries.size(); ++i)
            ASSERT_EQ(entries[i].text, written_[first + i].substr(1)) << i;
        if (wrapped_ring)
            EXPECT_TRUE(entries.back().text.starts_with(written_.back().substr(1)));
        else
            EXPECT_EQ(entries.back().text, written_.back().substr(1));
    }
};

TEST_F(MemoryLogReadingTest, ReadsTheRingAndItsCopy) {
    base::Memory_log log(path_, true, public_key_);
    write_lines(log, 100);
    expect_newest_lines(read_log_file(path_, &key_), 100, false);
    const std::string dump = folder_.str() + "/dump.log";
    ASSERT_TRUE(log.DumpToFile(dump));
    expect_newest_lines(read_log_file(dump, &key_), 100, false);
}

TEST_F(MemoryLogReadingTest, AWrappedRingReadsOldestFirst) {
    base::Memory_log log(path_, true, public_key_);
    const std::size_t line_size = 80;
    // About one and a half rings' worth of 80-byte lines, so the ring wraps.
    const int count = static_cast<int>(base::Memory_log::ring_size / line_size * 3 / 2);
    write_lines(log, count);
    // About two thirds of what was written is still in the ring.
    const std::size_t kept = base::Memory_log::ring_size / (line_size + 6);
    expect_newest_lines(read_log_file(path_, &key_), kept, true);
    const std::string dump = folder_.str() + "/dump.log";
    ASSERT_TRUE(log.DumpToFile(dump));
    // The copy ends exactly with the newest line, with no trailing remnant.
    expect_newest_lines(read_log_file(dump, &key_), kept, false);
}

// An empty ring and its copy give no error and no entries.
TEST_F(MemoryLogReadingTest, ARingWithoutLinesReadsEmpty) {
    base::Memory_log log(path_, true, public_key_);
    const std::string dump = folder_.str() + "/dump.log";
    ASSERT_TRUE(log.DumpToFile(dump));
    for (const std::string& file : {path_, dump}) {
        const Read_result result = read_log_file(file, &key_);
        EXPECT_FALSE(result.has_error()) << file;
        EXPECT_TRUE(result.entries.empty()) << file;
    }
}

// A different key gives no entries and exactly one problem, of kind wrong_key.
TEST_F(MemoryLogReadingTest, AnotherKeyReadsNothing) {
    base::Memory_log log(path_, true, public_key_);
    write_lines(log, 10);
    const base::Ec_key other = base::Ec_key::generate().value();
    const Read_result result = read_log_file(path_, &other);
    EXPECT_TRUE(result.entries.empty());
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, Log_problem::Kind::wrong_key);
}

}  // namespace
}  // namespace log_reader
