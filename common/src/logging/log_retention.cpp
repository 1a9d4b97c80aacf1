/*
 * Deletes old log files in one folder in two passes. Each function walks the folder once, deleting
 * matching files past an age limit and collecting the rest, with their sizes, in Kept_files. After
 * the walk, trim_to deletes from the sorted survivors until their total fits a size limit. A
 * failed single deletion is logged and skipped. An exception from the walk ends it early, but the
 * files collected so far are still trimmed.
 */
#include "logging/log_retention.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <vector>

#include "logging/log.h"
#include "logging/logger.h"
#include "text/text_convert.h"

namespace base {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t clear_age_limit_hours = 119;
constexpr std::uint64_t clear_size_limit = 52428800;

// One survivor of the age pass; in_use marks the process's current log, which trim_to counts but
// never deletes.
struct Kept_file {
    fs::path path;
    std::uintmax_t size;
    bool in_use;
};

struct Kept_files {
    std::vector<Kept_file> files;
    std::uintmax_t total = 0;

    void add(const fs::directory_entry& entry, bool in_use = false) {
        files.push_back({entry.path(), entry.file_size(), in_use});
        total += files.back().size;
    }

    // Deletes in ascending path order (file names carry their creation time, so the oldest
    // go first) until the total is within the limit. A file in use counts but stays.
    void trim_to(std::uint64_t limit, const std::function<void(const fs::path&)>& on_delete) {
        // Full paths are compared, but all of them come from one folder, so in effect this orders
        // by file name.
        std::sort(files.begin(), files.end(),
                  [](const Kept_file& a, const Kept_file& b) { return a.path < b.path; });
        // Stops as soon as the total fits. Example with limit 50: a is 30, b is 30 and in use, c
        // is 10, total 70; a is deleted, 40 fits, and b and c stay.
        for (auto file = files.begin(); file != files.end() && total > limit; ++file) {
            if (file->in_use)
                continue;
            // on_delete runs before the removal, so its message appears whether or not the removal
            // then works.
            on_delete(file->path);
            std::error_code ignored;
            fs::remove(file->path, ignored);
            total -= file->size;
        }
    }
};

// Whole hours since the last write; a file written in the future is 0 hours old.
std::uint64_t age_in_hours(const fs::directory_entry& entry, fs::file_time_type now) {
    // duration_cast truncates: 119 hours 59 minutes counts as 119. A negative difference is
    // clamped to zero on the next line.
    const auto age = std::chrono::duration_cast<std::chrono::hours>(now - entry.last_write_time());
    return static_cast<std::uint64_t>(std::max<long long>(age.count(), 0));
}

// The log this process writes now. Its name and time say nothing reliable about its age: the
// clock may have been set back since older logs were named and written.
bool is_current_log(const fs::directory_entry& entry) {
    std::string current;
    // Fetched again for each entry. The string is empty before the logger has started, and then no
    // file is treated as current.
    omra_zast::common::to_utf8(current_log_file(), current);
    std::error_code error;
    // equivalent compares the files themselves, so two different spellings of the same file still
    // match; an error gives false.
    return !current.empty() && fs::equivalent(entry.path(), current, error);
}

bool is_file_named_with(const fs::directory_entry& entry, const std::string& text) {
    // The text may appear anywhere in the name, not only at its start. is_regular_file can throw,
    // which the callers' try blocks catch.
    return entry.is_regular_file() &&
           entry.path().filename().string().find(text) != std::string::npos;
}

}  // namespace

void ClearLogFile(const std::u16string& current_file) {
    std::string current;
    omra_zast::common::to_utf8(current_file, current);
    const fs::path current_path(current);
    const auto now = fs::file_time_type::clock::now();
    Kept_files kept;
    try {
        for (const auto& entry : fs::directory_iterator(current_path.parent_path())) {
            // The current file is excluded by comparing paths as spelled, so this needs
            // current_file to name its folder the way the iterator does.
            if (!is_file_named_with(entry, "brask.") || entry.path() == current_path)
                continue;
            // "<=" keeps a file of exactly 119 whole hours; from 120 hours on, it is deleted.
            if (age_in_hours(entry, now) <= clear_age_limit_hours) {
                kept.add(entry);
                continue;
            }
            std::error_code error;
            fs::remove(entry.path(), error);
            if (error)
                VLOG_FMT(error, "[BraskGameMediator]ClearLogFile, delete log file[{}] failed:[{}]",
                         entry.path().string(), error.value());
        }
    } catch (const std::exception& exception) {
        VLOG(error, "[BraskGameMediator]ClearLogFile, exception = [%s]", exception.what());
    }
    // The callback is empty, so files trimmed here are not logged.
    kept.trim_to(clear_size_limit, [](const fs::path&) {});
}

void DeleteExpiredFiles(const std::string& directory,
                        const std::string& name_start,
                        const std::string& extension,
                        std::uint32_t age_limit_hours,
                        std::uint64_t size_limit) {
    VLOG_FMT(notice, "DeleteExpiredFiles check folder:{}", directory);
    const auto now = fs::file_time_type::clock::now();
    Kept_files kept;
    try {
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (!is_file_named_with(entry, name_start) || entry.path().extension() != extension)
                continue;
            const bool in_use = is_current_log(entry);
            // "<" unlike ClearLogFile: with the default 336, a file of 335 whole hours stays and
            // one of 336 goes. The current log stays at any age.
            if (in_use || age_in_hours(entry, now) < age_limit_hours) {
                kept.add(entry, in_use);
                continue;
            }
            std::error_code error;
            fs::remove(entry.path(), error);
            if (error)
                VLOG_FMT(notice, "DeleteExpiredFiles delete log file[{}] failed:[{}]",
                         entry.path().string(), error.value());
            else
                VLOG_FMT(notice, "DeleteExpiredFiles delete log file[{}] success",
                         entry.path().string());
        }
    } catch (const std::exception& exception) {
        VLOG_FMT(error, "DeleteExpiredFiles exception = [{}]", exception.what());
    }
    kept.trim_to(size_limit, [](const fs::path& path) {
        VLOG_FMT(notice, "DeleteExpiredFiles DeleteFileW log file[{}]", path.string());
    });
}

}  // namespace base
