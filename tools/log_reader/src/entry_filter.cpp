/*
 * Shows an entry when any header meets level and thread, and its text holds the searched text.
 */
#include "entry_filter.h"

namespace log_reader {

bool Entry_filter::accepts(const Log_entry& entry) const {
    if (entry.header &&
        (entry.header->level < lowest_level || (thread && entry.header->thread != *thread)))
        return false;
    return entry.text.find(text) != std::string::npos;
}

}  // namespace log_reader
