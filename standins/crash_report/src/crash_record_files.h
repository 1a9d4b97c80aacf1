#pragma once

// Crash records on disk: "<seconds>-<pid>.crash" in the crash directory, written first as
// "<seconds>-<pid>.part" and renamed once complete.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace crash_report {

inline constexpr char record_extension[] = ".crash";
inline constexpr char partial_extension[] = ".part";
inline constexpr char backtrace_heading[] = "backtrace:";

// The complete records, oldest first.
std::vector<std::filesystem::path> pending_records(const std::filesystem::path& directory);

// Removes records a crash left unfinished and all but the newest `keep` complete ones.
void prune_records(const std::filesystem::path& directory, std::size_t keep);

// A record's "key=value" lines above its backtrace; nothing when the file cannot be read.
std::optional<std::map<std::string, std::string>> read_record_fields(
    const std::filesystem::path& record);

}  // namespace crash_report
