// A launcher may start the helper with standard descriptors closed, or end while it holds
// the reading end of the helper's output. Neither may end the helper or send its debug lines
// into a file it opens later.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/helper_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::await_output_line;
using velk_test::Child_process;
using velk_test::lines_starting_with;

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

// The helper's standard output as a pipe whose write end the helper inherits, and whose reader
// drains it, never reads it or has gone.
enum class Reader { drains, never_reads, gone };

class Output_pipe {
public:
    explicit Output_pipe(Reader reader) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        read_end_ = ends[0];
        write_end_ = ends[1];
        ::fcntl(write_end_, F_SETFD, 0);  // the launcher simulator and the helper inherit it
        if (reader == Reader::gone)
            close_end(read_end_);
        if (reader == Reader::drains)
            drainer_ = std::thread([this] { drain(); });
    }
    ~Output_pipe() {
        close_end(write_end_);
        if (drainer_.joinable())
            drainer_.join();
        close_end(read_end_);
    }
    Output_pipe(const Output_pipe&) = delete;
    Output_pipe& operator=(const Output_pipe&) = delete;

    int write_end() const { return write_end_; }
    // Everything read, once every process that inherited the write end has ended.
    std::string drained() {
        close_end(write_end_);
        drainer_.join();
        return read_;
    }

private:
    static void close_end(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    void drain() {
        char buffer[4096];
        for (ssize_t got; (got = ::read(read_end_, buffer, sizeof buffer)) != 0;) {
            if (got > 0)
                read_.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                return;
        }
    }

    int read_end_ = -1;
    int write_end_ = -1;
    std::thread drainer_;
    std::string read_;
};

// A stand-in for the helper's executable that starts the real one with its standard output
// on `fd`, keeping its process id.
fs::path helper_on_descriptor(const fs::path& folder, const fs::path& helper, int fd) {
    const fs::path wrapper = folder / "velk_helper_on_pipe";
    std::ofstream(wrapper) << "#!/bin/bash\nexec '" << helper.string() << "' \"$@\" >&" << fd
                           << "\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    return wrapper;
}

fs::path write_lines(const fs::path& file, const std::vector<std::string>& lines) {
    std::ofstream out(file);
    for (const auto& line : lines)
        out << line << '\n';
    return file;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

constexpr int settings_changes = 4;
constexpr int test_messages = 3000;
constexpr char last_link[] = "https://lumora.example/after-the-echoes";

// Settings of about 30 KB, each echoed whole.
std::string large_settings() {
    return R"(send set_setting {"data":{"eog_stat":0,"note":")" + std::string(30000, 'n') +
           R"("}})";
}

TEST(Helper_streams, AnOutputNobodyReadsOrWhoseReaderHasGoneNeitherStallsNorEndsTheHelper) {
    const struct {
        const char* what;
        Reader reader;
    } cases[] = {
        {"nobody reads the output", Reader::never_reads},
        {"the output's reader has gone", Reader::gone},
        {"the output is read", Reader::drains},
    };
    for (const auto& c : cases) {
        velk_test::Helper_sandbox sandbox;
        velk_test::Temp_dir work;
        Output_pipe output(c.reader);
        std::vector<std::string> session = {"wait sys_standby"};
        session.insert(session.end(), settings_changes, large_settings());
        session.insert(session.end(), {"wait open_lumora_link 60000", "send sys_zast_exits"});
        auto launcher_options = sandbox.launcher_options(session);
        launcher_options.argv.at(2) = helper_on_descriptor(
            work.path(), sandbox.helper_dir() / "velk_helper", output.write_end());
        Child_process launcher(launcher_options);
        ASSERT_TRUE(await_output_line(launcher, "recv sys_standby", 15s))
            << c.what << "\n"
            << launcher.standard_output() << launcher.standard_error();

        std::vector<std::string> game = {};
        for (int value = 0; value < test_messages; ++value)
            game.push_back("test " + std::to_string(value));
        // Answered within five seconds even after thousands of echoes; the bound leaves room
        // for a busy machine.
        game.insert(game.end(), {"ticket 5000", std::string("link ") + last_link});
        Child_process game_sim(
            sandbox.game_options({"--script", write_lines(work.path() / "game.txt", game).string()},
                                 work.path(), "game_sim"));
        EXPECT_EQ(game_sim.wait_for_exit(60s), 0) << c.what << "\n" << game_sim.standard_output();
        EXPECT_EQ(lines_starting_with(game_sim.standard_output(), "recv RSP_LOGIN_TICKET ").size(),
                  1u)
            << c.what;

        // The end waits for no reader.
        await_output_line(launcher, "helper exit status", 30s);
        EXPECT_EQ(lines_starting_with(launcher.standard_output(), "helper exit status 0").size(),
                  1u)
            << c.what << "\n"
            << launcher.standard_output();
        launcher.wait_for_exit(10s);
        if (c.reader == Reader::drains) {
            const std::string echoed = output.drained();
            EXPECT_EQ(count_of(echoed, "收到辅助设置："), std::size_t{settings_changes}) << c.what;
            EXPECT_EQ(count_of(echoed, "管道收到测试消息："), std::size_t{test_messages}) << c.what;
            EXPECT_EQ(count_of(echoed, std::string("URL：") + last_link + "\n"), 1u) << c.what;
        }
    }
}

}  // namespace
