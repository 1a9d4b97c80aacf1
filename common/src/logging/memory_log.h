#pragma once

// The memory log: a file of fixed size holding a ring of the most recent lines between a
// header and an end record. Lines are enciphered as in the text log but not compressed. The
// file is mapped, so each line is in it once copied there and the ring outlives a crash of
// the process. As in the text log, the carry-over is also written, padded, behind the newest
// record until the next one takes its place.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log_crypt.h"
#include "platform/mapped_file.h"

namespace base {

class Memory_log {
public:
    static constexpr std::size_t ring_size = 3145728;
    static constexpr std::size_t file_size = log_header_size + ring_size + log_end_size;

    // Opens the file, or creates it, at exactly file_size bytes, maps it and writes the
    // header and end records; the ring starts at its beginning. Without the mapping the
    // memory log keeps nothing. Never throws.
    Memory_log(const std::string& path, bool encrypt, const Public_key_bytes& peer_key);
    Memory_log(const Memory_log&) = delete;
    Memory_log& operator=(const Memory_log&) = delete;

    void write(std::string_view line);

    // Writes header, the ring oldest part first (the newest ending with the padded
    // carry-over), and end record to `path`.
    bool DumpToFile(const std::string& path);

    // Writes the file to the disk and stamps its last-write time with now.
    void flush();

private:
    // `output` is the processed record followed by its provisional tail.
    void append(std::span<const std::uint8_t> output, std::size_t record_size);
    void store(std::size_t file_offset, std::span<const std::uint8_t> bytes);
    std::span<std::byte> ring() const;

    std::mutex mutex_;
    log_crypt::LogCrypt crypt_;
    platform::Mapped_file file_;
    std::size_t position_ = 0;
    std::size_t tail_size_ = 0;  // the padded carry-over behind position_
    bool wrapped_ = false;
    std::vector<std::uint8_t> output_;
};

}  // namespace base
