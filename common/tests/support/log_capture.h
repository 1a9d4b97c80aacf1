#pragma once

// The process's text log read back by the tests that look for what the code logged.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "logging/logger.h"

namespace velk_test {

// Starts the logger plain (no encryption, no memory log) in `folder`, at `level` when given,
// and stops it when it goes. The logger is process-wide: one capture at a time.
class Log_capture {
public:
    Log_capture(const std::filesystem::path& folder,
                const std::u16string& name,
                std::optional<base::Level> level = std::nullopt) {
        base::Log_options options;
        options.directory = folder.u16string();
        options.name = name;
        options.encrypt = false;
        options.memory_log = false;
        EXPECT_TRUE(base::logger().init(options)) << "no text log in " << folder;
        if (level) {
            EXPECT_TRUE(base::logger().set_level(static_cast<int>(*level)));
        }
        mark();
    }
    ~Log_capture() { base::logger().stop(); }
    Log_capture(const Log_capture&) = delete;
    Log_capture& operator=(const Log_capture&) = delete;

    // Everything written since the logger started.
    std::string text() const {
        base::logger().flush();
        std::ifstream file(std::filesystem::path(base::current_log_file()), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    void mark() { start_ = text().size(); }
    std::string since_mark() const { return text().substr(start_); }

private:
    std::size_t start_ = 0;
};

}  // namespace velk_test
