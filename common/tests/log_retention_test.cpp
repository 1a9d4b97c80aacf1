#include "logging/log_retention.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "log_test_support.h"

namespace base {
namespace {

namespace fs = std::filesystem;

using test::utf16;

class RetentionTest : public testing::Test {
protected:
    test::Temp_folder folder_;

    fs::path file(const std::string& name, int age_hours, std::uintmax_t size = 10) {
        const fs::path path = folder_.path() / name;
        test::write_file(path, 0);
        fs::resize_file(path, size);
        test::set_age_hours(path, age_hours);
        return path;
    }
};

TEST_F(RetentionTest, ClearLogFileDeletesBraskFilesFrom120Hours) {
    const fs::path current = file("brask.current.log", 500);
    const fs::path kept = file("brask.119.log", 119);
    const fs::path deleted = file("brask.120.log", 120);
    const fs::path other_name = file("lumora.velk_helper.log", 500);
    fs::create_directory(folder_.path() / "brask.folder");
    fs::create_directory(folder_.path() / "sub");
    const fs::path nested = folder_.path() / "sub" / "brask.nested.log";
    test::write_file(nested, 1);
    test::set_age_hours(nested, 500);

    ClearLogFile(utf16(current));

    EXPECT_TRUE(fs::exists(current));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_TRUE(fs::exists(other_name));
    EXPECT_TRUE(fs::exists(folder_.path() / "brask.folder"));
    EXPECT_TRUE(fs::exists(nested));
}

TEST_F(RetentionTest, ClearLogFileKeepsAtMost50MegabytesDroppingTheFirstPaths) {
    const std::uintmax_t mib = 1024 * 1024;
    const fs::path current = file("brask.z.log", 0, 40 * mib);
    const fs::path first = file("brask.a.log", 1, 20 * mib);
    const fs::path second = file("brask.b.log", 1, 20 * mib);
    const fs::path third = file("brask.c.log", 1, 15 * mib);

    ClearLogFile(utf16(current));

    EXPECT_FALSE(fs::exists(first));  // the current file does not count
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(third));
    EXPECT_TRUE(fs::exists(current));
}

TEST_F(RetentionTest, DeleteExpiredFilesDeletesFromTheAgeLimit) {
    const fs::path deleted = file("lumora.velk_helper.1.log", 336);
    const fs::path kept = file("lumora.velk_helper.2.log", 335);
    const fs::path other_extension = file("lumora.velk_helper.3.txt", 400);
    const fs::path other_name = file("brask.velk_helper.log", 400);

    DeleteExpiredFiles(folder_.str(), "lumora.velk_helper", ".log", 336, 52428800);

    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(other_extension));
    EXPECT_TRUE(fs::exists(other_name));
}

TEST_F(RetentionTest, DeleteExpiredFilesTrimsTheOldestNamesToTheSizeLimit) {
    const fs::path oldest = file("lumora.velk_helper.20240101-000000-000.log", 2, 100);
    const fs::path middle = file("lumora.velk_helper.20240102-000000-000.log", 1, 100);
    const fs::path newest = file("lumora.velk_helper.20240103-000000-000.log", 0, 100);

    DeleteExpiredFiles(folder_.str(), "lumora.velk_helper", ".log", 336, 200);

    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_TRUE(fs::exists(middle));
    EXPECT_TRUE(fs::exists(newest));
}

// The folder's files, each with its size and last-write time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing(
    const fs::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                        entry.last_write_time()};
    return files;
}

TEST_F(RetentionTest, AFolderThatCannotBeWalkedChangesNothing) {
    // Beside the missing folder, files that either step would delete if it walked elsewhere.
    file("lumora.velk_helper.1.log", 500, 100);
    file("brask.1.log", 500, 100);
    fs::create_directory(folder_.path() / "sub");
    file("sub/lumora.velk_helper.2.log", 500, 100);
    const auto before = listing(folder_.path());

    EXPECT_NO_THROW(DeleteExpiredFiles(folder_.str() + "/missing", "lumora.", ".log", 336, 0));
    EXPECT_NO_THROW(ClearLogFile(utf16(folder_.path() / "missing" / "brask.x.log")));

    EXPECT_EQ(listing(folder_.path()), before);
}

// The logger writes its log into the test's folder, so that it is the log in use.
class RetentionOfTheLogInUse : public RetentionTest {
protected:
    void SetUp() override {
        Log_options options = test::helper_log_options(folder_.path());
        options.encrypt = false;
        options.memory_log = false;
        ASSERT_TRUE(logger().init(options));
        // No line may refresh the log's write time that the cases set.
        logger().set_level(static_cast<int>(Level::fatal) + 1);
        current_ = test::utf8(current_log_file());
    }
    void TearDown() override { logger().stop(); }

    fs::path current_;
};

// Whatever the clock did, the log in use looks as old or as early-named as any other file.
TEST_F(RetentionOfTheLogInUse, IsNeverDeletedWhateverTheOtherFilesNamesAndTimes) {
    const struct {
        const char* name;
        int current_age_hours;
        const char* other_name;
        int other_age_hours;
        std::uint64_t size_limit;
    } cases[] = {
        {"in use past the age limit", 400, "lumora.velk_helper.00000000-000000-000.log", 400,
         52428800},
        {"named after it, over the size limit", 0, "lumora.velk_helper.99991231-235959-999.log", 0,
         0},
        {"older and named after it, over both limits", 500,
         "lumora.velk_helper.99991231-235959-999.log", 0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(fs::exists(current_)) << c.name;
        test::set_age_hours(current_, c.current_age_hours);
        const fs::path other = file(c.other_name, c.other_age_hours, 100);

        DeleteExpiredFiles(folder_.str(), "lumora.velk_helper", ".log", 336, c.size_limit);

        EXPECT_TRUE(fs::exists(current_)) << c.name;
        EXPECT_FALSE(fs::exists(other)) << c.name;
    }
}
}  // namespace
}  // namespace base
