/*
 * Tests user_dir_in, which reads the named folder from user-dirs.dirs text with the given home:
 * rows cover accepted forms, with escapes, whitespace and path normalisation, and forms that give
 * nullopt.
 */
#include "platform/user_dirs.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Folder = std::optional<std::filesystem::path>;
using namespace std::string_literals;

// A trailing slash and dot segments are dropped, $HOME alone gives the home itself, and a later
// line that is not valid leaves the earlier one in force; a NUL byte inside the value gives
// nullopt.
TEST(UserDirs, TheFolderALineNames) {
    const struct {
        std::string text;
        Folder expected;
    } cases[] = {
        {R"(XDG_PICTURES_DIR="$HOME/Pictures")", "/home/u/Pictures"},
        {R"(XDG_PICTURES_DIR="/srv/photos/")", "/srv/photos"},
        {R"(XDG_PICTURES_DIR="$HOME/My\ \"Pics\"")", "/home/u/My \"Pics\""},
        {" \tXDG_PICTURES_DIR = \"$HOME//Pictures/./x/..\"", "/home/u/Pictures"},
        {R"(XDG_PICTURES_DIR="$HOME/")", "/home/u"},
        {R"(XDG_PICTURES_DIR="$HOME")", "/home/u"},
        // The last line counts, as when a shell reads the file; comments and others do not.
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/u/b"},
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"relative\"\n", "/home/u/a"},
        {"# XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME/b\"", std::nullopt},
        // Forms xdg-user-dirs does not write.
        {R"(XDG_PICTURES_DIR="Pictures")", std::nullopt},
        {R"(XDG_PICTURES_DIR="$HOMEPictures")", std::nullopt},
        {R"(XDG_PICTURES_DIR="~/Pictures")", std::nullopt},
        {R"(XDG_PICTURES_DIR=$HOME/Pictures)", std::nullopt},
        {R"(XDG_PICTURES_DIR="$HOME/Pictures)", std::nullopt},
        {R"(XDG_PICTURES_DIRECTORY="$HOME/Pictures")", std::nullopt},
        {"XDG_PICTURES_DIR=\"$HOME/a\0b\""s, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // With PICTURES only XDG_PICTURES_DIR lines count, and /home/u replaces $HOME.
        EXPECT_EQ(user_dir_in(c.text, "PICTURES", "/home/u"), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace platform
