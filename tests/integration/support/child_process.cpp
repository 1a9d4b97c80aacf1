/*
 * Child_process forks in its constructor. The child points its standard output and error at
 * stdout.txt and stderr.txt in the output directory, then applies the broken pipes, closed
 * descriptors, environment and working directory from its Options, and calls execv. The parent
 * only polls: wait_for_exit reaps with WNOHANG and keeps the decoded status, so running() and
 * later waits can return it after the one reap the system allows. Temp_dir makes a unique folder
 * with mkdtemp and removes it with everything inside on destruction.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velk_test {

namespace fs = std::filesystem;

Temp_dir::Temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "velk-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so afterwards pattern holds the path of the folder it
    // made.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

Temp_dir::~Temp_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The read end is closed before fd is pointed at the write end, so any write to fd meets a pipe
// with no reader.
void lead_into_broken_pipe(int fd) {
    int ends[2];
    if (pipe(ends) != 0)
        _exit(126);
    close(ends[0]);
    dup2(ends[1], fd);
    close(ends[1]);
}

[[noreturn]] void exec_child(const Child_process::Options& options, const fs::path& out_dir) {
    const int out = open((out_dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((out_dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // If open returned a standard descriptor itself, it is kept, because closing it would undo the
    // redirection.
    for (const int file : {out, err}) {
        if (file > STDERR_FILENO)
            close(file);
    }
    // These steps run after the capture, so a listed descriptor overrides it: with
    // closed_descriptors {2}, stderr.txt stays empty and the child starts without descriptor 2.
    for (const int fd : options.broken_pipe_descriptors)
        lead_into_broken_pipe(fd);
    for (const int fd : options.closed_descriptors)
        close(fd);
    for (const auto& [name, value] : options.env)
        setenv(name.c_str(), value.c_str(), 1);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
        _exit(126);
    std::vector<char*> argv;
    for (const auto& arg : options.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

int decode_status(int status) {
    // A signal maps above 128; for example, SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Child_process::Child_process(Options options) : output_directory_(options.output_directory) {
    if (output_directory_.empty())
        throw std::invalid_argument("Child_process needs an output directory");
    fs::create_directories(output_directory_);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0)
        exec_child(options, output_directory_);
}

Child_process::~Child_process() {
    if (running()) {
        kill(pid_, SIGKILL);
        wait_for_exit(std::chrono::seconds(5));
    }
}

void Child_process::send_signal(int signal_number) const {
    kill(pid_, signal_number);
}

std::optional<int> Child_process::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Once status_ holds a value the loop is skipped, because the pid can be reaped only once.
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = decode_status(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool Child_process::running() {
    return !wait_for_exit(std::chrono::milliseconds(0));
}

std::string Child_process::standard_output() const {
    return read_file(output_directory_ / "stdout.txt");
}

std::string Child_process::standard_error() const {
    return read_file(output_directory_ / "stderr.txt");
}

}  // namespace velk_test
