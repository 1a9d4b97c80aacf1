/*
 * Keeps the most recent log lines in a mapped file of fixed size. The constructor writes the
 * header and the end record at the two ends. write enciphers each line under a mutex, and append
 * copies the record into the ring behind the header, wrapping to the start when the rest of the
 * ring would not hold it. position_, tail_size_ and wrapped_ together tell DumpToFile where the
 * newest data ends and whether older data lies behind it.
 */
#include "logging/memory_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "logging/peer_keys.h"
#include "platform/debug_output.h"

namespace base {

namespace {

// Overwrites the end of the ring that a wrap leaves unused, where older records lay.
constexpr std::byte ring_filler{0x20};

void put(std::ostream& out, std::span<const std::byte> bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void put(std::ostream& out, std::span<const std::uint8_t> bytes) {
    put(out, std::as_bytes(bytes));
}

}  // namespace

Memory_log::Memory_log(const std::string& path, bool encrypt, const Public_key_bytes& peer_key)
    : crypt_(encrypt, false, log_key_index, peer_key), file_(path, file_size) {
    if (!file_.valid())
        return;
    // When the mapping failed, nothing is written, and every later call checks valid() first.
    store(0, crypt_.header().to_bytes());
    store(file_size - log_end_size, crypt_.end_record().to_bytes());
}

void Memory_log::write(std::string_view line) {
    const std::lock_guard lock(mutex_);
    if (!file_.valid())
        return;
    output_.clear();
    // output_ is reused across lines to keep its capacity, which the mutex makes safe. record_size
    // counts only the finished record; the padded carry-over appended next is provisional.
    crypt_.process(line, false, output_);
    const std::size_t record_size = output_.size();
    crypt_.append_padded_carry(output_);
    append(output_, record_size);
}

void Memory_log::append(std::span<const std::uint8_t> output, std::size_t record_size) {
    // A record of zero bytes, or one as large as the whole ring, is not stored.
    if (record_size == 0 || record_size >= ring_size)
        return;
    // ">=" also wraps when the record would end exactly at the ring's end, so position_ always
    // stays below ring_size. Example: with position_ at ring_size - 100, a 100-byte record wraps
    // to 0.
    if (record_size >= ring_size - position_) {
        std::ranges::fill(ring().subspan(position_), ring_filler);
        position_ = 0;
        wrapped_ = true;
    }
    // The padded carry-over behind the record lets a crash leave the whole line; the next
    // record is written over it.
    const bool tail_fits = position_ + output.size() <= ring_size;
    // The tail is stored only when the record and the tail both fit before the ring's end;
    // otherwise only the record is stored and no tail is counted.
    store(log_header_size + position_, output.first(tail_fits ? output.size() : record_size));
    position_ += record_size;
    tail_size_ = tail_fits ? output.size() - record_size : 0;
}

void Memory_log::store(std::size_t file_offset, std::span<const std::uint8_t> bytes) {
    // No bounds check is made here; callers keep the offsets within file_size.
    std::memcpy(file_.bytes().data() + file_offset, bytes.data(), bytes.size());
}

std::span<std::byte> Memory_log::ring() const {
    return file_.bytes().subspan(log_header_size, ring_size);
}

bool Memory_log::DumpToFile(const std::string& path) {
    const std::lock_guard lock(mutex_);
    if (!file_.valid())
        return false;
    // Truncated: a longer file there must not keep its tail behind the copy.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        platform::output_debug_string(fmt::format("DumpToFile Error: {}", errno));
        return false;
    }
    put(out, crypt_.header().to_bytes());
    // Never beyond ring_size, because the tail is counted only when it fitted.
    const std::size_t newest_end = position_ + tail_size_;
    // After a wrap the oldest lines lie behind the newest end. Example: with position_ 1000 and a
    // 16-byte tail, bytes 1016 to the ring's end come first, then bytes 0 to 1016.
    if (wrapped_)
        put(out, ring().subspan(newest_end));
    put(out, ring().first(newest_end));
    put(out, crypt_.end_record().to_bytes());
    out.flush();
    return out.good();
}

void Memory_log::flush() {
    // Under the lock: the mapping records the error of its last flush or touch.
    const std::lock_guard lock(mutex_);
    // Short-circuits: an invalid mapping or a failed flush skips touch, and the error printed is
    // the mapping's last recorded one.
    if (!file_.valid() || !file_.flush() || !file_.touch())
        platform::output_debug_string(fmt::format("Flush File Error: {}", file_.error().value()));
}

}  // namespace base
