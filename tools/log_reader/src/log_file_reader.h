#pragma once

// Reads any log file of the helper back into its lines: text logs (one or more segments),
// memory-log files and their DumpToFile copies. The kind is taken from the file itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "decoder_handlers.h"
#include "logging/ec_key.h"

namespace log_reader {

// private_key may be null: a log that needs one then reports so.
void read_log(std::span<const std::uint8_t> file,
              const base::Ec_key* private_key,
              const Decoder_handlers& handlers);

void read_log_file(const std::filesystem::path& path,
                   const base::Ec_key* private_key,
                   const Decoder_handlers& handlers);

struct Read_result {
    std::vector<Log_entry> entries;
    std::vector<Log_problem> problems;

    bool has_error() const;
    bool ends_early() const;
};

Read_result read_log(std::span<const std::uint8_t> file, const base::Ec_key* private_key);
Read_result read_log_file(const std::filesystem::path& path, const base::Ec_key* private_key);

// Reads a text log and then what is appended to it, until the writer closes it or
// keep_going returns false (asked between polls). Another kind of log is read once.
void follow_log_file(const std::filesystem::path& path,
                     const base::Ec_key* private_key,
                     const Decoder_handlers& handlers,
                     const std::function<bool()>& keep_going,
                     std::chrono::milliseconds poll_interval = std::chrono::milliseconds(500));

}  // namespace log_reader
