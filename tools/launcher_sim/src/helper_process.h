#pragma once

// The helper, started by the launcher as its child.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher_sim {

// The launcher's account options, passed as -w -s -u -z.
struct Account {
    std::string lumora_id = "123456789";
    std::string login_type = "1";
    std::string account_id = "sim_player";
    std::string zone_id = "7";
};

class Helper_process {
public:
    // The helper's standard output goes to the file `output` when one is named, else it is
    // ours. Throws std::runtime_error when the program cannot be started.
    Helper_process(const std::filesystem::path& program,
                   const Account& account,
                   const std::filesystem::path& output = {});
    // Kills a helper that still runs, so no test leaves one behind.
    ~Helper_process();
    Helper_process(const Helper_process&) = delete;
    Helper_process& operator=(const Helper_process&) = delete;

    int pid() const { return pid_; }
    // The exit status, or 128 + signal; nothing when it still runs after `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    void kill();
    // User plus system CPU time so far, from /proc/<pid>/stat.
    std::chrono::microseconds cpu_time() const;
    // The most resident memory it has had so far, in KiB (VmHWM in /proc/<pid>/status);
    // nothing once it has ended.
    std::optional<long> peak_memory_kib() const;

private:
    int pid_ = -1;
    std::optional<int> status_;
};

}  // namespace launcher_sim
