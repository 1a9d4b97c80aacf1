#pragma once

// The text log with the host's TRACE lines, for the tests that read what the host logged.

#include <gtest/gtest.h>

#include "logging/logger.h"
#include "support/test_support.h"

namespace plim_test {

inline velk_plugin_test::Log_capture& trace_log() {
    static velk_plugin_test::Log_capture capture;
    static const bool tracing = base::logger().set_level(static_cast<int>(base::Level::trace));
    EXPECT_TRUE(tracing);
    return capture;
}

}  // namespace plim_test
