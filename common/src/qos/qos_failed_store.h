#pragma once

// The failed-report list on disk, one file per entry ("<key>.json", mode 0600) in a folder
// of mode 0700, so that reports a run could not deliver survive it. Bounded: at most
// max_count files (the oldest go first), none larger than max_file_bytes, none older than
// max_age; what breaks a bound is deleted rather than read. A file goes only when its report
// was delivered (remove), so that a run ending at any moment loses none.

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace omra_zast::adapt_for_imports::qos {

struct Qos_store_limits {
    std::size_t max_count = 64;
    std::uintmax_t max_file_bytes = 16 * 1024;
    std::chrono::hours max_age{24 * 7};
};

struct Stored_report {
    std::string key;
    std::string data_string;
    bool report_to_new_server = true;
    bool meant_for_http = true;
};

class Qos_failed_store {
public:
    explicit Qos_failed_store(std::filesystem::path directory, Qos_store_limits limits = {});

    // Any thread. `entry` is the list's {data_string, report_to_new_server}. Failures are
    // logged: a report that cannot be stored is lost with the process, as without a store.
    void save(const std::string& key, const Json::Value& entry);

    // Any thread. Forgets the entry under `key`, if there is one.
    void remove(const std::string& key);

    // Every stored report within the bounds, oldest first; each stays stored until removed.
    // Files that break a bound, do not read back, or are leftovers of an interrupted save
    // are deleted on the way.
    std::vector<Stored_report> stored_reports();

    const std::filesystem::path& directory() const { return directory_; }
    const Qos_store_limits& limits() const { return limits_; }

private:
    void trim_to_count();
    void remove_interrupted_saves();

    std::filesystem::path directory_;
    Qos_store_limits limits_;
    std::mutex mutex_;
};

// "velk_helper/qos" in the user's state folder ($XDG_STATE_HOME, else ~/.local/state); nothing
// when neither that variable nor a home folder is found.
std::optional<std::filesystem::path> default_qos_state_directory();

// One stored entry's text under its key ("tcp_..." or "udp_..."); nothing when either is not
// one the store writes.
std::optional<Stored_report> decode_stored_report(const std::string& key, const std::string& text);

// The process's store in the default directory, made on first use; none without one.
Qos_failed_store* process_failed_store();

}  // namespace omra_zast::adapt_for_imports::qos
