// The staged helper's own logs, read back with the log reader: a clean stop closes the text
// log with its shut-down line, and a killed helper still leaves every line it wrote.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "log_file_reader.h"
#include "logging/ec_key.h"
#include "support/helper_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::Child_process;

class Helper_logging : public testing::Test {
protected:
    void SetUp() override {
        // Level 1: the text log keeps TRACE too, as the memory log does.
        std::ofstream(helper_dir_ / "brask.cfg")
            << "[log]\nlevel=1\npeer_key0=" << base::to_hex(key_.public_bytes().value()) << "\n";
    }

    fs::path text_log() const {
        std::vector<fs::path> logs;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(helper_dir_ / "log", error))
            if (entry.path().filename().string().starts_with("lumora.velk_helper."))
                logs.push_back(entry.path());
        EXPECT_EQ(logs.size(), 1u) << "the helper's log folder holds no single text log";
        return logs.empty() ? fs::path() : logs.front();
    }

    fs::path memory_log() const {
        return helper_dir_ / "log" / "memlog" / "lumora.velk_helper.log";
    }

    velk_test::Helper_sandbox sandbox_;
    fs::path helper_dir_ = sandbox_.helper_dir();
    base::Ec_key key_ = base::Ec_key::generate().value();
};

TEST_F(Helper_logging, SigtermClosesTheLogWithItsShutdownLine) {
    Child_process helper(sandbox_.helper_options());
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(helper.running()) << helper.standard_error();
    helper.send_signal(SIGTERM);
    ASSERT_EQ(helper.wait_for_exit(10s), 0) << helper.standard_error();

    const auto result = log_reader::read_log_file(text_log(), &key_);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front().message;
    ASSERT_GE(result.entries.size(), 3u);
    EXPECT_TRUE(result.entries.front().text.starts_with("log created at: "));
    EXPECT_TRUE(result.entries.back().text.starts_with("log shutdown at: "));
    const bool shutdown_logged =
        std::any_of(result.entries.begin(), result.entries.end(),
                    [](const auto& entry) { return entry.text.ends_with("[main]shutdown"); });
    EXPECT_TRUE(shutdown_logged);
}

TEST_F(Helper_logging, AfterSigkillEveryLineWrittenReadsBack) {
    Child_process helper(sandbox_.helper_options());
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(helper.running()) << helper.standard_error();
    helper.send_signal(SIGKILL);
    helper.wait_for_exit(10s);

    const auto text = log_reader::read_log_file(text_log(), &key_);
    EXPECT_FALSE(text.has_error());
    EXPECT_TRUE(text.ends_early());
    std::set<std::string> in_text;
    for (const auto& entry : text.entries)
        in_text.insert(entry.text);

    // Each line goes to the memory log first, then to the text log: at the kill, only the
    // last line of each thread may be missing from the text log. Lines below NOTICE reach the
    // text log once the level from brask.cfg is set, just after logging starts.
    const auto memory = log_reader::read_log_file(memory_log(), &key_);
    EXPECT_FALSE(memory.has_error());
    std::map<long long, std::vector<const log_reader::Log_entry*>> by_thread;
    for (const auto& entry : memory.entries)
        by_thread[entry.header->thread].push_back(&entry);
    ASSERT_FALSE(by_thread.empty());
    std::size_t checked = 0;
    for (auto& [thread, lines] : by_thread) {
        lines.pop_back();
        bool level_set = false;
        for (const auto* line : lines) {
            const bool in_text_log = in_text.contains(line->text);
            const bool notice = line->header->level >= 3;
            if (!notice && in_text_log)
                level_set = true;
            if (notice || level_set) {
                EXPECT_TRUE(in_text_log) << line->text;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
