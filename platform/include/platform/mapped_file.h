#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <system_error>

namespace platform {

// A file of a fixed size mapped whole, shared and read-write. What is stored in the view is
// in the file as soon as it is stored: the kernel keeps it when the process is killed.
class Mapped_file {
public:
    // Opens `path`, or creates it with mode 0600, makes it exactly `size` bytes (more than 0)
    // with every block allocated, and maps it. On failure the object is invalid and error()
    // says why.
    Mapped_file(const std::filesystem::path& path, std::size_t size);
    ~Mapped_file();
    Mapped_file(const Mapped_file&) = delete;
    Mapped_file& operator=(const Mapped_file&) = delete;

    bool valid() const { return !view_.empty(); }
    // The whole file; empty when invalid. Any thread may store into it.
    std::span<std::byte> bytes() const { return view_; }

    // Writes the view to the disk and waits for it.
    bool flush();
    // Sets the last-write time to now; the last-access time is kept.
    bool touch();

    // The last failure of opening, flush or touch. flush and touch record it, so calls of
    // them from several threads must be serialised.
    std::error_code error() const { return error_; }

private:
    std::error_code size_exactly(std::size_t size);
    std::error_code map(std::size_t size);

    int fd_ = -1;
    std::span<std::byte> view_;
    std::error_code error_;
};

}  // namespace platform
