#pragma once

#include <optional>
#include <string>

#include "log_entry.h"

namespace log_reader {

// What a support engineer asks to see. The file's own texts (its opening and shut-down
// lines) have no level or thread and pass those two tests.
struct Entry_filter {
    int lowest_level = 0;
    std::string text;                 // empty: any
    std::optional<long long> thread;  // nothing: any

    bool accepts(const Log_entry& entry) const;
};

}  // namespace log_reader
