/*
 * Starts the helper as a child process with posix_spawn and tracks it until it has been reaped.
 * wait_for_exit polls waitpid and caches the decoded status in status_, which kill and the
 * destructor consult so that a reaped child is never signalled. The destructor gives a running
 * child one check, then sends SIGKILL and waits up to five seconds. cpu_time and peak_memory_kib
 * read the child's entries under /proc by its pid.
 */
#include "helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace launcher_sim {
namespace {

int decode_status(int status) {
    // A normal exit gives its exit code, and death by a signal gives 128 plus the signal number,
    // so SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The actions that send the child's standard output to a file, while they live.
class Output_redirection {
public:
    explicit Output_redirection(const std::filesystem::path& output) {
        ::posix_spawn_file_actions_init(&actions_);
        // With no file named, no action is added and the child shares this process's standard
        // output.
        if (!output.empty())
            ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, output.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    ~Output_redirection() { ::posix_spawn_file_actions_destroy(&actions_); }
    Output_redirection(const Output_redirection&) = delete;
    Output_redirection& operator=(const Output_redirection&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

Helper_process::Helper_process(const std::filesystem::path& program,
                               const Account& account,
                               const std::filesystem::path& output) {
    // The strings stay alive in arguments while argv points into them.
    std::vector<std::string> arguments = {program.string(),   "-w", account.lumora_id,  "-s",
                                          account.login_type, "-u", account.account_id, "-z",
                                          account.zone_id};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The redirection must outlive the spawn call, which reads its actions.
    const Output_redirection redirection(output);
    // posix_spawn does not search PATH, so program must be a path to the executable; the child
    // inherits this process's environment.
    const int error =
        ::posix_spawn(&pid_, argv[0], redirection.actions(), nullptr, argv.data(), environ);
    if (error != 0)
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
}

Helper_process::~Helper_process() {
    // A zero timeout checks once without waiting.
    if (!wait_for_exit(std::chrono::milliseconds(0))) {
        kill();
        wait_for_exit(std::chrono::seconds(5));
    }
}

std::optional<int> Helper_process::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Once status_ is set the loop is skipped, so later calls return the cached status without
    // calling waitpid again.
    while (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = decode_status(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        // Polls every 5 ms until the child is reaped or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

void Helper_process::kill() {
    if (!status_)
        ::kill(pid_, SIGKILL);
}

std::chrono::microseconds Helper_process::cpu_time() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(file), {});
    // The fields after the program name, which may itself hold blanks, begin after its ')'.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return {};
    // Skips the ')' and the blank after it.
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    // utime and stime are the 14th and 15th fields; the 3rd is the first after the name.
    for (int index = 3; index < 14 && fields >> field; ++index) {
    }
    long long user_ticks = 0;
    long long system_ticks = 0;
    fields >> user_ticks >> system_ticks;
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    // Converts ticks to microseconds; for example, 250 ticks at 100 per second give 2,500,000
    // microseconds.
    return std::chrono::microseconds((user_ticks + system_ticks) * 1000000 / ticks_per_second);
}

std::optional<long> Helper_process::peak_memory_kib() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(file, line);) {
        long kib = 0;
        // Only the VmHWM line matches, and a missing file reads no lines and gives nothing.
        if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kib) == 1)
            return kib;
    }
    return std::nullopt;
}

}  // namespace launcher_sim
