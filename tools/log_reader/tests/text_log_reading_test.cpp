/*
 * Checks that logs written by base::TextFileSink with a public key read back through read_log,
 * read_log_file and follow_log_file with the matching Ec_key. TextLogReadingTest gives each test a
 * fresh folder and key. Its tests cover a closed log, the file an open writer leaves behind, cuts
 * at each byte of the last kilobyte, a piece that inflates too far, bad keys and files that are
 * not logs, and following a file that grows. TwoSegmentLogTest builds one large two-segment file
 * once per suite and keeps it in static pointers. Its tests read across both segments and check
 * that reading recovers after a damaged block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log_file_reader.h"
#include "log_test_support.h"
#include "logging/ec_key.h"
#include "logging/log_line.h"
#include "logging/text_file_sink.h"

namespace log_reader {
namespace {

using base::test::read_bytes;
using Kind = Log_problem::Kind;

// Keeps entry order, so a read can be compared with std::equal against the texts of a whole read.
std::vector<std::string> texts_of(const Read_result& result) {
    std::vector<std::string> texts;
    for (const auto& entry : result.entries)
        texts.push_back(entry.text);
    return texts;
}

// Only asks whether some problem has this kind; how many problems there are, and in what order, is
// ignored.
bool has_problem(const Read_result& result, Kind kind) {
    return std::any_of(result.problems.begin(), result.problems.end(),
                       [&](const Log_problem& problem) { return problem.kind == kind; });
}

// Lines of varied length, so the carry-over takes every size; `noise` characters that do not
// compress keep the pieces long.
std::string line_of(int index, std::size_t noise = 0) {
    // Seeded by the index, so line_of(i) yields the same text on every call, and tests regenerate
    // expected lines instead of storing them.
    std::mt19937 random(static_cast<unsigned>(index));
    // The random tail is index % 11 + noise letters long; for example, index 13 with noise 40
    // gives 2 + 40 = 42 letters.
    std::string text(static_cast<std::size_t>(index) % 11 + noise, ' ');
    for (char& c : text)
        c = static_cast<char>('a' + random() % 26);
    // Tests compare entries with substr(1), so the reader's entry text is this line without its
    // leading newline.
    return "\n[2024-05-06 07:08:09.123][1][NOTICE][text_log_reading_test.cpp(" +
           std::to_string(index) + ")]\t[test]line " + std::to_string(index) + " " + text;
}

class TextLogReadingTest : public testing::Test {
protected:
    base::test::Temp_folder folder_;
    std::string path_ = folder_.str() + "/lumora.test.log";
    base::Ec_key key_ = base::Ec_key::generate().value();
    base::Public_key_bytes public_key_ = key_.public_bytes().value();
};

// Three lines plus the "log created at" and "log shutdown at" entries make five, so line i sits at
// entry i + 1.
TEST_F(TextLogReadingTest, ReadsAClosedLogBack) {
    {
        base::TextFileSink sink(path_, true, public_key_);
        for (int i = 0; i < 3; ++i)
            sink.write(line_of(i));
        sink.close();
    }
    const Read_result result = read_log_file(path_, &key_);
    EXPECT_TRUE(result.problems.empty());
    ASSERT_EQ(result.entries.size(), 5u);
    EXPECT_TRUE(result.entries[0].text.starts_with("log created at: "));
    EXPECT_EQ(result.entries[1].text, line_of(0).substr(1));
    EXPECT_EQ(result.entries[3].text, line_of(2).substr(1));
    EXPECT_TRUE(result.entries[4].text.starts_with("log shutdown at: "));
}

// The sink is never closed, so no end record exists and every read must report ends_early without
// an error.
TEST_F(TextLogReadingTest, EveryLineWrittenBeforeTheWriterDiedReadsBack) {
    base::TextFileSink sink(path_, true, public_key_);
    for (int i = 0; i < 40; ++i) {
        sink.write(line_of(i));
        // The file as a killed process would leave it.
        const Read_result result = read_log(read_bytes(path_), &key_);
        EXPECT_FALSE(result.has_error()) << i;
        EXPECT_TRUE(result.ends_early());
        ASSERT_EQ(result.entries.size(), static_cast<std::size_t>(i) + 2) << i;
        EXPECT_EQ(result.entries.back().text, line_of(i).substr(1));
    }
}

TEST_F(TextLogReadingTest, ACutFileReadsUpToItsLastWholeLine) {
    // The file size after each piece: a piece is whole in a cut that keeps that many bytes.
    std::vector<std::uintmax_t> piece_ends;
    {
        base::TextFileSink sink(path_, true, public_key_);
        piece_ends.push_back(std::filesystem::file_size(path_));
        for (int i = 0; i < 60; ++i) {
            sink.write(line_of(i, 40));
            piece_ends.push_back(std::filesystem::file_size(path_));
        }
        sink.close();
    }
    const auto file = read_bytes(path_);
    // The shutdown entry's piece ends where the end record begins, so there are 62 ends: header,
    // 60 lines and shutdown.
    piece_ends.push_back(file.size() - base::log_end_size);
    const auto whole = texts_of(read_log(file, &key_));
    ASSERT_EQ(whole.size(), piece_ends.size());
    // Keeps the 1024-byte cut window clear of the header, so the division below never works on a
    // cut inside it.
    ASSERT_GT(file.size(), 2048u);

    // Tries every cut length in the last kilobyte, including the whole file.
    for (std::size_t cut = file.size() - 1024; cut <= file.size(); ++cut) {
        const Read_result result = read_log(std::span(file).first(cut), &key_);
        // Only whole 8-byte blocks after the header count; for example, with cut = header + 8 * k
        // + 5 this gives header + 8 * k.
        const std::size_t blocks_end =
            base::log_header_size + (cut - base::log_header_size) / 8 * 8;
        const auto expected = static_cast<std::size_t>(
            std::count_if(piece_ends.begin(), piece_ends.end(),
                          [&](std::uintmax_t end) { return end <= blocks_end; }));
        const auto texts = texts_of(result);
        ASSERT_EQ(texts.size(), expected) << "cut at " << cut;
        // Whatever a cut yields must be a prefix of the whole read, never different text.
        EXPECT_TRUE(std::equal(texts.begin(), texts.end(), whole.begin())) << cut;
        EXPECT_FALSE(result.has_error()) << cut;
        // Only the uncut file reaches its end record.
        EXPECT_EQ(result.ends_early(), cut < file.size()) << cut;
    }
}

// A few kilobytes of the file inflate to a line far beyond any the helper writes: the reader
// gives up on the segment instead of holding it all in memory.
TEST_F(TextLogReadingTest, APieceThatInflatesBeyondAnyLineIsDamage) {
    // 65 MiB, that is 68157440 bytes of 'x'.
    const std::size_t huge = std::size_t{65} << 20;
    {
        base::TextFileSink sink(path_, true, public_key_);
        sink.write(line_of(0));
        sink.write(line_of(1) + std::string(huge, 'x'));
        sink.close();
    }
    // The file stays under 1% of the inflated size, so the limit is hit by inflating and not by
    // reading a big file.
    ASSERT_LT(std::filesystem::file_size(path_), huge / 100);
    const Read_result result = read_log_file(path_, &key_);
    EXPECT_TRUE(has_problem(result, Kind::damaged));
    const auto texts = texts_of(result);
    EXPECT_NE(std::find(texts.begin(), texts.end(), line_of(0).substr(1)), texts.end());
    for (const auto& text : texts)
        EXPECT_LT(text.size(), huge);
}

TEST_F(TextLogReadingTest, WrongKeyMissingKeyAndNotALogAreTold) {
    {
        base::TextFileSink sink(path_, true, public_key_);
        sink.write(line_of(1));
        sink.close();
    }
    const base::Ec_key other = base::Ec_key::generate().value();
    const Read_result wrong = read_log_file(path_, &other);
    EXPECT_TRUE(has_problem(wrong, Kind::wrong_key));
    // A wrong key yields no entries at all, not garbage text.
    EXPECT_TRUE(wrong.entries.empty());

    // Without a key the reader reports needs_key instead of reading.
    EXPECT_TRUE(has_problem(read_log_file(path_, nullptr), Kind::needs_key));

    const std::string text_file = folder_.str() + "/notes.txt";
    std::ofstream(text_file) << std::string(400, 'n');
    // Plain text, an empty file and an absent path are all reported as not_a_log rather than
    // thrown.
    EXPECT_TRUE(has_problem(read_log_file(text_file, &key_), Kind::not_a_log));
    std::ofstream(folder_.str() + "/empty.log");
    EXPECT_TRUE(has_problem(read_log_file(folder_.str() + "/empty.log", &key_), Kind::not_a_log));
    EXPECT_TRUE(has_problem(read_log_file(folder_.str() + "/missing.log", &key_), Kind::not_a_log));
}

TEST_F(TextLogReadingTest, FollowsAGrowingLogUntilItIsClosed) {
    base::TextFileSink sink(path_, true, public_key_);
    sink.write(line_of(0));
    std::vector<std::string> texts;
    std::atomic<bool> done = false;
    // texts is filled by this thread and read only after join, which orders the writes before the
    // reads.
    std::thread follower([&] {
        follow_log_file(
            path_, &key_,
            {[&](Log_entry entry) { texts.push_back(entry.text); }, [](Log_problem) {}},
            [] { return true; }, std::chrono::milliseconds(10));
        // Set only once follow_log_file returns, which the test expects to happen after
        // sink.close().
        done = true;
    });
    for (int i = 1; i < 20; ++i) {
        sink.write(line_of(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sink.close();
    follower.join();
    EXPECT_TRUE(done);
    ASSERT_EQ(texts.size(), 22u);
    EXPECT_EQ(texts[20], line_of(19).substr(1));
}

// One file of two segments, made once: more than 10 MiB of compressed incompressible text.
class TwoSegmentLogTest : public testing::Test {
protected:
    // Runs once for the whole suite; the heavy file and its reference read are shared through the
    // static pointers.
    static void SetUpTestSuite() {
        folder_ = new base::test::Temp_folder();
        key_ = new base::Ec_key(base::Ec_key::generate().value());
        const std::string path = folder_->str() + "/big.log";
        base::TextFileSink sink(path, true, key_->public_bytes().value());
        std::mt19937 random(11);
        // Printable characters from '!' to '~', drawn at random so deflate cannot shrink the text
        // much.
        std::uniform_int_distribution<int> letter(33, 126);
        std::string message(2000, ' ');
        // Writes until the file passes 11 MiB, which the class comment says spans two segments.
        for (int i = 0; std::filesystem::file_size(path) < 11 * 1024 * 1024; ++i) {
            for (char& c : message)
                c = static_cast<char>(letter(random));
            // The record's line field is i, which ReadsEveryLineAcrossTheSegments checks against
            // the entry's position.
            base::Log_record record{3, "big.cpp", i, "", message};
            sink.write(base::format_log_line(record));
        }
        sink.close();
        file_ = new std::vector<std::uint8_t>(read_bytes(path));
        // The undamaged read that the other tests use as the reference.
        whole_ = new Read_result(read_log(*file_, key_));
    }
    // Deletes in reverse order of creation.
    static void TearDownTestSuite() {
        delete whole_;
        delete file_;
        delete key_;
        delete folder_;
    }

    // Tries every offset whose byte matches and where Log_header::parse accepts the bytes that
    // follow, so a random match in the data does not count.
    static std::vector<std::size_t> header_offsets() {
        std::vector<std::size_t> offsets;
        for (std::size_t at = 0; at + base::log_header_size <= file_->size(); ++at)
            if ((*file_)[at] == 0x86 && base::Log_header::parse(std::span(*file_).subspan(at)))
                offsets.push_back(at);
        return offsets;
    }

    static base::test::Temp_folder* folder_;
    static base::Ec_key* key_;
    static std::vector<std::uint8_t>* file_;
    static Read_result* whole_;
};

base::test::Temp_folder* TwoSegmentLogTest::folder_;
base::Ec_key* TwoSegmentLogTest::key_;
std::vector<std::uint8_t>* TwoSegmentLogTest::file_;
Read_result* TwoSegmentLogTest::whole_;

TEST_F(TwoSegmentLogTest, ReadsEveryLineAcrossTheSegments) {
    const auto headers = header_offsets();
    ASSERT_EQ(headers.size(), 2u);
    // The bytes just before the second header parse as an end record, so the first segment was
    // closed before the second began.
    EXPECT_TRUE(base::Log_end::parse(std::span(*file_).subspan(headers[1] - base::log_end_size)));
    EXPECT_TRUE(whole_->problems.empty());
    ASSERT_GT(whole_->entries.size(), 5000u);
    // Entries 1 to size - 2 are the written lines; entry 0 and the last one are the created and
    // shutdown entries.
    for (std::size_t i = 1; i + 1 < whole_->entries.size(); ++i)
        ASSERT_EQ(whole_->entries[i].header->line, static_cast<int>(i - 1));
    EXPECT_TRUE(whole_->entries.back().text.starts_with("log shutdown at: "));
}

TEST_F(TwoSegmentLogTest, ADamagedBlockIsReportedAndTheNextSegmentStillReads) {
    const std::size_t second_header = header_offsets().at(1);
    // Deflate data carries no checksum, so a few wrong bits can decode as other text; a
    // run of garbage cannot.
    const std::size_t damaged = 1024 * 1024 + 3;
    // A copy, so the shared file_ stays whole for the other tests.
    auto file = *file_;
    std::mt19937 random(5);
    for (std::size_t at = damaged; at < damaged + 4096; ++at)
        file[at] = static_cast<std::uint8_t>(random());
    const Read_result result = read_log(file, key_);

    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, Kind::damaged);
    const std::size_t first_data = base::log_header_size;
    // The problem may not lie before the start of the 8-byte block that holds the first damaged
    // byte.
    EXPECT_GE(result.problems[0].offset, first_data + (damaged - first_data) / 8 * 8);
    EXPECT_LT(result.problems[0].offset, second_header);
    // What is read is the lines before the damage and the whole second segment.
    const auto& all = whole_->entries;
    const auto& read = result.entries;
    std::size_t before = 0;
    // Counts the leading entries that match the whole read; these are the lines before the damage.
    while (before < read.size() && read[before].text == all[before].text)
        ++before;
    ASSERT_GT(before, 100u);
    ASSERT_LT(before, read.size());
    // The rest must equal the tail of the whole read, meaning the second segment read in full.
    const std::size_t after = read.size() - before;
    EXPECT_TRUE(std::equal(
        read.begin() + static_cast<long>(before), read.end(), all.end() - static_cast<long>(after),
        [](const Log_entry& a, const Log_entry& b) { return a.text == b.text; }));
    EXPECT_GT(after, 100u);
}

}  // namespace
}  // namespace log_reader
