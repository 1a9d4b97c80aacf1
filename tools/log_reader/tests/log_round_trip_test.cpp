// Lines written through the logging statements come back from the files with the reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_file_reader.h"
#include "log_test_support.h"
#include "logging/ec_key.h"
#include "logging/log.h"
#include "platform/thread.h"

namespace log_reader {
namespace {

namespace fs = std::filesystem;

using base::test::utf16;

// Each test runs in a temporary folder holding a brask.cfg that names the fixture's public key as
// peer_key0, then starts the logger there. TearDown stops the logger and restores the working
// directory.
class LogRoundTripTest : public testing::Test {
protected:
    void SetUp() override {
        previous_directory_ = fs::current_path();
        fs::current_path(folder_.path());
        std::ofstream("brask.cfg") << "[log]\npeer_key0=" << base::to_hex(public_key_) << "\n";
        ASSERT_TRUE(base::logger().init(base::test::helper_log_options(folder_.path() / "log")));
        // The path of the text log the logger opened.
        text_log_ = base::test::utf8(base::current_log_file());
    }
    void TearDown() override {
        base::logger().stop();
        fs::current_path(previous_directory_);
    }

    // The messages this thread wrote; other threads (the retention worker) may log too.
    static std::vector<std::string> own_messages(const Read_result& result) {
        std::vector<std::string> messages;
        for (const auto& entry : result.entries) {
            // The message is the text after the first tab, which follows the line header.
            if (entry.header && entry.header->thread == platform::current_thread_id())
                messages.push_back(entry.text.substr(entry.text.find('\t') + 1));
        }
        return messages;
    }

    base::test::Temp_folder folder_;
    fs::path previous_directory_;
    base::Ec_key key_ = base::Ec_key::generate().value();
    base::Public_key_bytes public_key_ = key_.public_bytes().value();
    fs::path text_log_;
    // Where the logger keeps its memory log under the log folder.
    fs::path memory_log_ = folder_.path() / "log" / "memlog" / "lumora.velk_helper.log";
};

// The expected lists show the thresholds: the text log keeps notice and above, and the memory log
// keeps trace and above. Debug reaches neither.
TEST_F(LogRoundTripTest, EachLevelReachesTheOutputsItsThresholdsAllow) {
    VLOG(debug, "[test]debug %d", 0);
    VLOG(trace, "[test]trace %d", 1);
    VLOG_FMT(info, "[test]info {}", 2);
    VLOG(notice, "[test]notice %s", "3");
    VLOG_FMT(warning, "[test]warning {}", 4);
    VLOG(error, "[test]error %d", 5);
    VLOG_FMT(fatal, "[test]fatal {}", 6);
    VLOG(notice, "[test]last");
    const std::string dump = folder_.str() + "/dump.log";
    // A copy of the memory log is taken while the logger still runs.
    ASSERT_TRUE(base::logger().dump_memlog(utf16(dump)));
    // Stopping closes the text log, so it reads without problems and ends with the shutdown line.
    base::logger().stop();

    const Read_result text = read_log_file(text_log_, &key_);
    EXPECT_TRUE(text.problems.empty());
    ASSERT_GE(text.entries.size(), 2u);
    EXPECT_TRUE(text.entries.front().text.starts_with("log created at: "));
    EXPECT_TRUE(text.entries.back().text.starts_with("log shutdown at: "));
    EXPECT_EQ(own_messages(text),
              (std::vector<std::string>{"[test]notice 3", "[test]warning 4", "[test]error 5",
                                        "[test]fatal 6", "[test]last"}));

    const std::vector<std::string> in_memory = {
        "[test]trace 1", "[test]info 2",  "[test]notice 3", "[test]warning 4",
        "[test]error 5", "[test]fatal 6", "[test]last"};
    // The ring file and its copy must give the same lines.
    for (const fs::path& path : {memory_log_, fs::path(dump)}) {
        const Read_result memory = read_log_file(path, &key_);
        EXPECT_FALSE(memory.has_error()) << path;
        EXPECT_EQ(own_messages(memory), in_memory) << path;
    }
}

TEST_F(LogRoundTripTest, LevelChangesWhatTheFileKeeps) {
    // Level 0 lets debug through; level 5 then drops warning but keeps error.
    ASSERT_TRUE(base::logger().set_level(0));
    VLOG(debug, "[test]debug kept");
    ASSERT_TRUE(base::logger().set_level(5));
    VLOG(warning, "[test]warning dropped");
    VLOG(error, "[test]error kept");
    base::logger().stop();
    EXPECT_EQ(own_messages(read_log_file(text_log_, &key_)),
              (std::vector<std::string>{"[test]debug kept", "[test]error kept"}));
}

// A printf-style message comes back cut to 20479 characters, while a fmt-style message comes back
// whole.
TEST_F(LogRoundTripTest, PrintfMessagesAreCutAndFmtMessagesAreNot) {
    const std::string long_text(30000, 'p');
    VLOG(notice, "%s", long_text.c_str());
    VLOG_FMT(notice, "{}", long_text);
    base::logger().stop();
    const auto messages = own_messages(read_log_file(text_log_, &key_));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::string(20479, 'p'));
    EXPECT_EQ(messages[1], long_text);
}

// Four threads write 500 lines each. Every line must arrive, and each thread's lines must stay in
// order.
TEST_F(LogRoundTripTest, LinesFromManyThreadsAllArrive) {
    constexpr int threads = 4;
    constexpr int lines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                VLOG_FMT(notice, "[test]thread {} line {}", t, i);
        });
    for (auto& writer : writers)
        writer.join();
    base::logger().stop();
    const Read_result result = read_log_file(text_log_, &key_);
    EXPECT_TRUE(result.problems.empty());
    std::vector<int> next(threads, 0);
    for (const auto& entry : result.entries) {
        int thread = 0;
        int line = 0;
        // Entries that are not test lines, such as the created and shutdown lines, are skipped.
        if (std::sscanf(entry.text.c_str() + entry.text.find('\t') + 1, "[test]thread %d line %d",
                        &thread, &line) != 2)
            continue;
        // next holds, for each thread, the line number expected next from it.
        EXPECT_EQ(line, next[static_cast<std::size_t>(thread)]++);
    }
    EXPECT_EQ(next, std::vector<int>(threads, lines));
}

}  // namespace
}  // namespace log_reader
