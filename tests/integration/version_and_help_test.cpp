// Someone at a terminal asks the installed helper what it is. It answers and ends, and leaves
// no trace: no runtime directory or single-instance lock that would stop the launcher's helper,
// no log, no cache, nothing in the player's folders.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "support/helper_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::Child_process;

std::set<fs::path> files_below(const fs::path& folder) {
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files.insert(entry.path());
    return files;
}

TEST(Helper_version_and_help, AnswersAndEndsWithoutStartingAnything) {
    const struct {
        const char* request;
        std::string expected_start;
    } cases[] = {
        {"--version", "velk_helper " VELK_VERSION "\n"},
        {"--help", "Usage: "},
    };
    for (const auto& c : cases) {
        velk_test::Helper_sandbox sandbox;
        velk_test::Temp_dir home;
        const auto tree_before = files_below(sandbox.helper_dir());
        auto options = sandbox.helper_options(c.request);
        options.argv = {options.argv.front(), c.request};
        for (const char* variable : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                     "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            options.env[variable] = (home.path() / variable).string();
        Child_process helper(options);

        ASSERT_EQ(helper.wait_for_exit(10s), 0) << c.request;
        EXPECT_TRUE(helper.standard_output().starts_with(c.expected_start))
            << c.request << ": " << helper.standard_output();
        EXPECT_EQ(helper.standard_error(), "") << c.request;
        EXPECT_TRUE(fs::is_empty(sandbox.runtime_dir())) << c.request;
        EXPECT_TRUE(fs::is_empty(home.path())) << c.request;
        EXPECT_EQ(files_below(sandbox.helper_dir()), tree_before) << c.request;
    }
}

}  // namespace
