#include "sys/helper_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "log_test_support.h"
#include "test_support.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

using Env = std::optional<std::string>;

using platform::testing::Scoped_env;

// A temporary home with a pictures folder, and the helper's folder beside it.
class HelperFolders : public testing::Test {
protected:
    HelperFolders() {
        fs::create_directories(home() / "Pictures");
        fs::create_directories(helper_dir());
    }

    fs::path home() const { return root_.path() / "home"; }
    fs::path helper_dir() const { return root_.path() / "opt" / "velk_helper"; }
    fs::path at(const std::string& relative) const { return root_.path() / relative; }

    base::test::Temp_folder root_;
};

// Writability is given, so that the table means the same as root, for whom every folder is
// writable to access(); user_may_write has its own test below.
TEST_F(HelperFolders, WhereEachFolderGoes) {
    const struct {
        bool writable;
        Env state, cache, data;
        Env user_dirs;  // the line of ~/.config/user-dirs.dirs; nothing: no file
        std::string log, cache_dir, snapshot;
    } cases[] = {
        {true, "/x/state", "/x/cache", "/x/data", R"(XDG_PICTURES_DIR="$HOME/Pictures")",
         "opt/velk_helper/log", "opt/velk_helper/CacheData", "opt/velk_helper/snapshot"},
        {false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "home/.local/state/velk_helper/log", "home/.cache/velk_helper",
         "home/.local/share/velk_helper/snapshot"},
        {false, at("s").string(), at("c").string(), at("d").string(),
         R"(XDG_PICTURES_DIR="$HOME/Pictures")", "s/velk_helper/log", "c/velk_helper",
         "home/Pictures/velk_helper"},
        // A relative variable counts as unset.
        {false, "s", "c", "d", R"(XDG_PICTURES_DIR="$HOME/Pictures")",
         "home/.local/state/velk_helper/log", "home/.cache/velk_helper",
         "home/Pictures/velk_helper"},
        // Pictures turned off (the home folder) or missing: the data folder.
        {false, std::nullopt, std::nullopt, at("d").string(), R"(XDG_PICTURES_DIR="$HOME/")",
         "home/.local/state/velk_helper/log", "home/.cache/velk_helper", "d/velk_helper/snapshot"},
        {false, std::nullopt, std::nullopt, std::nullopt, R"(XDG_PICTURES_DIR="$HOME/Photos")",
         "home/.local/state/velk_helper/log", "home/.cache/velk_helper",
         "home/.local/share/velk_helper/snapshot"},
    };
    const Scoped_env home_variable("HOME", home().string());
    const Scoped_env config("XDG_CONFIG_HOME", std::nullopt);
    for (const auto& c : cases) {
        const Scoped_env state("XDG_STATE_HOME", c.state);
        const Scoped_env cache("XDG_CACHE_HOME", c.cache);
        const Scoped_env data("XDG_DATA_HOME", c.data);
        fs::remove_all(home() / ".config");
        if (c.user_dirs) {
            fs::create_directories(home() / ".config");
            std::ofstream(home() / ".config" / "user-dirs.dirs") << *c.user_dirs << "\n";
        }
        const Folder_layout layout =
            choose_folder_layout(helper_dir(), [&](const fs::path&) { return c.writable; });
        const Helper_folders folders = helper_folders(helper_dir(), layout);
        const std::string name =
            c.user_dirs.value_or("no user-dirs.dirs") + ", writable " + std::to_string(c.writable);
        EXPECT_EQ(folders.layout,
                  c.writable ? Folder_layout::beside_helper : Folder_layout::per_user)
            << name;
        EXPECT_EQ(folders.log.path(), at(c.log)) << name;
        EXPECT_EQ(folders.cache.path(), at(c.cache_dir)) << name;
        EXPECT_EQ(folders.snapshot.path(), at(c.snapshot)) << name;
    }
}

// The folders shared with other programs are left as they are; the helper's own, from
// velk_helper/ down, it makes private.
TEST_F(HelperFolders, PerUserFoldersStartBelowTheSharedOnes) {
    const Scoped_env home_variable("HOME", home().string());
    const Scoped_env state("XDG_STATE_HOME", at("s").string());
    const Helper_folders folders = helper_folders(helper_dir(), Folder_layout::per_user);
    EXPECT_EQ(folders.log, (Own_folder{at("s"), "velk_helper/log"}));
}

// As root, access() finds every folder writable; an ordinary user is asked instead, in a child.
bool as_ordinary_user(const std::function<bool()>& check) {
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    if (child == 0) {
        const uid_t nobody = 65534;
        ::_exit(::setgid(nobody) == 0 && ::setuid(nobody) == 0 && check() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(HelperFolders, UserMayWriteAsTheKernelDecides) {
    const fs::path open = at("open");
    const fs::path closed = at("closed");
    fs::create_directories(open);
    fs::create_directories(closed);
    // Every user may reach the folders; only `open` takes new files.
    fs::permissions(root_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(open, fs::perms::all);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    EXPECT_TRUE(as_ordinary_user([&] { return user_may_write(open); }));
    EXPECT_FALSE(as_ordinary_user([&] { return user_may_write(closed); }));
    EXPECT_FALSE(as_ordinary_user([&] { return user_may_write(at("missing")); }));
}

}  // namespace
}  // namespace omra_zast::common
