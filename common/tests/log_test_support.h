#pragma once

// Shared by the logging tests: a scratch folder, file contents, file ages, the logger's UTF-16
// names, and the helper's log options.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "logging/logger.h"
#include "text/text_convert.h"

namespace base::test {

class Temp_folder {
public:
    Temp_folder()
        : path_(std::filesystem::temp_directory_path() /
                ("velk_log_" + std::to_string(std::random_device()()))) {
        std::filesystem::create_directories(path_);
    }
    ~Temp_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Temp_folder(const Temp_folder&) = delete;
    Temp_folder& operator=(const Temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Sets the last-write time `hours` (plus a few minutes, so that rounding cannot move it
// across the hour) before now.
inline void set_age_hours(const std::filesystem::path& path, int hours) {
    using namespace std::chrono;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::hours(hours) - minutes(5));
}

inline std::u16string utf16(const std::string& text) {
    std::u16string converted;
    omra_zast::common::from_utf8(text, converted);
    return converted;
}

inline std::string utf8(const std::u16string& text) {
    std::string converted;
    omra_zast::common::to_utf8(text, converted);
    return converted;
}

// The helper's logs, written to `directory`.
inline Log_options helper_log_options(const std::filesystem::path& directory) {
    Log_options options;
    options.name = u"velk_helper";
    options.directory = utf16(directory.string());
    return options;
}

}  // namespace base::test
