#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velk_test {

// A temporary folder removed with everything in it when the object goes.
class Temp_dir {
public:
    Temp_dir();
    ~Temp_dir();
    Temp_dir(const Temp_dir&) = delete;
    Temp_dir& operator=(const Temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A child process with its standard output and error captured to files.
class Child_process {
public:
    struct Options {
        std::vector<std::string> argv;            // argv[0] is the program's path
        std::map<std::string, std::string> env;   // added to (or replacing in) ours
        std::filesystem::path working_directory;  // empty: ours
        std::filesystem::path output_directory;   // where stdout.txt and stderr.txt go
        // Standard descriptors the child starts without, as a launcher may leave them.
        std::vector<int> closed_descriptors = {};
        // Standard descriptors that lead into a pipe whose reader has gone, as when the
        // launcher that held the other end has ended.
        std::vector<int> broken_pipe_descriptors = {};
    };

    explicit Child_process(Options options);
    ~Child_process();  // kills the child if it still runs
    Child_process(const Child_process&) = delete;
    Child_process& operator=(const Child_process&) = delete;

    int pid() const { return pid_; }
    void send_signal(int signal_number) const;
    // The exit status (or 128 + signal) once the child has ended; nothing on time-out.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    bool running();
    std::string standard_output() const;
    std::string standard_error() const;

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path output_directory_;
};

}  // namespace velk_test
