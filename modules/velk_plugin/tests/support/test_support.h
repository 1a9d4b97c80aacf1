#pragma once

// Shared by the plugin's tests: the main thread's message pump, which delivers HTTP
// completions, the text log read back and the console lines captured.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/message_queue.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "sys/console_output.h"

namespace velk_plugin_test {

// Pumps the calling thread's queue until `done` answers true or the time is up.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::wait_for_message(10);
        for (platform::Message message; platform::peek_message(message);) {
        }
    }
    return true;
}

// The text log in a temporary folder of its own, removed once the log has stopped.
class Log_capture {
public:
    void mark() { log_.mark(); }
    std::string since_mark() const { return log_.since_mark(); }

private:
    velk_test::Temp_dir folder_;
    velk_test::Log_capture log_{folder_.path(), u"velk_plugin_test"};
};

// The console lines the code writes between these two, each call waiting for the console's
// writer first: a line still queued would land in the wrong capture.
inline void capture_console() {
    EXPECT_TRUE(omra_zast::common::console_output().flush(std::chrono::seconds(10)));
    testing::internal::CaptureStdout();
}

inline std::string captured_console() {
    EXPECT_TRUE(omra_zast::common::console_output().flush(std::chrono::seconds(10)));
    return testing::internal::GetCapturedStdout();
}

}  // namespace velk_plugin_test
