/*
 * Reads an announced screenshot from disk in 64 KiB chunks and decodes it only when the bytes read
 * hash to the announced MD5. Folders, missing files and files over the size bound are turned away
 * before decoding. read_screenshot reads with the same bound it checked the size against, so a
 * file that grows between the two steps is refused too.
 */
#include "snapshot/snapshot_screenshot_file.h"

#include <array>
#include <fstream>
#include <system_error>

#include "bytes/md5.h"

namespace omra_zast::mira_plugin {

namespace fs = std::filesystem;

std::optional<std::string> read_file_within(const fs::path& file, std::uintmax_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    // A short last chunk makes read() fail, but gcount() still counts its bytes, so that tail is
    // appended before the loop ends.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        // Checked after each append, so no more than one chunk past the limit is ever held.
        if (bytes.size() > limit)
            return std::nullopt;
    }
    return bytes;
}

// The bytes decoded are the bytes checked, so a file replaced meanwhile is never decorated.
Screenshot_read read_screenshot(const fs::path& image, const std::string& expected_md5) {
    using Outcome = Screenshot_read::Outcome;
    Screenshot_read read;
    std::error_code error;
    if (!fs::is_regular_file(image, error))
        return read;
    // A size that cannot be taken leaves the outcome at not_announced.
    read.file_size = fs::file_size(image, error);
    if (error)
        return read;
    if (read.file_size > largest_screenshot_file) {
        read.outcome = Outcome::too_large;
        return read;
    }
    // A file grown since its size was taken is no longer the announced one.
    const std::optional<std::string> bytes = read_file_within(image, largest_screenshot_file);
    // A failed read or a hash mismatch also gives not_announced, with file_size already filled in.
    if (!bytes || common::md5_hex(*bytes) != expected_md5)
        return read;
    std::optional<Snapshot_canvas> canvas = Snapshot_canvas::decode(*bytes);
    if (!canvas) {
        read.outcome = Outcome::undecodable;
        return read;
    }
    read.outcome = Outcome::decoded;
    read.canvas = std::make_shared<Snapshot_canvas>(std::move(*canvas));
    return read;
}

}  // namespace omra_zast::mira_plugin
