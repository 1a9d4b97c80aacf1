/*
 * Writes one crash record using only stack buffers and raw file descriptors. write_crash_record
 * names the file from the crash directory, the current second and the process id, and creates the
 * partial file exclusively. It writes the signal, address and time, then the caller's prepared
 * fixed fields and a symbol backtrace, and finally closes the file and renames it to the record
 * name. Fixed_text holds each path and field text in a PATH_MAX array on the stack, so building a
 * record allocates nothing.
 */
#include "crash_record_writer.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "crash_record_files.h"

namespace crash_report {
namespace {

constexpr int max_frames = 64;

// Text built in place, cut at its capacity.
class Fixed_text {
public:
    Fixed_text& operator<<(std::string_view text) {
        for (const char c : text) {
            // One byte is kept for the terminator, so characters past capacity minus one are
            // dropped rather than written.
            if (size_ + 1 < sizeof buffer_)
                buffer_[size_++] = c;
        }
        buffer_[size_] = '\0';
        return *this;
    }
    Fixed_text& number(std::uintmax_t value, unsigned base = 10) {
        char digits[32];
        int count = 0;
        do {
            // Digits come out lowest first: 300 in base 10 gives 0, 0, 3, which the loop below
            // appends in reverse as "300". Base 16 uses lowercase digits.
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        while (count > 0)
            *this << std::string_view(&digits[--count], 1);
        return *this;
    }
    const char* c_str() const { return buffer_; }
    std::string_view view() const { return {buffer_, size_}; }

private:
    char buffer_[PATH_MAX] = {};
    std::size_t size_ = 0;
};

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // A short write sends the rest on the next pass; zero or an error stops the loop and
        // leaves the record cut short.
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void write_fields(int fd,
                  const Record_context& context,
                  int signal_number,
                  const void* address,
                  std::uintmax_t seconds) {
    Fixed_text fields;
    fields << "signal=";
    fields.number(static_cast<unsigned>(signal_number)) << "\naddress=0x";
    fields.number(reinterpret_cast<std::uintptr_t>(address), 16) << "\ntime=";
    fields.number(seconds) << "\n";
    write_all(fd, fields.view());
    write_all(fd, context.fixed_fields);
}

void write_backtrace(int fd) {
    write_all(fd, backtrace_heading);
    write_all(fd, "\n");
    void* frames[max_frames];
    const int count = ::backtrace(frames, max_frames);
    ::backtrace_symbols_fd(frames, count, fd);
}

}  // namespace

void prepare_backtrace() {
    void* frame[1];
    ::backtrace(frame, 1);
}

void write_crash_record(const Record_context& context, int signal_number, const void* address) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    Fixed_text stem;
    stem << context.directory << "/";
    stem.number(static_cast<std::uintmax_t>(now.tv_sec)) << "-";
    stem.number(static_cast<std::uintmax_t>(::getpid()));
    Fixed_text partial;
    partial << stem.view() << partial_extension;
    Fixed_text complete;
    complete << stem.view() << record_extension;

    // O_EXCL refuses an existing file, so a second record for the same second and process does not
    // overwrite the first one.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    write_fields(fd, context, signal_number, address, static_cast<std::uintmax_t>(now.tv_sec));
    write_backtrace(fd);
    ::close(fd);
    ::rename(partial.c_str(), complete.c_str());
}

}  // namespace crash_report
