/*
 * Keeps one JSON file per failed report in a private folder. save writes a temporary file and
 * renames it over the entry, then trims to the count. stored_reports first removes interrupted
 * saves and surplus files, then reads each file still within the age and size bounds. Files that
 * fail a check are deleted. One mutex orders save, remove and stored_reports.
 */
#include "qos/qos_failed_store.h"

#include <fcntl.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "json/json_util.h"
#include "logging/log.h"
#include "platform/owned_fd.h"
#include "platform/private_files.h"
#include "platform/special_folder.h"

namespace omra_zast::adapt_for_imports::qos {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view entry_extension = ".json";
constexpr std::string_view temporary_extension = ".tmp";

// Keys come from our own list ("tcp_" or "udp_" and digits), but a file name is built from
// them, so anything else is refused.
bool is_safe_key(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The store's own folder is private; the state folder above it is shared with other programs.
bool make_private_directory(const fs::path& directory) {
    return platform::make_private_directories(directory.parent_path(), directory.filename());
}

bool write_private_file(const fs::path& file, const std::string& text) {
    const platform::Owned_fd out(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
        return false;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(out.get(), rest.data(), rest.size());
        // Partial writes loop until done; a zero or failed write gives up, and save then deletes
        // the temporary file.
        if (written <= 0) {
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file's text when it is a regular file of ours no larger than `max_bytes`.
std::optional<std::string> read_bounded(const fs::path& file, std::uintmax_t max_bytes) {
    const platform::Owned_fd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::getuid() || static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t got = ::read(in.get(), text.data(), text.size());
    // A short read counts as unreadable, and stored_reports then deletes the file.
    if (got != static_cast<ssize_t>(text.size())) {
        return std::nullopt;
    }
    return text;
}

bool rename_over(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    return !error;
}

struct Entry_file {
    fs::path path;
    fs::file_time_type written;
};

// Entries oldest first.
std::vector<Entry_file> entry_files(const fs::path& directory) {
    std::vector<Entry_file> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(directory, error)) {
        if (item.path().extension() == entry_extension) {
            // On error, last_write_time reports the smallest time point, so such a file sorts as
            // the oldest.
            files.push_back({item.path(), item.last_write_time(error)});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const Entry_file& a, const Entry_file& b) { return a.written < b.written; });
    return files;
}

}  // namespace

std::optional<Stored_report> decode_stored_report(const std::string& key, const std::string& text) {
    Json::Value entry;
    const bool http = key.starts_with("tcp_");
    // The prefix decides the channel: "tcp_" means HTTP, "udp_" means UDP, and any other key is
    // refused.
    if ((!http && !key.starts_with("udp_")) || !common::JsonParse(text, entry) ||
        !entry.isObject() || !entry["data_string"].isString() ||
        !entry["report_to_new_server"].isBool()) {
        return std::nullopt;
    }
    return Stored_report{key, entry["data_string"].asString(),
                         entry["report_to_new_server"].asBool(), http};
}

Qos_failed_store::Qos_failed_store(fs::path directory, Qos_store_limits limits)
    : directory_(std::move(directory)), limits_(limits) {}

void Qos_failed_store::save(const std::string& key, const Json::Value& entry) {
    const std::string text = Json::FastWriter().write(entry);
    // Key and size are checked before the lock; the key becomes a file name.
    if (!is_safe_key(key) || text.size() > limits_.max_file_bytes) {
        VLOG_FMT(error, "[qos]failed report not stored, key={}, size={}", key, text.size());
        return;
    }
    std::lock_guard lock(mutex_);
    const fs::path file = directory_ / (key + std::string(entry_extension));
    fs::path temporary = file;
    temporary += temporary_extension;
    // The entry appears only through the rename, so a reader sees either the old file or the
    // complete new one.
    if (!make_private_directory(directory_) || !write_private_file(temporary, text) ||
        !rename_over(temporary, file)) {
        VLOG_FMT(error, "[qos]failed report not stored, key={}, folder={}", key,
                 directory_.string());
        std::error_code error;
        fs::remove(temporary, error);
        return;
    }
    trim_to_count();
}

void Qos_failed_store::trim_to_count() {
    std::vector<Entry_file> files = entry_files(directory_);
    std::error_code error;
    // The oldest files go first: with 66 files and max_count 64, indexes 0 and 1 are removed.
    for (std::size_t i = 0; i + limits_.max_count < files.size(); ++i) {
        fs::remove(files[i].path, error);
    }
}

void Qos_failed_store::remove(const std::string& key) {
    if (!is_safe_key(key)) {
        return;
    }
    std::lock_guard lock(mutex_);
    std::error_code error;
    fs::remove(directory_ / (key + std::string(entry_extension)), error);
}

// A save writes its temporary file and renames it under the lock, so outside the lock a
// temporary file is what a run that ended in the middle of a save left.
void Qos_failed_store::remove_interrupted_saves() {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(directory_, error)) {
        if (item.path().extension() == temporary_extension) {
            std::error_code ignored;
            fs::remove(item.path(), ignored);
        }
    }
}

std::vector<Stored_report> Qos_failed_store::stored_reports() {
    std::lock_guard lock(mutex_);
    // Interrupted saves are removed and the count trimmed before anything is read, so at most
    // max_count files are read.
    remove_interrupted_saves();
    trim_to_count();
    std::vector<Stored_report> reports;
    // With the default max_age of 168 hours, a file last written more than a week ago is deleted
    // without being read.
    const auto oldest_kept = fs::file_time_type::clock::now() - limits_.max_age;
    for (const Entry_file& file : entry_files(directory_)) {
        const std::string key = file.path.stem().string();
        const auto text = file.written >= oldest_kept
                              ? read_bounded(file.path, limits_.max_file_bytes)
                              : std::nullopt;
        if (auto report = text ? decode_stored_report(key, *text) : std::nullopt) {
            reports.push_back(std::move(*report));
        } else {
            std::error_code error;
            fs::remove(file.path, error);
        }
    }
    return reports;
}

std::optional<fs::path> default_qos_state_directory() {
    const auto state = platform::special_folder_path(platform::Special_folder::state);
    if (!state) {
        return std::nullopt;
    }
    // Only the two subfolders are added to the state folder; save creates them when it writes.
    return *state / "velk_helper" / "qos";
}

Qos_failed_store* process_failed_store() {
    // Leaked with the reporter that uses it.
    static Qos_failed_store* const store = [] {
        const auto directory = default_qos_state_directory();
        // Made once; every later call returns the same pointer, or null when there is no state
        // folder.
        return directory ? new Qos_failed_store(*directory) : nullptr;
    }();
    return store;
}

}  // namespace omra_zast::adapt_for_imports::qos
