#include "logging/memory_log.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "logging/peer_keys.h"
#include "platform/debug_output.h"

namespace base {

namespace {

constexpr std::uint8_t ring_filler = 0x20;
constexpr std::size_t copy_chunk = 65536;

void put(std::ostream& out, std::span<const std::uint8_t> bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

Memory_log::Memory_log(const std::string& path, bool encrypt, const Public_key_bytes& peer_key)
    : crypt_(encrypt, false, log_key_index, peer_key), path_(path) {
    if (!open())
        return;
    file_.seekp(0);
    put(file_, crypt_.header().to_bytes());
    file_.seekp(static_cast<std::streamoff>(file_size - log_end_size));
    put(file_, crypt_.end_record().to_bytes());
}

bool Memory_log::open() {
    std::error_code error;
    if (!std::filesystem::exists(path_, error))
        std::ofstream(path_, std::ios::binary);
    std::filesystem::resize_file(path_, file_size, error);
    // Unbuffered, so each record is in the file once written.
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    file_.open(path_, std::ios::binary | std::ios::in | std::ios::out);
    if (file_.is_open() && !error)
        return true;
    open_error_ = error ? error.value() : errno;
    file_.close();
    return false;
}

void Memory_log::write(std::string_view line) {
    const std::lock_guard lock(mutex_);
    if (!file_.is_open())
        return;
    output_.clear();
    crypt_.process(line, false, output_);
    const std::size_t record_size = output_.size();
    crypt_.append_padded_carry(output_);
    append(output_, record_size);
}

void Memory_log::append(std::span<const std::uint8_t> output, std::size_t record_size) {
    if (record_size == 0 || record_size >= ring_size)
        return;
    if (record_size >= ring_size - position_) {
        const std::vector<std::uint8_t> filler(ring_size - position_, ring_filler);
        write_ring(position_, filler);
        position_ = 0;
        wrapped_ = true;
    }
    // The padded carry-over behind the record lets a crash leave the whole line; the next
    // record is written over it.
    const bool tail_fits = position_ + output.size() <= ring_size;
    write_ring(position_, output.first(tail_fits ? output.size() : record_size));
    position_ += record_size;
    tail_size_ = tail_fits ? output.size() - record_size : 0;
}

void Memory_log::write_ring(std::size_t offset, std::span<const std::uint8_t> bytes) {
    file_.seekp(static_cast<std::streamoff>(log_header_size + offset));
    put(file_, bytes);
}

bool Memory_log::DumpToFile(const std::string& path) {
    const std::lock_guard lock(mutex_);
    if (!file_.is_open())
        return false;
    // Truncated: a longer file there must not keep its tail behind the copy.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        platform::output_debug_string(fmt::format("DumpToFile Error: {}", errno));
        return false;
    }
    put(out, crypt_.header().to_bytes());
    const std::size_t newest_end = position_ + tail_size_;
    if (wrapped_)
        copy_ring(newest_end, ring_size, out);
    copy_ring(0, newest_end, out);
    put(out, crypt_.end_record().to_bytes());
    out.flush();
    return out.good();
}

void Memory_log::copy_ring(std::size_t from, std::size_t to, std::ofstream& out) {
    std::array<char, copy_chunk> chunk;
    file_.seekg(static_cast<std::streamoff>(log_header_size + from));
    for (std::size_t left = to - from; left > 0 && file_;) {
        const std::size_t size = std::min(left, chunk.size());
        file_.read(chunk.data(), static_cast<std::streamsize>(size));
        out.write(chunk.data(), file_.gcount());
        left -= size;
    }
    file_.clear();
}

void Memory_log::flush() {
    const std::lock_guard lock(mutex_);
    if (!file_.is_open()) {
        platform::output_debug_string(fmt::format("Flush File Error: {}", open_error_));
        return;
    }
    file_.flush();
    std::error_code ignored;
    std::filesystem::last_write_time(path_, std::filesystem::file_time_type::clock::now(), ignored);
}

}  // namespace base
