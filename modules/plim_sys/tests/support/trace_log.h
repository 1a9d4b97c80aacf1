#pragma once

// The text log with the host's TRACE lines, for the tests that read what the host logged.

#include "logging/logger.h"
#include "support/child_process.h"
#include "support/log_capture.h"

namespace plim_test {

// Started at the first use and kept to the end of the program; the folder goes after the log.
inline velk_test::Log_capture& trace_log() {
    static const velk_test::Temp_dir folder;
    static velk_test::Log_capture capture(folder.path(), u"plim_sys_test", base::Level::trace);
    return capture;
}

}  // namespace plim_test
