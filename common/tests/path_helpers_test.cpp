/*
 * Checks the path helpers on drive, UNC, device, POSIX and mixed-separator paths. Each table row
 * drives the UTF-8 and UTF-16 forms of both the file-name and parent-path helpers, and all four
 * calls must agree. Further tests cover resolve_beside, which joins a relative path to the folder
 * of an absolute one, and path_exists for files, folders and the empty string.
 */
#include "text/path_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "text/text_convert.h"

namespace omra_zast::common {
namespace {

std::u16string utf16_of(const std::string& utf8) {
    std::u16string utf16;
    // A failed conversion is reported as a test failure, and the test goes on with whatever came
    // back.
    EXPECT_TRUE(from_utf8(utf8, utf16));
    return utf16;
}

// A nullopt field means the helper must return false, and its output is then not checked.
struct Decomposition {
    std::string path;
    std::optional<std::string> file_name;
    std::optional<std::string> parent;
};

// For example, a trailing separator leaves no file name, and a doubled separator counts once, so
// D:\a\\b has parent D:\a. Roots such as D:\, / and \\server are their own parent, a bare name has
// no parent, and the empty path yields neither.
const Decomposition decompositions[] = {
    {R"(D:\a\b.txt)", "b.txt", R"(D:\a)"},
    {R"(D:\a\b\)", std::nullopt, R"(D:\a\b)"},
    {R"(D:\a\\b)", "b", R"(D:\a)"},
    {R"(D:\b.txt)", "b.txt", R"(D:\)"},
    {R"(D:\)", std::nullopt, R"(D:\)"},
    {"D:", std::nullopt, "D:"},
    {"C:b.txt", "b.txt", "C:"},
    {"/home/u/velk_helper.ini", "velk_helper.ini", "/home/u"},
    {"/x", "x", "/"},
    {"/", std::nullopt, "/"},
    {R"(a/b\c)", "c", R"(a/b)"},
    {"name", "name", std::nullopt},
    {"", std::nullopt, std::nullopt},
    {R"(\\server\share\f)", "f", R"(\\server\share)"},
    {R"(\\server\f)", "f", R"(\\server\)"},
    {R"(\\server)", std::nullopt, R"(\\server)"},
    {R"(\\?\C:\f)", "f", R"(\\?\C:)"},
    {R"(\\.\pipe\x)", "x", R"(\\.\pipe)"},
    {"//srv/x", "x", "//srv/"},
};

TEST(PathHelpers, TakeBothFormsApartAlike) {
    for (const auto& [path, file_name, parent] : decompositions) {
        std::string name8, parent8;
        std::u16string name16, parent16;
        EXPECT_EQ(file_name_of(path, name8), file_name.has_value()) << path;
        EXPECT_EQ(file_name_of(utf16_of(path), name16), file_name.has_value()) << path;
        EXPECT_EQ(parent_path_of(path, parent8), parent.has_value()) << path;
        EXPECT_EQ(parent_path_of(utf16_of(path), parent16), parent.has_value()) << path;
        // Outputs are compared only where success was expected.
        if (file_name) {
            EXPECT_EQ(name8, *file_name) << path;
            EXPECT_EQ(name16, utf16_of(*file_name)) << path;
        }
        if (parent) {
            EXPECT_EQ(parent8, *parent) << path;
            EXPECT_EQ(parent16, utf16_of(*parent)) << path;
        }
    }
}

TEST(PathHelpers, Utf8FormsKeepTheBytesAndRefuseWhatDoesNotConvert) {
    std::string out;
    // Accepted inputs come back with their bytes unchanged.
    ASSERT_TRUE(file_name_of("/tmp/\xF0\x9F\x98\x80.png", out));
    EXPECT_EQ(out, "\xF0\x9F\x98\x80.png");
    ASSERT_TRUE(parent_path_of("/tmp/\xA9/x", out));
    EXPECT_EQ(out, "/tmp/\xA9");

    // These two inputs must be refused with false.
    EXPECT_FALSE(file_name_of("/tmp/a\xE4", out));
    EXPECT_FALSE(parent_path_of("/tmp/a/b\xE4", out));
}

TEST(ResolveBeside, JoinsTheFolderOfAnAbsolutePath) {
    struct Case {
        std::string absolute, relative;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"(D:\game\helper.exe)", "tarnis.ini", R"(D:\game/tarnis.ini)"},
        {R"(D:\helper.exe)", "tarnis.ini", R"(D:\tarnis.ini)"},
        {"/opt/velk/velk_helper", "login/x.so", "/opt/velk/login/x.so"},
        {"/velk_helper", "x", "/x"},
        {R"(\\srv\share\a.exe)", "b", R"(\\srv\share/b)"},
        {R"(\\?\C:\a.exe)", "b", R"(\\?\C:/b)"},
        {R"(game\helper.exe)", "x", std::nullopt},
        {"C:helper.exe", "x", std::nullopt},
        {R"(\game\helper.exe)", "x", std::nullopt},
        {"", "x", std::nullopt},
        {"/a/b", "\xE4", std::nullopt},
        {"/a/b\xE4", "x", std::nullopt},
    };
    for (const auto& [absolute, relative, expected] : cases) {
        std::string result;
        EXPECT_EQ(resolve_beside(absolute, relative, result), expected.has_value()) << absolute;
        if (expected) {
            EXPECT_EQ(result, *expected) << absolute;
        }
    }
}

TEST(PathExists, AnswersForFilesAndFolders) {
    const std::filesystem::path dir = testing::TempDir();
    const std::filesystem::path file =
        dir / ("velk_path_exists_" + std::to_string(std::random_device()()) + ".txt");
    std::ofstream(file) << "x";

    EXPECT_TRUE(path_exists(utf16_of(file.string())));
    EXPECT_TRUE(path_exists(utf16_of(dir.string())));
    std::filesystem::remove(file);
    EXPECT_FALSE(path_exists(utf16_of(file.string())));
    EXPECT_FALSE(path_exists(u""));
}

}  // namespace
}  // namespace omra_zast::common
