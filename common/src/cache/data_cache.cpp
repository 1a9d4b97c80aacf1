#include "cache/data_cache.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "bytes/byte_order.h"
#include "cache/cache_cipher.h"
#include "logging/log.h"
#include "platform/private_files.h"
#include "text/text_convert.h"

namespace omra_zast::common {

namespace {

constexpr std::size_t header_size = 20;
// From 1 January 1601 to 1 January 1970.
constexpr std::int64_t minutes_from_1601_to_1970 = 11644473600 / 60;

struct Cache_state {
    std::u16string directory;
    base::Tea_key key = *cache_key_from(default_local_cache_key);
};

Cache_state& cache_state() {
    static Cache_state state;
    return state;
}

struct Header {
    std::uint32_t type = 0;
    std::int64_t write_minutes = 0;
    std::int32_t valid_minutes = 0;
    std::uint32_t length = 0;
};

struct File_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, File_closer>;

bool valid_type(std::uint32_t type) {
    return type == 1 || type == 2;
}

std::string file_path_of(std::uint32_t type) {
    std::string directory;
    to_utf8(cache_state().directory, directory);
    return fmt::format("{}/cache_data_{}.dat", directory, type);
}

// The local clock read as a file time, in whole minutes.
std::int64_t local_minutes_since_1601() {
    using namespace std::chrono;
    const std::tm local = fmt::localtime(std::time(nullptr));
    const sys_days date = year{local.tm_year + 1900} /
                          month{static_cast<unsigned>(local.tm_mon + 1)} /
                          day{static_cast<unsigned>(local.tm_mday)};
    const minutes since_1970 =
        date.time_since_epoch() + hours{local.tm_hour} + minutes{local.tm_min};
    return since_1970.count() + minutes_from_1601_to_1970;
}

// The stored write time comes from the file, so the age may lie beyond the 64-bit range: a
// write time far in the past makes it too large to count (outlived), one far in the future
// too negative (a clock that went back, so still valid).
bool outlived(const Header& header, std::int64_t now_minutes) {
    std::int64_t age = 0;
    if (__builtin_sub_overflow(now_minutes, header.write_minutes, &age))
        return header.write_minutes < 0;
    return age > header.valid_minutes;
}

template <typename Integer>
void append_le(std::string& out, Integer value) {
    char bytes[sizeof(Integer)];
    store_le(bytes, value);
    out.append(bytes, sizeof bytes);
}

std::string encode_header(const Header& header) {
    std::string bytes;
    append_le(bytes, header.type);
    append_le(bytes, header.write_minutes);
    append_le(bytes, header.valid_minutes);
    append_le(bytes, header.length);
    return bytes;
}

Header decode_header(const unsigned char (&bytes)[header_size]) {
    return {load_le<std::uint32_t>(bytes), load_le<std::int64_t>(bytes + 4),
            load_le<std::int32_t>(bytes + 12), load_le<std::uint32_t>(bytes + 16)};
}

// Opens the file for reading and writing, creating it when missing, without cutting it. The
// blobs are the user's: the file is private to them (0600) in a private folder (0700).
File open_for_writing(const std::string& path) {
    platform::Owned_fd fd = platform::open_private_file(path);
    if (!fd.valid())
        return nullptr;
    File file(::fdopen(fd.get(), "r+b"));
    if (file)
        fd.release();
    return file;
}

// Whatever the write reached is the file's new end, so an older, longer content leaves
// nothing behind.
void cut_at_current_position(std::FILE* file, const std::string& path) {
    std::fflush(file);
    const long end = std::ftell(file);
    std::error_code ignored;
    if (end >= 0)
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(end), ignored);
}

// The bytes from the current position to the end, or nothing when that cannot be told.
std::optional<std::uintmax_t> bytes_left(std::FILE* file, const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    const long position = std::ftell(file);
    if (error || position < 0 || static_cast<std::uintmax_t>(position) > size)
        return std::nullopt;
    return size - static_cast<std::uintmax_t>(position);
}

// The stored length is checked against what the file holds before anything is allocated, so
// a damaged or hostile header cannot ask for more than is there.
bool read_cipher(std::FILE* file,
                 const std::string& path,
                 std::uint32_t length,
                 std::string& cipher) {
    const std::optional<std::uintmax_t> left = bytes_left(file, path);
    std::size_t read_size =
        left ? static_cast<std::size_t>(std::min<std::uintmax_t>(*left, length)) : 0;
    if (left && *left >= length) {
        cipher.assign(length, '\0');
        read_size = std::fread(cipher.data(), 1, cipher.size(), file);
        if (read_size == length)
            return true;
    }
    VLOG_FMT(error,
             "[data_cache]GetLocalCacheData, read data failed, file_path:{}, read_size:{}, "
             "error:{}",
             path, read_size, errno);
    return false;
}

}  // namespace

void SetLocalCacheDir(const std::u16string& directory) {
    cache_state().directory = directory;
    // The folder holds the cache's files alone, so only the user may enter it; whoever made it
    // (the game plugin, beside the executable) need not know.
    platform::make_directory_private(std::filesystem::path(directory));
    std::string utf8;
    to_utf8(directory, utf8);
    VLOG_FMT(notice, "[data_cache]SetLocalCacheDir, dir:{}", utf8);
}

bool SetLocalCacheKey(std::string_view key_text) {
    const std::optional<base::Tea_key> key = cache_key_from(key_text);
    if (!key) {
        VLOG_FMT(error, "[data_cache]SetLocalCacheKey, key too short, size:{}", key_text.size());
        return false;
    }
    cache_state().key = *key;
    return true;
}

bool CacheDataToLocal(std::uint32_t type, std::int32_t valid_minutes, std::string_view data) {
    if (!valid_type(type)) {
        VLOG_FMT(error, "[data_cache]CacheDataToLocal, invalid type:{}", type);
        return false;
    }
    const std::string path = file_path_of(type);
    const File file = open_for_writing(path);
    if (!file) {
        VLOG_FMT(error, "[data_cache]CacheDataToLocal, CreateFileW failed, file_path:{}, error:{}",
                 path, errno);
        return false;
    }
    const std::optional<std::string> cipher = encipher_cache_blob(data, cache_state().key);
    if (!cipher) {
        VLOG_FMT(error, "[data_cache]CacheDataToLocal, no random bytes for the frame");
        return false;
    }
    std::string content = encode_header({.type = type,
                                         .write_minutes = local_minutes_since_1601(),
                                         .valid_minutes = valid_minutes,
                                         .length = static_cast<std::uint32_t>(cipher->size())});
    content += *cipher;
    const std::size_t written = std::fwrite(content.data(), 1, content.size(), file.get());
    const bool complete = written == content.size() && std::fflush(file.get()) == 0;
    if (complete) {
        VLOG_FMT(notice, "[data_cache]CacheDataToLocal, cache data success, type:{}, data_size:{}",
                 type, cipher->size());
    } else {
        VLOG_FMT(error,
                 "[data_cache]CacheDataToLocal, write file failed, file_path:{}, write_size:{}, "
                 "error:{}",
                 path, written, errno);
    }
    cut_at_current_position(file.get(), path);
    return complete;
}

bool GetLocalCacheData(std::uint32_t type, std::string& data, bool ignore_age) {
    if (!valid_type(type)) {
        VLOG_FMT(error, "[data_cache]GetLocalCacheData, invalid type:{}", type);
        return false;
    }
    const std::string path = file_path_of(type);
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        VLOG_FMT(error, "[data_cache]GetLocalCacheData, CreateFileW failed, file_path:{}, error:{}",
                 path, errno);
        return false;
    }
    unsigned char head[header_size];
    const std::size_t head_read = std::fread(head, 1, header_size, file.get());
    if (head_read < header_size) {
        VLOG_FMT(error,
                 "[data_cache]GetLocalCacheData, read head failed, file_path:{}, read_size:{}, "
                 "error:{}",
                 path, head_read, errno);
        return false;
    }
    const Header header = decode_header(head);
    if (header.type != type) {
        VLOG_FMT(error,
                 "[data_cache]GetLocalCacheData, data type error, read_type:{}, require_type:{}",
                 header.type, type);
        return false;
    }
    if (!ignore_age && outlived(header, local_minutes_since_1601())) {
        VLOG_FMT(error, "[data_cache]GetLocalCacheData, data is out of time");
        return false;
    }
    std::string cipher;
    if (!read_cipher(file.get(), path, header.length, cipher))
        return false;
    std::optional<std::string> plain = decipher_cache_blob(cipher, cache_state().key);
    if (!plain) {
        VLOG_FMT(error,
                 "[data_cache]GetLocalCacheData, decipher failed, file_path:{}, data_size:{}", path,
                 cipher.size());
        return false;
    }
    data = std::move(*plain);
    return true;
}

}  // namespace omra_zast::common
