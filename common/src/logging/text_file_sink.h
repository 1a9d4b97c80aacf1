#pragma once

// The text log file: every line deflated and enciphered as it is written, so that the file
// reads back up to its last line even when the process dies without closing it.

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log_crypt.h"

namespace base {

class TextFileSink {
public:
    // Opens the file (truncating it; made or narrowed to mode 0600), or the same name in the
    // current folder when that fails, and writes the opening text. Without a file every line is
    // dropped. Never throws.
    TextFileSink(const std::string& path, bool encrypt, const Public_key_bytes& peer_key);
    TextFileSink(const TextFileSink&) = delete;
    TextFileSink& operator=(const TextFileSink&) = delete;

    // The file being written; the path asked for when no file could be opened.
    const std::string& path() const { return path_; }

    void write(std::string_view line);
    void flush();
    // Writes the shut-down line and the end record; later lines are dropped.
    void close();

private:
    bool open(const std::string& path);
    void store(bool provisional_tail);

    std::mutex mutex_;
    log_crypt::LogCrypt crypt_;
    std::string path_;
    std::ofstream file_;
    std::vector<std::uint8_t> output_;
    // The carry-over is also written, padded and enciphered, after each line and overwritten by
    // the next one, so the last line survives a crash; a closed file ends exactly as the format
    // says.
    std::size_t provisional_size_ = 0;
};

}  // namespace base
