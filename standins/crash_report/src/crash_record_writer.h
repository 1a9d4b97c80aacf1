#pragma once

// Writes a crash record from inside a signal handler: only async-signal-safe calls, no
// allocation, everything that can be prepared prepared beforehand.

#include <string>

namespace crash_report {

struct Record_context {
    std::string directory;     // the crash directory
    std::string fixed_fields;  // "product=...\nversion=...\nuser=...\n"
};

// Loads what backtrace() needs, so its first call is not made inside a handler.
void prepare_backtrace();

// The record of this crash, written as a partial file and renamed when complete (0600).
void write_crash_record(const Record_context& context, int signal_number, const void* address);

}  // namespace crash_report
