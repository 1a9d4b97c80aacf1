/*
 * Tests read_file_version against a program built with a version note, this test's own executable,
 * and damaged copies. The fixture keeps the note program's bytes in memory and writes numbered
 * variants into a temporary folder. It locates the note by its header bytes so that single fields
 * can be overwritten. Every broken, truncated or random input must give either nothing or the
 * build's own version.
 */
#include "platform/file_version.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "test_support.h"

namespace platform {
namespace {

using Bytes = std::vector<char>;

const File_version build_version{VELK_VERSION_MAJOR, VELK_VERSION_MINOR, VELK_VERSION_BUILD,
                                 VELK_VERSION_REVISION};

Bytes read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class FileVersionTest : public ::testing::Test {
protected:
    std::filesystem::path write(const Bytes& bytes) {
        // written_ gives each file a fresh name, file0, file1 and so on, so earlier files survive.
        const auto file = temp_.path() / ("file" + std::to_string(written_++));
        std::ofstream(file, std::ios::binary).write(bytes.data(), bytes.size());
        return file;
    }

    // Where the version note's header starts in the program with the note.
    std::size_t note_offset() const {
        const char header[] = "\5\0\0\0\10\0\0\0\1\0\0\0VELK";
        const auto found = std::search(program_.begin(), program_.end(), header,
                                       header + sizeof header);  // with the name's '\0'
        EXPECT_NE(found, program_.end());
        return static_cast<std::size_t>(found - program_.begin());
    }

    testing::Temp_dir temp_;
    // VERSION_NOTE_PROGRAM comes from the build.
    const Bytes program_ = read_bytes(VERSION_NOTE_PROGRAM);
    int written_ = 0;
};

TEST_F(FileVersionTest, ReadsTheNoteTheBuildWrites) {
    EXPECT_EQ(read_file_version(VERSION_NOTE_PROGRAM), build_version);
}

TEST_F(FileVersionTest, NothingFromAProgramWithoutTheNote) {
    // This guards that executable_path names this test binary, which carries no note.
    EXPECT_EQ(executable_path().filename(), "platform_file_version_test");
    EXPECT_EQ(read_file_version(executable_path()), std::nullopt);
}

TEST_F(FileVersionTest, NothingFromFilesThatAreNotOurElf) {
    Bytes text(4000, 'x');
    Bytes elf32 = program_;
    // The rest of the file is intact, so these cases show that the class and data bytes alone
    // decide rejection.
    elf32[EI_CLASS] = ELFCLASS32;
    Bytes big_endian = program_;
    big_endian[EI_DATA] = ELFDATA2MSB;
    for (const auto& file : {temp_.path() / "missing", temp_.path(), write({}), write(text),
                             write(elf32), write(big_endian)}) {
        EXPECT_EQ(read_file_version(file), std::nullopt) << file;
    }
}

TEST_F(FileVersionTest, ABrokenNoteGivesNothing) {
    const std::size_t note = note_offset();
    const struct {
        std::size_t field;  // 0 name size, 4 description size, 8 type
        std::uint32_t value;
    } breaks[] = {{4, 0xFFFFFFFF}, {4, 4}, {0, 0xFFFFFFF0}, {0, 4}, {8, 2}};
    for (const auto& broken : breaks) {
        Bytes bytes = program_;
        std::memcpy(bytes.data() + note + broken.field, &broken.value, sizeof broken.value);
        EXPECT_EQ(read_file_version(write(bytes)), std::nullopt)
            << broken.field << " = " << broken.value;
    }
}

TEST_F(FileVersionTest, TruncatedCopiesGiveTheVersionOrNothing) {
    // This gives about 300 prefixes: a 600,000-byte program gives a step of 2000, and programs
    // under 300 bytes step by 1.
    const std::size_t step = std::max<std::size_t>(program_.size() / 300, 1);
    for (std::size_t size = 0; size < program_.size(); size += step) {
        const auto file = write(Bytes(program_.begin(), program_.begin() + size));
        const auto version = read_file_version(file);
        EXPECT_TRUE(!version || *version == build_version) << size;
        std::filesystem::remove(file);
    }
}

TEST_F(FileVersionTest, GarbageSectionTablesGiveNothing) {
    // A fixed seed makes every run see the same bytes.
    std::mt19937 random(20240611);
    Elf64_Ehdr header;
    // A real header starts each file, so only the section table and the bytes it points at are
    // random.
    std::memcpy(&header, program_.data(), sizeof header);
    for (int round = 0; round < 200; ++round) {
        Bytes bytes(4096);
        std::ranges::generate(bytes, [&] { return static_cast<char>(random()); });
        header.e_shnum = static_cast<Elf64_Half>(random() % 64);
        // Even rounds put the table inside the 4096 bytes, and odd rounds anywhere in random()'s
        // 32-bit range.
        header.e_shoff = round % 2 == 0 ? random() % bytes.size() : random();
        std::memcpy(bytes.data(), &header, sizeof header);
        const auto file = write(bytes);
        EXPECT_EQ(read_file_version(file), std::nullopt) << round;
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace platform
