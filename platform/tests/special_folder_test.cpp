#include "platform/special_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include "test_support.h"

namespace platform {
namespace {

using testing::Scoped_env;

using Env = std::optional<std::string>;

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
        const Scoped_env app_data("APPDATA", c.app_data);
        const Scoped_env xdg("XDG_CONFIG_HOME", c.xdg_config_home);
        const Scoped_env home("HOME", c.home);
        EXPECT_EQ(special_folder_path(Special_folder::app_data), c.expected) << c.expected;
    }
}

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

TEST(SpecialFolder, System) {
    EXPECT_EQ(special_folder_path(Special_folder::system), "/usr/lib");
}

}  // namespace
}  // namespace platform
