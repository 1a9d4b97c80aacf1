#pragma once

// What a whole-process test runs the helper in: a copy of the staged install tree, which the
// test may change and where the helper writes its logs and cache, so that no test sees
// another's; a runtime directory of its own, so that tests run side by side; and a folder for
// the children's captured output.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace velk_test {

// The lines of `text` that start with `prefix`.
std::vector<std::string> lines_starting_with(const std::string& text, const std::string& prefix);

// The moment a line starting with `prefix` shows in the child's standard output; nothing when
// none has shown within `timeout`.
std::optional<std::chrono::steady_clock::time_point> await_output_line(
    const Child_process& child,
    const std::string& prefix,
    std::chrono::milliseconds timeout = std::chrono::seconds(15));

class Helper_sandbox {
public:
    Helper_sandbox();
    // Removes the shared-memory objects that helpers of the sandbox left.
    ~Helper_sandbox();
    Helper_sandbox(const Helper_sandbox&) = delete;
    Helper_sandbox& operator=(const Helper_sandbox&) = delete;

    // The folder of the helper's executable and its configuration files.
    std::filesystem::path helper_dir() const;
    const std::filesystem::path& runtime_dir() const { return runtime_dir_.path(); }
    // Where the helper keeps the telemetry reports it could not deliver.
    std::filesystem::path qos_state_dir() const {
        return state_dir_.path() / "velk_helper" / "qos";
    }

    // The helper started on its own with a fixed account, as the launcher starts it; its
    // output is kept under `output_name`, a name of its own for each child.
    Child_process::Options helper_options(const std::string& output_name = "helper") const;

    // The launcher simulator starting the helper and playing `steps` (options may come first).
    // `env` goes, beside the runtime directory, to the simulator and the helper it starts.
    Child_process::Options launcher_options(
        const std::vector<std::string>& steps,
        const std::map<std::string, std::string>& env = {}) const;

    // The game simulator playing `steps` against the running helper, writing its screenshots
    // into `image_dir`; its output is kept under `output_name`, a name of its own for each run.
    Child_process::Options game_options(const std::vector<std::string>& steps,
                                        const std::filesystem::path& image_dir,
                                        const std::string& output_name) const;

private:
    std::filesystem::path helper_program() const { return helper_dir() / "velk_helper"; }

    Temp_dir tree_;
    Temp_dir runtime_dir_;
    Temp_dir app_data_dir_;  // the player's settings folder, never the real one
    Temp_dir state_dir_;     // stored telemetry reports and crash records, never the real ones
    Temp_dir output_dir_;
};

}  // namespace velk_test
