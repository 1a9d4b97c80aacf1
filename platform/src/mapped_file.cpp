#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

std::error_code system_error(int value) {
    return {value, std::system_category()};
}

std::error_code last_system_error() {
    return system_error(errno);
}

}  // namespace

Mapped_file::Mapped_file(const std::filesystem::path& path, std::size_t size) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = last_system_error();
        return;
    }
    error_ = size_exactly(size);
    if (!error_) {
        error_ = map(size);
    }
    if (error_) {
        ::close(fd_);
        fd_ = -1;
    }
}

Mapped_file::~Mapped_file() {
    if (valid()) {
        ::munmap(view_.data(), view_.size());
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::error_code Mapped_file::size_exactly(std::size_t size) {
    // Every block is allocated now: a hole would be filled on the first store into it, and on
    // a full disk that store ends the process with SIGBUS instead of failing here. Allocating
    // only ever grows the file, so a longer one is cut afterwards.
    if (const int error = ::posix_fallocate(fd_, 0, static_cast<off_t>(size)); error != 0) {
        return system_error(error);
    }
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        return last_system_error();
    }
    return {};
}

std::error_code Mapped_file::map(std::size_t size) {
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
        return last_system_error();
    }
    view_ = {static_cast<std::byte*>(view), size};
    return {};
}

bool Mapped_file::flush() {
    if (!valid()) {
        return false;
    }
    if (::msync(view_.data(), view_.size(), MS_SYNC) != 0) {
        error_ = last_system_error();
        return false;
    }
    return true;
}

bool Mapped_file::touch() {
    if (!valid()) {
        return false;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::futimens(fd_, times) != 0) {
        error_ = last_system_error();
        return false;
    }
    return true;
}

}  // namespace platform
