#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "log_test_support.h"
#include "logging/log_records.h"
#include "logging/logger.h"

namespace base {
namespace {

namespace fs = std::filesystem;

using test::helper_log_options;
using test::utf16;
using test::utf8;

class LoggerTest : public testing::Test {
protected:
    void TearDown() override { logger().stop(); }

    test::Temp_folder folder_;
};

TEST_F(LoggerTest, EverythingIsSafeAndOffBeforeInit) {
    int level = -1;
    EXPECT_FALSE(logger().is_enabled(6));
    EXPECT_EQ(logger().level(), 6);
    EXPECT_FALSE(logger().set_level(0));
    EXPECT_FALSE(logger().get_level(level));
    EXPECT_EQ(level, -1);
    logger().write(Log_record{});
    logger().flush();
    logger().flush_memlog();
    EXPECT_FALSE(logger().dump_memlog(utf16(folder_.str() + "/dump.log")));
    EXPECT_TRUE(current_log_file().empty());
}

TEST_F(LoggerTest, InitFailsWhenTheFolderCannotBeMade) {
    test::write_file(folder_.path() / "file", 1);
    for (const bool memory_log : {true, false}) {
        Log_options options = helper_log_options(folder_.path() / "file" / "log");
        options.memory_log = memory_log;
        EXPECT_FALSE(logger().init(options)) << memory_log;
        EXPECT_FALSE(logger().is_enabled(6));
    }
}

TEST_F(LoggerTest, StartsBothOutputsOnceAndStopsThem) {
    ASSERT_TRUE(logger().init(helper_log_options(folder_.path() / "log")));
    const std::string current = utf8(current_log_file());
    EXPECT_TRUE(std::regex_match(
        current,
        std::regex(folder_.str() + "/log/lumora\\.velk_helper\\.\\d{8}-\\d{6}-\\d{3}\\.log")))
        << current;
    EXPECT_EQ(fs::file_size(folder_.path() / "log" / "memlog" / "lumora.velk_helper.log"),
              3145890u);

    Log_options other = helper_log_options(folder_.path() / "other");
    EXPECT_TRUE(logger().init(other));
    EXPECT_EQ(utf8(current_log_file()), current);

    // The file keeps NOTICE and above, the memory log TRACE and above.
    EXPECT_EQ(logger().level(), 3);
    EXPECT_FALSE(logger().is_enabled(0));
    EXPECT_TRUE(logger().is_enabled(1));
    EXPECT_TRUE(logger().set_level(0));
    int level = -1;
    EXPECT_TRUE(logger().get_level(level));
    EXPECT_EQ(level, 0);
    EXPECT_TRUE(logger().is_enabled(0));

    logger().stop();
    EXPECT_FALSE(logger().is_enabled(6));
    EXPECT_EQ(logger().level(), 6);
    EXPECT_TRUE(current_log_file().empty());
    const auto bytes = test::read_bytes(current);
    EXPECT_TRUE(Log_header::parse(bytes));
    EXPECT_TRUE(Log_end::parse(std::span(bytes).last(log_end_size)));
}

mode_t mode_of(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(LoggerTest, TheLogsArePrivateToTheUserWhateverTheUmask) {
    const mode_t umask_before = ::umask(0);
    const bool started = logger().init(helper_log_options(folder_.path() / "log"));
    ::umask(umask_before);
    ASSERT_TRUE(started);
    EXPECT_EQ(mode_of(utf8(current_log_file())), 0600u);
    EXPECT_EQ(mode_of(folder_.path() / "log" / "memlog"), 0700u);
    EXPECT_EQ(mode_of(folder_.path() / "log" / "memlog" / "lumora.velk_helper.log"), 0600u);
}

TEST_F(LoggerTest, WithoutTheMemoryLogTraceIsOff) {
    Log_options options = helper_log_options(folder_.path() / "log");
    options.memory_log = false;
    ASSERT_TRUE(logger().init(options));
    EXPECT_FALSE(logger().is_enabled(1));
    EXPECT_TRUE(logger().is_enabled(3));
    EXPECT_FALSE(logger().dump_memlog(utf16(folder_.str() + "/dump.log")));
    EXPECT_FALSE(fs::exists(folder_.path() / "log" / "memlog"));
}

}  // namespace
}  // namespace base
