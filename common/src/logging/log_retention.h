#pragma once

// The two trimming steps of old log files. They differ on purpose: ClearLogFile removes the
// files of the older "brask." naming beside the current log at start-up, DeleteExpiredFiles
// the helper's own logs from a worker.

#include <cstdint>
#include <string>

namespace base {

// Walks the folder of current_file (not its subfolders): files whose name contains "brask."
// and that are older than 119 whole hours are deleted, then the oldest of the rest (ascending
// path order) until they hold no more than 50 MiB. The current file is never touched.
void ClearLogFile(const std::u16string& current_file);

// Walks `directory` (not its subfolders): files whose name contains name_start and whose
// extension is `extension` are deleted once age_limit_hours whole hours old, then the oldest
// of the rest (ascending path order) until they hold no more than size_limit bytes. The log
// file this process writes (current_log_file) is never deleted, though its size counts.
void DeleteExpiredFiles(const std::string& directory,
                        const std::string& name_start,
                        const std::string& extension,
                        std::uint32_t age_limit_hours,
                        std::uint64_t size_limit);

}  // namespace base
