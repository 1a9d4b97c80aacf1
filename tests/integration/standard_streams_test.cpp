// A launcher may start the helper with standard descriptors closed, or end while it holds
// the reading end of the helper's output. Neither may end the helper or send its debug lines
// into a file it opens later.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/helper_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::Child_process;

// The helper writes its first debug line before it starts logging, so once its text log is
// there that line has met whatever its standard error was.
bool await_text_log(const fs::path& helper_dir, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(helper_dir / "log", error)) {
            if (entry.path().filename().string().starts_with("lumora.velk_helper."))
                return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

fs::path descriptor_target(int pid, int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
}

TEST(Helper_streams, ClosedOrBrokenStandardStreamsNeitherEndTheHelperNorReceiveItsFiles) {
    const struct {
        const char* what;
        std::vector<int> closed;
        std::vector<int> broken_pipes;
    } cases[] = {
        {"all closed", {0, 1, 2}, {}},
        {"error closed", {2}, {}},
        {"output and error readers gone", {0}, {1, 2}},
    };
    for (const auto& c : cases) {
        velk_test::Helper_sandbox sandbox;
        auto options = sandbox.helper_options();
        options.closed_descriptors = c.closed;
        options.broken_pipe_descriptors = c.broken_pipes;
        Child_process helper(options);

        ASSERT_TRUE(await_text_log(sandbox.helper_dir(), 15s)) << c.what;
        ASSERT_TRUE(helper.running()) << c.what << ": ended by its own debug line";
        for (const int fd : c.closed)
            EXPECT_EQ(descriptor_target(helper.pid(), fd), "/dev/null") << c.what << ", fd " << fd;
        helper.send_signal(SIGTERM);
        EXPECT_EQ(helper.wait_for_exit(10s), 0) << c.what;
    }
}

}  // namespace
