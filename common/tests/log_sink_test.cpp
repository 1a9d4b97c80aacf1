/*
 * Checks the text log sink end to end by writing through it and then reading the file back as raw
 * bytes. A plain file holds a parsed header, the text lines and an end record whose creation time
 * matches the header's. A path the sink cannot open falls back to its file name in the current
 * folder. When neither place opens, the sink keeps accepting calls without a file. Each test runs
 * inside a scratch folder made the current directory, so the fallback file lands there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "log_test_support.h"
#include "logging/text_file_sink.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class TextFileSinkTest : public testing::Test {
protected:
    // The old directory is saved first so that TearDown can restore it. That restore happens
    // before folder_ is destroyed, so the scratch folder is never the current directory when it is
    // removed.
    void SetUp() override {
        previous_directory_ = fs::current_path();
        fs::current_path(folder_.path());
    }
    void TearDown() override { fs::current_path(previous_directory_); }

    test::Temp_folder folder_;
    fs::path previous_directory_;
    // Passed wherever encryption is off, where the sink is given a key it does not need.
    Public_key_bytes unused_key_{};
};

TEST_F(TextFileSinkTest, PlainFileHoldsHeaderOpeningLinesShutdownAndEndRecord) {
    const std::string path = folder_.str() + "/plain.log";
    {
        TextFileSink sink(path, false, unused_key_);
        EXPECT_EQ(sink.path(), path);
        sink.write("\n[line one]");
        sink.write("\n[line two]");
        sink.close();
        // Dropped: the expected text below ends at the shutdown line.
        sink.write("\n[after close]");
    }
    const auto bytes = test::read_bytes(path);
    // Guarantees the header and end-record views below stay within the bytes.
    ASSERT_GT(bytes.size(), log_header_size + log_end_size);
    const auto header = Log_header::parse(bytes);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->encrypt);
    const auto end = Log_end::parse(std::span(bytes).last(log_end_size));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->created, header->created);
    // Only the bytes between the header and the end record are text.
    const std::string text(bytes.begin() + log_header_size, bytes.end() - log_end_size);
    // A timestamp with a four-digit year, two-digit fields and a three-digit millisecond fraction.
    const std::string time = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}";
    EXPECT_TRUE(std::regex_match(
        text, std::regex("\xEF\xBB\xBFlog created at: " + time +
                         "\nLOG format: \\[YYYY-MM-DD hh:mm:ss\\.xxx\\]\\[tid\\]\\[LEVEL\\]\\["
                         "FILE\\(LINE\\)\\]FUNCTION\tmessage\n\\[line one\\]\n\\[line two\\]\n"
                         "log shutdown at: " +
                         time)))
        << text;
}

TEST_F(TextFileSinkTest, FallsBackToTheCurrentFolder) {
    testing::internal::CaptureStderr();
    // The missing subfolder makes the first open fail.
    TextFileSink sink(folder_.str() + "/missing/velk.log", false, unused_key_);
    const std::string output = testing::internal::GetCapturedStderr();
    // The fallback keeps only the file name, under the current folder that SetUp set.
    EXPECT_EQ(sink.path(), "./velk.log");
    EXPECT_TRUE(fs::exists(folder_.path() / "velk.log"));
    EXPECT_NE(output.find("FILE ERROR: could not open log file:[" + folder_.str() +
                          "/missing/velk.log]\n\t\t std::ios_base state = "),
              std::string::npos);
    EXPECT_NE(
        output.find("Cannot write log file to location [" + folder_.str() + "/missing/velk.log]"),
        std::string::npos);
}

TEST_F(TextFileSinkTest, RunsWithoutAFileWhenNeitherPlaceOpens) {
    // A folder with the fallback's name makes the fallback open fail as well.
    fs::create_directory(folder_.path() / "velk.log");  // blocks the fallback
    testing::internal::CaptureStderr();
    TextFileSink sink(folder_.str() + "/missing/velk.log", false, unused_key_);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("cannot open log file at startup [./velk.log]"),
        std::string::npos);
    sink.write("\n[dropped]");
    sink.flush();
    sink.close();
    // The sink never creates the folder its first path asked for.
    EXPECT_FALSE(fs::exists(folder_.path() / "missing"));
}

TEST_F(TextFileSinkTest, AFailedKeyExchangeLeavesTheFileEmpty) {
    const std::string path = folder_.str() + "/empty.log";
    // Encryption is on here.
    TextFileSink sink(path, true, Public_key_bytes{});
    sink.write("\n[line]");
    sink.close();
    EXPECT_TRUE(fs::exists(path));
    // The file exists, yet nothing was written to it, not even the header.
    EXPECT_EQ(fs::file_size(path), 0u);
}

}  // namespace
}  // namespace base
