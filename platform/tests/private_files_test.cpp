/*
 * Tests the private file helpers. make_private_directories creates each folder of a relative path
 * at 0700, or narrows it to 0700, under a base it leaves alone. make_directory_private narrows an
 * existing real folder and never creates one. open_private_file creates a file at 0600 or narrows
 * an existing one. Links and non-folders are refused, and the fixture clears the umask so the
 * checked modes are exactly those the code sets.
 */
#include "platform/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::Temp_dir;

// lstat, so a link's own mode is read; 0 on failure, which matches none of the modes checked.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Modes are exact whatever the umask lets through.
class PrivateFilesTest : public ::testing::Test {
protected:
    // umask(0) returns the previous mask, which the destructor puts back for later tests.
    PrivateFilesTest() : umask_(::umask(0)) {}
    ~PrivateFilesTest() override { ::umask(umask_); }

    Temp_dir temp_;
    const fs::path shared_ = temp_.path() / "config";

private:
    mode_t umask_;
};

TEST_F(PrivateFilesTest, OurFoldersAreMadeOrNarrowedAndTheSharedBaseIsLeft) {
    fs::create_directories(shared_ / "Varnel");
    ::chmod(shared_.c_str(), 0755);
    ::chmod((shared_ / "Varnel").c_str(), 0755);

    // The base keeps 0755, while the existing Varnel at 0755 and the new Lorvane both end at 0700.
    ASSERT_TRUE(make_private_directories(shared_, fs::path("Varnel") / "Lorvane"));
    EXPECT_EQ(mode_of(shared_), 0755u);
    EXPECT_EQ(mode_of(shared_ / "Varnel"), 0700u) << "an existing folder of ours is narrowed";
    EXPECT_EQ(mode_of(shared_ / "Varnel" / "Lorvane"), 0700u);

    const fs::path missing_base = temp_.path() / "state";
    // A base that does not exist yet does not stop the call.
    ASSERT_TRUE(make_private_directories(missing_base, "velk_helper"));
    EXPECT_EQ(mode_of(missing_base / "velk_helper"), 0700u);
}

TEST_F(PrivateFilesTest, AFolderThatIsNotARealFolderIsRefused) {
    fs::create_directories(shared_);
    fs::create_directory(temp_.path() / "elsewhere");
    fs::create_directory_symlink(temp_.path() / "elsewhere", shared_ / "linked");
    std::ofstream(shared_ / "file") << "x";
    // linked is a symlink to a real folder; refusing it must also leave the folder it points to
    // untouched, which the next check confirms.
    EXPECT_FALSE(make_private_directories(shared_, fs::path("linked") / "inner"));
    EXPECT_FALSE(fs::exists(temp_.path() / "elsewhere" / "inner"));
    EXPECT_FALSE(make_private_directories(shared_, fs::path("file") / "inner"));
}

TEST_F(PrivateFilesTest, AFolderSomeoneMadeIsNarrowedButNeverMade) {
    const fs::path made = temp_.path() / "CacheData";
    // A missing folder gives false and is not created.
    EXPECT_FALSE(make_directory_private(made));
    EXPECT_FALSE(fs::exists(made));
    fs::create_directory(made);
    ::chmod(made.c_str(), 0755);
    fs::create_directory_symlink(made, temp_.path() / "linked");
    // The link is refused and its target keeps 0755; only the real path is then narrowed.
    EXPECT_FALSE(make_directory_private(temp_.path() / "linked"));
    EXPECT_EQ(mode_of(made), 0755u);
    EXPECT_TRUE(make_directory_private(made));
    EXPECT_EQ(mode_of(made), 0700u);
}

TEST_F(PrivateFilesTest, AFileIsMadePrivateOrNarrowedKeepingItsContent) {
    const fs::path made = temp_.path() / "made.db";
    {
        const Owned_fd fd = open_private_file(made);
        ASSERT_TRUE(fd.valid());
    }
    EXPECT_EQ(mode_of(made), 0600u);

    const fs::path old = temp_.path() / "old.db";
    std::ofstream(old) << "kept";
    ::chmod(old.c_str(), 0644);
    // An existing 0644 file is narrowed to 0600 without truncation, as the content check shows.
    ASSERT_TRUE(open_private_file(old).valid());
    EXPECT_EQ(mode_of(old), 0600u);
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST_F(PrivateFilesTest, ALinkOrAFolderIsNoPrivateFile) {
    const fs::path target = temp_.path() / "target";
    std::ofstream(target) << "x";
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, temp_.path() / "link.db");
    // The link is refused and its target keeps 0644; a folder is not taken as a file either.
    EXPECT_FALSE(open_private_file(temp_.path() / "link.db").valid());
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_FALSE(open_private_file(temp_.path()).valid());
}

}  // namespace
}  // namespace platform
