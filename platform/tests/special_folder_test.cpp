/*
 * Tests special_folder_path against controlled environments: Scoped_env sets or unsets APPDATA,
 * XDG_* and HOME for each table row and restores them when the row ends, so cases do not leak into
 * one another. The tables fix the fallback order for app data, the XDG fallbacks under HOME, the
 * password-entry home when HOME is unset, and how the pictures folder is read from a
 * user-dirs.dirs file in a temporary home.
 */
#include "platform/special_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <fstream>

#include "test_support.h"

namespace platform {
namespace {

using testing::Scoped_env;

using Env = std::optional<std::string>;

// Order traced by the rows: APPDATA first, then XDG_CONFIG_HOME, then HOME with .config; an empty
// or relative XDG_CONFIG_HOME is passed over, as the last row's relative/xdg giving
// /home/u/.config shows.
TEST(SpecialFolder, AppDataPrecedence) {
    const struct {
        Env app_data;
        Env xdg_config_home;
        Env home;
        std::filesystem::path expected;
    } cases[] = {
        {"/data/app", "/data/xdg", "/home/u", "/data/app"},
        {std::nullopt, "/data/xdg", "/home/u", "/data/xdg"},
        {"", "/data/xdg", "/home/u", "/data/xdg"},  // empty counts as unset
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.config"},
        {std::nullopt, "relative/xdg", "/home/u", "/home/u/.config"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so all three variables go back to their earlier values before
        // the next row.
        const Scoped_env app_data("APPDATA", c.app_data);
        const Scoped_env xdg("XDG_CONFIG_HOME", c.xdg_config_home);
        const Scoped_env home("HOME", c.home);
        EXPECT_EQ(special_folder_path(Special_folder::app_data), c.expected) << c.expected;
    }
}

// With APPDATA, XDG_CONFIG_HOME and HOME all unset, the home comes from the password entry of the
// real user id; the test skips when getpwuid finds none.
TEST(SpecialFolder, AppDataWithoutHomeUsesThePasswordEntry) {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr) {
        GTEST_SKIP() << "no password entry for this user";
    }
    const Scoped_env app_data("APPDATA", std::nullopt);
    const Scoped_env xdg("XDG_CONFIG_HOME", std::nullopt);
    const Scoped_env home("HOME", std::nullopt);
    EXPECT_EQ(special_folder_path(Special_folder::app_data),
              std::filesystem::path(entry->pw_dir) / ".config");
}

TEST(SpecialFolder, XdgFoldersAndTheirFallbacks) {
    const struct {
        Special_folder folder;
        const char* variable;
        Env value;
        std::filesystem::path expected;
    } cases[] = {
        {Special_folder::state, "XDG_STATE_HOME", "/data/state", "/data/state"},
        {Special_folder::state, "XDG_STATE_HOME", std::nullopt, "/home/u/.local/state"},
        {Special_folder::state, "XDG_STATE_HOME", "state", "/home/u/.local/state"},
        {Special_folder::cache, "XDG_CACHE_HOME", "/data/cache", "/data/cache"},
        {Special_folder::cache, "XDG_CACHE_HOME", "", "/home/u/.cache"},
        {Special_folder::cache, "XDG_CACHE_HOME", "./cache", "/home/u/.cache"},
        {Special_folder::data, "XDG_DATA_HOME", "/data/share", "/data/share"},
        {Special_folder::data, "XDG_DATA_HOME", std::nullopt, "/home/u/.local/share"},
        {Special_folder::data, "XDG_DATA_HOME", "share", "/home/u/.local/share"},
    };
    // HOME stays /home/u for every row, which is where each fallback below is rooted; a relative
    // value such as state or ./cache counts as unset.
    const Scoped_env home("HOME", "/home/u");
    for (const auto& c : cases) {
        const Scoped_env variable(c.variable, c.value);
        EXPECT_EQ(special_folder_path(c.folder), c.expected)
            << c.variable << "=" << c.value.value_or("(unset)");
    }
}

// The pictures folder of a temporary home, as user-dirs.dirs in the configuration folder names
// it, when it exists.
TEST(SpecialFolder, PicturesAsUserDirsNamesIt) {
    const testing::Temp_dir home;
    const std::filesystem::path config = home.path() / "config";
    std::filesystem::create_directories(home.path() / "Pictures");
    std::filesystem::create_directories(home.path() / "elsewhere" / "Bilder");
    // An empty file path means no user-dirs.dirs is written. Rows check that a relative
    // XDG_CONFIG_HOME sends the lookup to home/.config, so a file under config is ignored, and
    // that a folder equal to the home, a missing folder or another variable's line all give
    // nullopt.
    const struct {
        Env xdg_config_home;
        std::filesystem::path file;  // empty: none
        std::string line;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {config.string(), config, R"(XDG_PICTURES_DIR="$HOME/Pictures")", home.path() / "Pictures"},
        {config.string(), config,
         "XDG_PICTURES_DIR=\"" + home.path().string() + "/elsewhere/Bilder\"",
         home.path() / "elsewhere" / "Bilder"},
        // ~/.config when XDG_CONFIG_HOME is unset or relative.
        {std::nullopt, home.path() / ".config", R"(XDG_PICTURES_DIR="$HOME/Pictures")",
         home.path() / "Pictures"},
        {"config", home.path() / ".config", R"(XDG_PICTURES_DIR="$HOME/Pictures")",
         home.path() / "Pictures"},
        {"config", config, R"(XDG_PICTURES_DIR="$HOME/Pictures")", std::nullopt},
        // What xdg-user-dirs writes for a folder the user turned off: the home folder.
        {config.string(), config, R"(XDG_PICTURES_DIR="$HOME/")", std::nullopt},
        {config.string(), config, R"(XDG_PICTURES_DIR="$HOME")", std::nullopt},
        {config.string(), config, R"(XDG_PICTURES_DIR="$HOME/Missing")", std::nullopt},
        {config.string(), config, R"(XDG_MUSIC_DIR="$HOME/Pictures")", std::nullopt},
        {config.string(), {}, "", std::nullopt},
    };
    const Scoped_env home_variable("HOME", home.path().string());
    for (const auto& c : cases) {
        // Both candidate configuration folders are emptied first so a file from the previous row
        // cannot be found.
        std::filesystem::remove_all(config);
        std::filesystem::remove_all(home.path() / ".config");
        if (!c.file.empty()) {
            std::filesystem::create_directories(c.file);
            std::ofstream(c.file / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                     << c.line << "\n";
        }
        const Scoped_env xdg("XDG_CONFIG_HOME", c.xdg_config_home);
        EXPECT_EQ(special_folder_path(Special_folder::pictures), c.expected) << c.line;
    }
}

TEST(SpecialFolder, System) {
    EXPECT_EQ(special_folder_path(Special_folder::system), "/usr/lib");
}

}  // namespace
}  // namespace platform
