#pragma once

// The handlers of the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT). The first
// crash writes its record, calls the registered callback once and ends the process with the
// signal's default action; a crash on another thread meanwhile waits for that end.

#include <cstdint>

#include "crash_record_writer.h"
#include "crash_report/crash_report_helper.h"

namespace crash_report {

// Installs the handlers, on an alternate stack for the calling thread so that a stack
// overflow there can still be reported; each other thread needs one of its own
// (platform::Alternate_signal_stack). `context` must outlive uninstall_crash_handlers(), which
// runs on the same thread.
bool install_crash_handlers(const Record_context& context);

// Puts back the actions that were there before.
void uninstall_crash_handlers();

void set_crash_callback(Crash_callback callback, std::uint32_t value);

}  // namespace crash_report
