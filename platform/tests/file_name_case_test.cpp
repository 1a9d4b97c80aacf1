/*
 * Checks find_file_ignoring_case against real files in a temporary folder. The last component is
 * matched without regard to case. An exact name or a missing one comes back as asked, and the
 * folders above are taken as written.
 */
#include "platform/file_name_case.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace platform {
namespace {

using testing::Temp_dir;

void touch(const std::filesystem::path& file) {
    std::ofstream(file) << "x";
}

TEST(FileNameCase, FindsTheEntryWhateverTheCaseOfTheLastComponent) {
    const Temp_dir dir;
    touch(dir.path() / "tarnis.ini");
    touch(dir.path() / "exact.INI");
    touch(dir.path() / "Twice.ini");
    // Both files match "twice.ini"; 'T' is 0x54 and 't' is 0x74, so "Twice.ini" comes first in
    // byte order.
    touch(dir.path() / "twice.INI");
    const struct {
        const char* asked;
        const char* expected;
    } cases[] = {
        {"Tarnis.ini", "tarnis.ini"},
        {"TARNIS.INI", "tarnis.ini"},
        {"exact.INI", "exact.INI"},
        {"twice.ini", "Twice.ini"},  // several match: the first in byte order
        {"missing.ini", "missing.ini"},
        {"tarnis.ini.bak", "tarnis.ini.bak"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_file_ignoring_case(dir.path() / c.asked), dir.path() / c.expected)
            << c.asked;
    }
}

TEST(FileNameCase, OnlyTheLastComponentIsFolded) {
    const Temp_dir dir;
    std::filesystem::create_directory(dir.path() / "conf");
    touch(dir.path() / "conf" / "tarnis.ini");
    // No "CONF" folder exists on a case-sensitive file system, so the path comes back unchanged.
    EXPECT_EQ(find_file_ignoring_case(dir.path() / "CONF" / "Tarnis.ini"),
              dir.path() / "CONF" / "Tarnis.ini");
    EXPECT_EQ(find_file_ignoring_case(dir.path() / "conf" / "Tarnis.ini"),
              dir.path() / "conf" / "tarnis.ini");
}

}  // namespace
}  // namespace platform
