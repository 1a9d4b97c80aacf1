#pragma once

// What the pipe tests share: a runtime directory of their own, the main loop's part that serves
// the pipes and delivers their signals, and a recorder of those signals.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "platform/message_queue.h"
#include "tasks/async_task_mgr.h"

namespace base::testing {

using namespace std::chrono_literals;

// Generous: a fault makes a wait fail instead of hanging the test.
constexpr auto generous = 10s;

// Runs passes of the main loop on this thread (its wait sources, then the main-thread queue)
// until `done` or the limit. The wait between passes is short, as no application tells the
// task manager which thread a post should wake.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = generous) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        platform::dispatch_wait_sources(500);
        omra_zast::common::async_task_mgr().run_main_queue();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        platform::wait_for_message(2);
    }
}

inline void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

// What one pipe's signals delivered, in order.
class Pipe_events {
public:
    explicit Pipe_events(BaseNamedPipe& pipe) {
        pipe.connected_signal().connect(this, &Pipe_events::on_connected);
        pipe.data_signal().connect(this, &Pipe_events::on_data);
        pipe.disconnected_signal().connect(this, &Pipe_events::on_disconnected);
    }

    bool wait_connected(std::size_t count = 1) {
        return pump_until([&] { return connected.size() >= count; });
    }
    bool wait_messages(std::size_t count) {
        return pump_until([&] { return messages.size() >= count; });
    }
    bool wait_disconnected() {
        return pump_until([&] { return !disconnected.empty(); });
    }

    std::vector<std::int32_t> connected;
    std::vector<std::string> messages;
    std::vector<std::int32_t> disconnected;

private:
    void on_connected(std::shared_ptr<BaseNamedPipe>, std::int32_t code) {
        connected.push_back(code);
    }
    void on_data(std::shared_ptr<BaseNamedPipe>, const std::string& message) {
        messages.push_back(message);
    }
    void on_disconnected(std::shared_ptr<BaseNamedPipe>, std::int32_t code) {
        disconnected.push_back(code);
    }
};

// Gives each test its own runtime directory (and so its own pipe files) and an empty
// main-thread queue.
class Pipe_test : public ::testing::Test {
protected:
    Pipe_test() {
        std::string pattern = std::filesystem::temp_directory_path() / "velk-pipe-XXXXXX";
        runtime_dir_ = ::mkdtemp(pattern.data());
        ::setenv("VELK_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        omra_zast::common::async_task_mgr().run_main_queue();
    }
    ~Pipe_test() override {
        ::unsetenv("VELK_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
    }

    std::filesystem::path runtime_dir_;
};

// A message whose bytes depend on its size and position, so a cut or a mix-up shows.
inline std::string patterned(std::size_t size, char seed = 0) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>((i * 7 + size + static_cast<std::size_t>(seed)) % 251);
    }
    return text;
}

}  // namespace base::testing
