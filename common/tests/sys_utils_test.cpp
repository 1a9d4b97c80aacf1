/*
 * Tests the POSIX helpers in sys/sys_utils.h. Directory creation runs inside a fresh temporary
 * folder per test that holds one plain file, "file". The parent-process lookup is checked against
 * getpid and getppid. Special-folder lookup is tested with environment variables swapped in by
 * Scoped_env. The helpers take UTF-16 paths, so test paths go through utf16_of.
 */
#include "sys/sys_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "text/text_convert.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

// A failed conversion is recorded as a test failure, but whatever was written is still returned.
std::u16string utf16_of(const std::string& utf8) {
    std::u16string utf16;
    EXPECT_TRUE(from_utf8(utf8, utf16));
    return utf16;
}

class DirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps repeated or parallel runs from sharing a folder.
        root_ = fs::temp_directory_path() /
                ("velk_sys_utils_" + std::to_string(std::random_device()()));
        fs::create_directory(root_);
        std::ofstream(root_ / "file") << "x";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::u16string path(const std::string& relative) const {
        return utf16_of(root_.string() + "/" + relative);
    }

    fs::path root_;
};

TEST_F(DirectoryTest, CreateDirectoryRecursivelyCreatesTheMissingLevels) {
    fs::create_directory(root_ / "a");

    // Only "a" exists beforehand, so b and c must both be created, and the trailing slash must be
    // accepted.
    EXPECT_TRUE(CreateDirectoryRecursively(path("a/b/c/")));
    EXPECT_TRUE(fs::is_directory(root_ / "a/b"));
    EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));

    EXPECT_TRUE(CreateDirectoryRecursively(path("x/y")));
    EXPECT_TRUE(fs::is_directory(root_ / "x/y"));
    // Calling it again on a directory that already exists still returns true.
    EXPECT_TRUE(CreateDirectoryRecursively(path("x/y")));
}

TEST_F(DirectoryTest, CreateDirectoryRecursivelyRefusesWhatCannotBeADirectory) {
    EXPECT_FALSE(CreateDirectoryRecursively(u""));
    EXPECT_FALSE(CreateDirectoryRecursively(path("file")));
    EXPECT_FALSE(CreateDirectoryRecursively(path("file/below")));
    // Checks that the refused calls left the plain file in place.
    EXPECT_TRUE(fs::is_regular_file(root_ / "file"));
}

TEST_F(DirectoryTest, CreateDirectoryExAcceptsAnExistingDirectory) {
    EXPECT_TRUE(create_directory_ex(path("p/q/r")));
    EXPECT_TRUE(fs::is_directory(root_ / "p/q/r"));
    EXPECT_TRUE(create_directory_ex(path("p/q/r")));
    EXPECT_TRUE(create_directory_ex(utf16_of(root_.string())));

    EXPECT_FALSE(create_directory_ex(u""));
    EXPECT_FALSE(create_directory_ex(path("file")));
    EXPECT_FALSE(create_directory_ex(path("file/below")));
}

TEST(GetParentProcessID, ReadsTheParentOrAnswersMinusOne) {
    EXPECT_EQ(GetParentProcessID(static_cast<int>(::getpid())), static_cast<int>(::getppid()));
    // INT_MAX and -3 are expected to name no process, so the answer is -1.
    EXPECT_EQ(GetParentProcessID(INT_MAX), -1);
    EXPECT_EQ(GetParentProcessID(-3), -1);
}

// Sets an environment variable for one test and puts the old value back.
class Scoped_env {
public:
    // Only the name pointer is stored, so the string it points to must outlive this object; the
    // literals used here do.
    Scoped_env(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or removes the variable if it was unset before.
    ~Scoped_env() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(GetSpecialFolder, AnswersTheKnownFolders) {
    const Scoped_env app_data("APPDATA", "/tmp/velk app data");
    EXPECT_EQ(get_special_folder("APPDATA"), u"/tmp/velk app data");
    // SYSTEM gives a fixed path that does not depend on the environment.
    EXPECT_EQ(get_special_folder("SYSTEM"), u"/usr/lib");
}

TEST(GetSpecialFolder, ThrowsForAnUnknownName) {
    // Matching is case-sensitive, so "appdata" fails, and an empty name fails too; the error
    // message ends with the rejected name.
    for (const std::string name : {"TEMP", "appdata", ""}) {
        try {
            get_special_folder(name);
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Special CSIDL not support, " + name);
        }
    }
}

}  // namespace
}  // namespace omra_zast::common
