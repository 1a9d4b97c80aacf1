#include "logging/log_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "logging/log_clock.h"
#include "logging/log_file_names.h"
#include "platform/thread.h"

namespace base {
namespace {

TEST(LogLine, LevelNamesWithWarningForUnknownValues) {
    const std::pair<int, std::string_view> cases[] = {
        {0, "DEBUG"}, {1, "TRACE"}, {2, "INFO"},    {3, "NOTICE"},  {4, "WARNING"},
        {5, "ERROR"}, {6, "FATAL"}, {7, "WARNING"}, {-1, "WARNING"}};
    for (const auto& [level, name] : cases)
        EXPECT_EQ(level_name(level), name) << level;
}

TEST(LogLine, HasTheWrittenLayout) {
    Log_record record;
    record.level = 3;
    record.file = "D:\\build\\src/zast_mediator.cpp";
    record.line = 42;
    record.message = "[Zast_mediator]on_frame";
    const std::string line = format_log_line(record);
    const std::regex layout(
        "\n\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[" +
        std::to_string(platform::current_thread_id()) +
        "\\]\\[NOTICE\\]\\[zast_mediator\\.cpp\\(42\\)\\]\t\\[Zast_mediator\\]on_frame");
    EXPECT_TRUE(std::regex_match(line, layout)) << line;
}

TEST(LogLine, BaseNameIsTheTextAfterEitherSeparator) {
    EXPECT_EQ(source_base_name("a/b\\c.cpp"), "c.cpp");
    EXPECT_EQ(source_base_name("a\\b/c.cpp"), "c.cpp");
    EXPECT_EQ(source_base_name("c.cpp"), "c.cpp");
}

TEST(LogClock, FollowsTheWallClockAndNeverGoesBack) {
    const Log_time first = log_clock_now();
    EXPECT_LT(std::chrono::abs(first - std::chrono::system_clock::now()), std::chrono::seconds(2));
    Log_time previous = first;
    for (int i = 0; i < 10000; ++i) {
        const Log_time now = log_clock_now();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(LogFileNames, TextLogNameCarriesTheCreationTime) {
    const Log_time created = log_clock_now();
    const std::string stamp = format_file_time(created);
    EXPECT_TRUE(std::regex_match(stamp, std::regex("\\d{8}-\\d{6}-\\d{3}"))) << stamp;
    EXPECT_EQ(text_log_file_name("lumora", "velk_helper", true, created),
              "lumora.velk_helper." + stamp + ".log");
    EXPECT_EQ(text_log_file_name("lumora", "velk_helper", false, created),
              "lumora.velk_helper.log");
    EXPECT_EQ(text_log_file_name("lumora", std::nullopt, true, created),
              "lumora." + stamp + ".log");
}

TEST(LogFileNames, MemoryLogLivesInMemlogWithoutATimestamp) {
    EXPECT_EQ(memory_log_directory("/x/log/"), "/x/log/memlog");
    EXPECT_EQ(memory_log_file_name("lumora", "velk_helper"), "lumora.velk_helper.log");
    EXPECT_EQ(memory_log_file_name("lumora", std::nullopt), "lumora.mem.log");
}

TEST(LogFileNames, DirectoryUsesSlashesAndEndsInOne) {
    EXPECT_EQ(normalized_directory("C:\\logs\\velk"), "C:/logs/velk/");
    EXPECT_EQ(normalized_directory("/var/log/"), "/var/log/");
    EXPECT_EQ(normalized_directory("log"), "log/");
}

TEST(LogFileNames, DefaultDirectoryIsBesideTheExecutable) {
    const std::string directory = default_log_directory();
    EXPECT_TRUE(directory.ends_with("/log/")) << directory;
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_EQ(std::filesystem::status(directory).permissions(), std::filesystem::perms::owner_all);
}

TEST(LogFileNamesDeathTest, AnIllegalPrefixStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    require_legal_prefix("lumora");
    require_legal_prefix("lumora.beta-2_x");
    for (const char c : std::string("/\\,|<>:#$%{}[]'\"^!?+* ")) {
        const std::string prefix = std::string("lu") + c + "mora";
        EXPECT_DEATH(require_legal_prefix(prefix),
                     "Illegal character \\[.\\] in logname prefix(.|\n)*forced abort due to "
                     "illegal log prefix")
            << prefix;
    }
    EXPECT_DEATH(require_legal_prefix(""),
                 "Empty filename prefix is not allowed(.|\n)*forced abort due to illegal log "
                 "prefix \\[\\]");
}

}  // namespace
}  // namespace base
