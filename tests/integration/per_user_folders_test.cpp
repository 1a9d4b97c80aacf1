// The staged helper run from an install its user may not write, as from a package under /opt:
// it keeps nothing in its folder, and its logs and data cache go to the user's own folders,
// private to the user. As root, the helper runs as "nobody" (setpriv), for whom the copied tree is
// not writable; as another user, the tree is made read-only.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "support/helper_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::Child_process;

constexpr uid_t nobody = 65534;

mode_t mode_of(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::set<fs::path> tree_of(const fs::path& folder) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.insert(entry.path());
    return entries;
}

std::vector<fs::path> text_logs(const fs::path& folder) {
    std::vector<fs::path> logs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with("lumora.velk_helper."))
            logs.push_back(entry.path());
    }
    return logs;
}

class Unwritable_install : public testing::Test {
protected:
    // The helper as a user who may not write its folder, with `home_` as home and the XDG
    // variables unset (empty), so that the usual folders below the home are used.
    Child_process::Options helper_options() {
        auto options = sandbox_.helper_options();
        for (const char* name :
             {"APPDATA", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            options.env[name] = "";
        options.env["HOME"] = home_.path().string();
        if (::geteuid() != 0) {
            fs::permissions(sandbox_.helper_dir(), fs::perms::owner_write,
                            fs::perm_options::remove);
            return options;
        }
        // The copied tree stays root's; the user needs to reach it, and owns its home and its
        // runtime directory.
        const fs::path tree = sandbox_.helper_dir().parent_path().parent_path();
        fs::permissions(tree, fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
        for (const fs::path& own : {home_.path(), sandbox_.runtime_dir()}) {
            if (::chown(own.c_str(), nobody, nobody) != 0)
                ADD_FAILURE() << "cannot give " << own << " to nobody";
        }
        options.argv.insert(options.argv.begin(), {"/usr/bin/setpriv", "--reuid=65534",
                                                   "--regid=65534", "--clear-groups"});
        return options;
    }

    void TearDown() override {
        fs::permissions(sandbox_.helper_dir(), fs::perms::owner_write, fs::perm_options::add);
    }

    velk_test::Helper_sandbox sandbox_;
    velk_test::Temp_dir home_;
};

TEST_F(Unwritable_install, KeepsItsFilesInTheUsersFoldersPrivately) {
    const auto before = tree_of(sandbox_.helper_dir());
    Child_process helper(helper_options());
    const fs::path state = home_.path() / ".local" / "state" / "velk_helper";
    const fs::path identity = home_.path() / ".config" / "Varnel";
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (text_logs(state / "log").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(helper.running()) << helper.standard_error();
    helper.send_signal(SIGTERM);
    ASSERT_EQ(helper.wait_for_exit(10s), 0) << helper.standard_error();

    EXPECT_EQ(tree_of(sandbox_.helper_dir()), before) << "the helper wrote into its folder";
    const auto logs = text_logs(state / "log");
    ASSERT_EQ(logs.size(), 1u) << "no text log in " << state / "log";
    const struct {
        fs::path path;
        mode_t mode;
    } private_files[] = {
        {state, 0700},
        {state / "log", 0700},
        {logs.front(), 0600},
        {state / "log" / "memlog", 0700},
        {state / "log" / "memlog" / "lumora.velk_helper.log", 0600},
        {state / "crash", 0700},
        {home_.path() / ".cache" / "velk_helper", 0700},
        {identity, 0700},
        {identity / "Lorvane" / "Tessaly.db", 0600},
    };
    for (const auto& file : private_files)
        EXPECT_EQ(mode_of(file.path), file.mode) << file.path;
}

}  // namespace
