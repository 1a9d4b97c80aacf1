/*
 * Writes the log file through LogCrypt: the constructor opens the file, falling back to the
 * current folder, then writes the crypt header and the opening text. Each write turns one line
 * into output_ and stores it. close adds the shut-down line and the end record. store overwrites
 * the previous padded carry each time, so the file always ends in a readable tail. One mutex
 * serializes write, flush and close.
 */
#include "logging/text_file_sink.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "logging/log_clock.h"
#include "logging/peer_keys.h"
#include "platform/debug_output.h"
#include "platform/private_files.h"

namespace base {

namespace {

std::string opening_text() {
    return fmt::format(
        "\xEF\xBB\xBFlog created at: {}\nLOG format: "
        "[YYYY-MM-DD hh:mm:ss.xxx][tid][LEVEL][FILE(LINE)]FUNCTION\tmessage",
        format_line_time(log_clock_now()));
}

void report_open_failure(const std::string& path, std::ios_base::iostate state) {
    platform::output_debug_string(
        fmt::format("FILE ERROR: could not open log file:[{}]\n\t\t std::ios_base state = {}", path,
                    static_cast<int>(state)));
}

}  // namespace

TextFileSink::TextFileSink(const std::string& path, bool encrypt, const Public_key_bytes& peer_key)
    : crypt_(encrypt, encrypt, log_key_index, peer_key), path_(path) {
    if (!open(path)) {
        platform::output_debug_string(fmt::format("Cannot write log file to location [{}]", path));
        // For example, "/var/log/app/x.log" falls back to "./x.log"; path_ keeps the asked-for
        // path when both attempts fail.
        const std::string fallback = "./" + std::filesystem::path(path).filename().string();
        if (!open(fallback)) {
            platform::output_debug_string(
                fmt::format("cannot open log file at startup [{}]", fallback));
            return;
        }
        path_ = fallback;
    }
    // When crypt_ is not ready, the file stays open but empty, and write drops every line.
    if (!crypt_.ready())
        return;
    const auto header = crypt_.header().to_bytes();
    output_.assign(header.begin(), header.end());
    crypt_.process(opening_text(), false, output_);
    store(true);
    file_.flush();
}

bool TextFileSink::open(const std::string& path) {
    // The log is the user's alone (mode 0600 whatever the umask), and a file of another user or
    // a link planted under its name is not written through.
    if (!platform::open_private_file(path).valid()) {
        // Saved at once, because the reporting calls below may change errno.
        const int reason = errno;
        report_open_failure(path, std::ios::failbit);
        platform::output_debug_string(fmt::format(
            "FILE ERROR: log file [{}] cannot be the user's own: {}", path, std::strerror(reason)));
        return false;
    }
    // Unbuffered: each line reaches the system in one write, so a killed process loses none.
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    file_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (file_.is_open())
        return true;
    report_open_failure(path, file_.rdstate());
    // Clears the failure state so that the fallback open starts from a good stream.
    file_.clear();
    return false;
}

void TextFileSink::write(std::string_view line) {
    const std::lock_guard lock(mutex_);
    if (!file_.is_open() || !crypt_.ready())
        return;
    // output_ holds only this call's bytes; what earlier calls stored is already in the file.
    output_.clear();
    crypt_.process(line, false, output_);
    store(true);
}

void TextFileSink::flush() {
    const std::lock_guard lock(mutex_);
    file_.flush();
}

void TextFileSink::close() {
    const std::lock_guard lock(mutex_);
    if (!file_.is_open())
        return;
    if (crypt_.ready()) {
        output_.clear();
        // The final flag flushes the carry. store(false) then appends no provisional tail, so the
        // end record is the last thing in the file.
        crypt_.process(fmt::format("\nlog shutdown at: {}", format_line_time(log_clock_now())),
                       true, output_);
        const auto end = crypt_.end_record().to_bytes();
        output_.insert(output_.end(), end.begin(), end.end());
        store(false);
    }
    file_.close();
}

void TextFileSink::store(bool provisional_tail) {
    // Example: 40 settled bytes plus an 8-byte padded carry are written as 48, leaving
    // provisional_size_ at 8. The next store seeks back 8 bytes and writes over that tail.
    const std::size_t settled_size = output_.size();
    if (provisional_tail)
        crypt_.append_padded_carry(output_);
    if (provisional_size_ != 0)
        file_.seekp(-static_cast<std::streamoff>(provisional_size_), std::ios::cur);
    file_.write(reinterpret_cast<const char*>(output_.data()),
                static_cast<std::streamsize>(output_.size()));
    // After store(false), this becomes 0.
    provisional_size_ = output_.size() - settled_size;
}

}  // namespace base
