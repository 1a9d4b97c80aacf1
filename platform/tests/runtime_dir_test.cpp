/*
 * Tests runtime_directory, object_path, ipc_name and detail::make_private_directory.
 * runtime_directory takes VELK_RUNTIME_DIR as given, or else a velk folder under XDG_RUNTIME_DIR
 * that it creates at 0700. It throws std::runtime_error for a link, another user's folder, or a
 * folder of its own naming that is not private. object_path maps a name to one file directly
 * inside that directory, and ipc_name maps it to a one-level name whose suffix depends on the user
 * or on the override. Tests set the variables they depend on through Scoped_env.
 */
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <stdexcept>

#include "private_directory.h"
#include "test_support.h"

namespace platform {
namespace {

using testing::Scoped_env;
using testing::Temp_dir;

// lstat, so a link's own bits are what would be reported.
mode_t permission_bits(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(RuntimeDirectory, OverrideWinsAndIsCreatedPrivate) {
    Temp_dir temp;
    // With both variables set, the override is the one used.
    const Scoped_env runtime("VELK_RUNTIME_DIR", (temp.path() / "run").string());
    const Scoped_env xdg("XDG_RUNTIME_DIR", temp.path().string());

    EXPECT_EQ(runtime_directory(), temp.path() / "run");
    EXPECT_EQ(permission_bits(temp.path() / "run"), 0700);
}

TEST(RuntimeDirectory, XdgRuntimeDirGetsAVelkFolder) {
    Temp_dir temp;
    const Scoped_env runtime("VELK_RUNTIME_DIR", std::nullopt);
    const Scoped_env xdg("XDG_RUNTIME_DIR", temp.path().string());

    EXPECT_EQ(runtime_directory(), temp.path() / "velk");
    EXPECT_EQ(permission_bits(temp.path() / "velk"), 0700);
    EXPECT_EQ(runtime_directory(), temp.path() / "velk");  // an existing one is taken as it is
}

// Every source of the directory, not only the /tmp fallback, refuses a folder that another
// user could have made; the folders of our own naming must also be private to us.
TEST(RuntimeDirectory, AnExistingDirectoryIsUsedOnlyWhenItIsOurs) {
    Temp_dir temp;
    const auto open_dir = temp.path() / "open";
    std::filesystem::create_directory(open_dir);
    ::chmod(open_dir.c_str(), 0755);
    std::filesystem::create_directory(temp.path() / "velk");
    ::chmod((temp.path() / "velk").c_str(), 0775);
    const auto link = temp.path() / "link";
    std::filesystem::create_directory_symlink(open_dir, link);
    const auto foreign = temp.path() / "foreign";
    std::filesystem::create_directory(foreign);
    // Giving a folder to another uid works only with privilege; without it the another-user case
    // below is skipped.
    const bool may_give_away = ::chown(foreign.c_str(), 65534, 65534) == 0;
    const struct {
        std::optional<std::string> override_dir;
        std::optional<std::string> xdg_dir;
        bool refused;
    } cases[] = {
        {open_dir.string(), std::nullopt, false},  // the override's mode is its user's choice
        {link.string(), std::nullopt, true},
        {std::nullopt, temp.path().string(), true},  // its "velk" folder is group-writable
    };
    // Every case sets exactly one of the two variables, and the other is unset for that case.
    for (const auto& c : cases) {
        const Scoped_env runtime("VELK_RUNTIME_DIR", c.override_dir);
        const Scoped_env xdg("XDG_RUNTIME_DIR", c.xdg_dir);
        if (c.refused) {
            EXPECT_THROW(runtime_directory(), std::runtime_error) << c.override_dir.value_or("xdg");
        } else {
            EXPECT_NO_THROW(runtime_directory()) << c.override_dir.value_or("xdg");
        }
    }
    if (may_give_away) {
        const Scoped_env runtime("VELK_RUNTIME_DIR", foreign.string());
        EXPECT_THROW(runtime_directory(), std::runtime_error) << "another user's";
    }
}

TEST(PrivateDirectory, CreatesWithMode0700EvenUnderAWideUmask) {
    Temp_dir temp;
    // The mask blocks every permission bit, so a 0700 result shows the mode was set explicitly
    // rather than left to the umask.
    const mode_t old_umask = ::umask(0077 | 0700);
    detail::make_private_directory(temp.path() / "fresh");
    ::umask(old_umask);
    EXPECT_EQ(permission_bits(temp.path() / "fresh"), 0700);
    // A second call on a folder that is now ours and private does not throw.
    EXPECT_NO_THROW(detail::make_private_directory(temp.path() / "fresh"));
}

TEST(PrivateDirectory, RefusesWhatAnotherUserCouldHavePlanted) {
    Temp_dir temp;
    const auto open_dir = temp.path() / "open";
    std::filesystem::create_directory(open_dir);
    ::chmod(open_dir.c_str(), 0755);
    const auto target = temp.path() / "target";
    std::filesystem::create_directory(target);
    ::chmod(target.c_str(), 0700);
    const auto link = temp.path() / "link";
    std::filesystem::create_directory_symlink(target, link);
    const auto file = temp.path() / "file";
    std::ofstream(file).put('x');

    // A 0755 folder, a link to a private folder and a plain file all throw.
    for (const auto& planted : {open_dir, link, file}) {
        EXPECT_THROW(detail::make_private_directory(planted), std::runtime_error) << planted;
    }
}

TEST(PrivateDirectory, RefusesADirectoryOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a directory that belongs to someone else";
    }
    Temp_dir temp;
    const auto foreign = temp.path() / "foreign";
    std::filesystem::create_directory(foreign);
    ::chmod(foreign.c_str(), 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_THROW(detail::make_private_directory(foreign), std::runtime_error);
}

TEST(ObjectPath, StaysInsideTheRuntimeDirectory) {
    Temp_dir temp;
    const Scoped_env runtime("VELK_RUNTIME_DIR", temp.path().string());
    const struct {
        std::string_view windows_name;
        std::string file;
    } cases[] = {
        {"velk_helper{1AEB49BD}.lock", "velk_helper{1AEB49BD}.lock"},
        {"a/b\\c", "a_b_c"},
        {"..", "_.."},
        {"", "_"},
    };
    // Slashes and backslashes become underscores so the file stays one level inside, ".." gets a
    // leading underscore, the empty name becomes a lone underscore, and the braced name passes
    // unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(object_path(c.windows_name), temp.path() / c.file) << c.windows_name;
    }
}

TEST(IpcName, OneLevelNameWithANamespace) {
    const Scoped_env unset("VELK_RUNTIME_DIR", std::nullopt);
    // Without the override the suffix is a dot and the uid, and separators inside the name become
    // underscores.
    EXPECT_EQ(ipc_name("LA{5A61}"), "/LA{5A61}." + std::to_string(::getuid()));
    EXPECT_EQ(ipc_name("x/y\\z"), "/x_y_z." + std::to_string(::getuid()));
}

TEST(IpcName, RuntimeDirOverrideSeparatesNamespaces) {
    std::string first, second;
    {
        const Scoped_env runtime("VELK_RUNTIME_DIR", "/tmp/one");
        first = ipc_name("comm_center1");
    }
    {
        const Scoped_env runtime("VELK_RUNTIME_DIR", "/tmp/two");
        second = ipc_name("comm_center1");
    }
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("/comm_center1.")) << first;
    // With an override the suffix is eight characters after the dot, and it differs between the
    // two directories.
    EXPECT_EQ(first.size(), std::string("/comm_center1.").size() + 8) << first;
}

TEST(IpcName, LongNamesFitAndStayApart) {
    // A 401-character name is too long to keep whole, yet two names that differ only in the last
    // character must still map apart, fit in NAME_MAX less four and hold no slash after the
    // leading one.
    const std::string stem(400, 'n');
    const std::string a = ipc_name(stem + "a");
    const std::string b = ipc_name(stem + "b");
    EXPECT_NE(a, b);
    for (const auto& name : {a, b}) {
        EXPECT_LE(name.size(), NAME_MAX - 4u);
        EXPECT_EQ(name.find('/', 1), std::string::npos);
    }
}

}  // namespace
}  // namespace platform
