#pragma once

// Shared by the plugin's tests: the main thread's message pump, which delivers HTTP
// completions, the text log read back and the console lines captured.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "logging/logger.h"
#include "platform/message_queue.h"
#include "support/child_process.h"
#include "sys/console_output.h"
#include "text/text_convert.h"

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

// The process's text log, started in a folder of its own, read from a mark on.
class Log_capture {
public:
    Log_capture() {
        base::Log_options options;
        options.directory = folder_.path().u16string();
        options.name = u"velk_plugin_test";
        options.encrypt = false;
        options.memory_log = false;
        base::logger().init(options);
        mark();
    }

    void mark() { start_ = text().size(); }
    std::string since_mark() const { return text().substr(start_); }

private:
    std::string text() const {
        base::logger().flush();
        std::string path;
        omra_zast::common::to_utf8(base::current_log_file(), path);
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    velk_test::Temp_dir folder_;
    std::size_t start_ = 0;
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
