/*
 * Reads a four-part version number from a 64-bit little-endian ELF file, kept in a note named
 * "VELK" of type 1. read_file_version checks the ELF header, then reads each section header in
 * turn; for a note section it reads the whole section and walks its notes, and the first matching
 * note gives the version. Every read goes through File_reader, which refuses any range past the
 * file's end, so a truncated or damaged file yields nothing.
 */
#include "platform/file_version.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <span>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view version_note_name{"VELK\0", 5};
constexpr std::uint32_t version_note_type = 1;
constexpr std::size_t version_note_size = 8;
// Note sections of our binaries hold a few dozen bytes; a bigger one is not worth reading.
constexpr std::uint64_t largest_note_section = 1 << 20;

// Bounded reads from a file that may be truncated or garbage.
class File_reader {
public:
    explicit File_reader(const std::filesystem::path& path) : file_(path, std::ios::binary) {
        std::error_code error;
        size_ = std::filesystem::file_size(path, error);
        // With the size unknown it stays 0, so every later read fails.
        if (error) {
            size_ = 0;
        }
    }

    bool read(std::uint64_t offset, void* out, std::uint64_t count) {
        // Written so that offset plus count cannot overflow.
        if (offset > size_ || count > size_ - offset) {
            return false;
        }
        file_.seekg(static_cast<std::streamoff>(offset));
        file_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
        // A read that stops short counts as failed.
        return static_cast<std::uint64_t>(file_.gcount()) == count;
    }

    template <typename Record>
    bool read(std::uint64_t offset, Record& out) {
        return read(offset, &out, sizeof out);
    }

private:
    std::ifstream file_;
    std::uint64_t size_ = 0;
};

std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
    // Rounds up to a multiple: 5 with alignment 4 gives 8, and 8 stays 8.
    return (value + alignment - 1) / alignment * alignment;
}

File_version decode_version(std::span<const unsigned char, version_note_size> bytes) {
    const auto number = [&](std::size_t index) {
        // Each number is two bytes, low byte first: 01 00 02 00 03 00 04 00 gives 1.2.3.4.
        return static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    };
    return {number(0), number(1), number(2), number(3)};
}

std::optional<File_version> version_in_notes(std::span<const unsigned char> notes,
                                             std::uint64_t alignment) {
    std::uint64_t position = 0;
    while (notes.size() - position >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr header;
        std::memcpy(&header, notes.data() + position, sizeof header);
        position += sizeof header;
        // The name is padded to the alignment before the description begins.
        const std::uint64_t name_span = align_up(header.n_namesz, alignment);
        // A note whose name or description runs past the section ends the walk.
        if (name_span > notes.size() - position ||
            header.n_descsz > notes.size() - position - name_span) {
            return std::nullopt;
        }
        const std::string_view name(reinterpret_cast<const char*>(notes.data() + position),
                                    header.n_namesz);
        const auto description = notes.subspan(position + name_span, header.n_descsz);
        if (header.n_type == version_note_type && name == version_note_name &&
            description.size() == version_note_size) {
            return decode_version(description.first<version_note_size>());
        }
        // The last description may lack its padding; clipping to what is left keeps position
        // inside the section, so the unsigned subtraction in the loop test cannot wrap.
        position += name_span + std::min(align_up(header.n_descsz, alignment),
                                         notes.size() - position - name_span);
    }
    return std::nullopt;
}

std::optional<File_version> version_in_section(File_reader& reader, const Elf64_Shdr& section) {
    if (section.sh_type != SHT_NOTE || section.sh_size > largest_note_section) {
        return std::nullopt;
    }
    std::vector<unsigned char> notes(section.sh_size);
    if (!reader.read(section.sh_offset, notes.data(), notes.size())) {
        return std::nullopt;
    }
    // Notes count as 8-aligned only when the section says so; any other alignment is read as 4.
    return version_in_notes(notes, section.sh_addralign == 8 ? 8 : 4);
}

// The entry size must equal Elf64_Shdr, so that stepping by its size lands on each section header.
bool is_our_kind_of_elf(const Elf64_Ehdr& header) {
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
           header.e_shentsize == sizeof(Elf64_Shdr);
}

}  // namespace

std::optional<File_version> read_file_version(const std::filesystem::path& file) {
    File_reader reader(file);
    Elf64_Ehdr header;
    if (!reader.read(0, header) || !is_our_kind_of_elf(header)) {
        return std::nullopt;
    }
    for (std::uint64_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr section;
        // One unreadable section header ends the search.
        if (!reader.read(header.e_shoff + index * sizeof section, section)) {
            return std::nullopt;
        }
        if (const auto version = version_in_section(reader, section)) {
            return version;
        }
    }
    return std::nullopt;
}

std::filesystem::path executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    // Gives an empty path when the link cannot be read.
    return error ? std::filesystem::path() : path;
}

}  // namespace platform
