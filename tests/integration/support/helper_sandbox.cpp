/*
 * Supports whole-process tests with line matching over captured output, polling until a line
 * appears, and Helper_sandbox. The sandbox's constructor copies the staged tree into its own
 * folder, and its option builders point every child at the same private runtime, settings and
 * state folders. Each Options value it returns sends that child's output to a named folder under
 * the sandbox's output folder. The destructor unlinks the shared-memory objects named after the
 * runtime directory.
 */
#include "support/helper_sandbox.h"

#include <stdlib.h>
#include <sys/mman.h>

#include <optional>
#include <sstream>
#include <thread>

#include "platform/runtime_dir.h"

namespace velk_test {

namespace fs = std::filesystem;

std::vector<std::string> lines_starting_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline splits on newlines, so a last line without a newline still counts, and each match is
    // kept whole.
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with(prefix))
            lines.push_back(line);
    }
    return lines;
}

std::optional<std::chrono::steady_clock::time_point> await_output_line(
    const Child_process& child,
    const std::string& prefix,
    std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    // Each pass re-reads the whole captured file and checks again after 5 ms; a line that was
    // already there before the call is found at once.
    while (Clock::now() < deadline) {
        if (!lines_starting_with(child.standard_output(), prefix).empty())
            return Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

namespace {

// The helper names its shared-memory objects after its runtime directory. One the test killed
// cannot remove its own, and no later helper starts in this directory to remove them.
void remove_shared_memory_of(const fs::path& runtime_dir) {
    // ipc_name reads VELK_RUNTIME_DIR, so the variable is set to this directory for one sample
    // name, then restored, or removed if it was unset before.
    const char* previous = getenv("VELK_RUNTIME_DIR");
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("VELK_RUNTIME_DIR", runtime_dir.c_str(), 1);
    const std::string sample = platform::ipc_name("x");
    saved ? setenv("VELK_RUNTIME_DIR", saved->c_str(), 1) : unsetenv("VELK_RUNTIME_DIR");
    // The part from the last dot onward is taken as the ending shared by every object of this
    // directory; each /dev/shm entry with that ending is unlinked, with the leading slash that
    // shm_unlink expects.
    const std::string name_space = sample.substr(sample.rfind('.'));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(name_space))
            shm_unlink(("/" + name).c_str());
    }
}

}  // namespace

Helper_sandbox::Helper_sandbox() {
    fs::copy(VELK_STAGE_DIR, tree_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // A helper run in the stage itself (the benchmarks run it there) leaves its logs and cache
    // behind; the test's helper starts without them.
    fs::remove_all(helper_dir() / "log");
    fs::remove_all(helper_dir() / "CacheData");
}

Helper_sandbox::~Helper_sandbox() {
    remove_shared_memory_of(runtime_dir_.path());
}

fs::path Helper_sandbox::helper_dir() const {
    return tree_.path() / "apps" / "velk_helper";
}

Child_process::Options Helper_sandbox::helper_options(const std::string& output_name) const {
    // Only the runtime, settings and state variables are set; the rest of the environment comes
    // from the test process.
    return {.argv = {helper_program().string(), "-w", "123", "-s", "1", "-u", "player", "-z", "7"},
            .env = {{"VELK_RUNTIME_DIR", runtime_dir_.path().string()},
                    {"APPDATA", app_data_dir_.path().string()},
                    {"XDG_STATE_HOME", state_dir_.path().string()}},
            .working_directory = {},
            .output_directory = output_dir_.path() / output_name};
}

Child_process::Options Helper_sandbox::launcher_options(
    const std::vector<std::string>& steps,
    const std::map<std::string, std::string>& env) const {
    // argv[2] holds the helper's path, which a caller may replace, as the stream test does with a
    // wrapper script; the steps follow the fixed options.
    std::vector<std::string> argv = {VELK_LAUNCHER_SIM, "--helper", helper_program().string(),
                                     "--exit-timeout", "15000"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    Child_process::Options options{.argv = argv,
                                   .env = env,
                                   .working_directory = {},
                                   .output_directory = output_dir_.path() / "launcher_sim"};
    // The runtime directory is always this sandbox's, while try_emplace keeps any APPDATA or
    // XDG_STATE_HOME the caller passed.
    options.env["VELK_RUNTIME_DIR"] = runtime_dir_.path().string();
    options.env.try_emplace("APPDATA", app_data_dir_.path().string());
    options.env.try_emplace("XDG_STATE_HOME", state_dir_.path().string());
    return options;
}

Child_process::Options Helper_sandbox::game_options(const std::vector<std::string>& steps,
                                                    const fs::path& image_dir,
                                                    const std::string& output_name) const {
    std::vector<std::string> argv = {VELK_GAME_SIM, "--image-dir", image_dir.string()};
    argv.insert(argv.end(), steps.begin(), steps.end());
    // The game simulator shares only the runtime directory with the helper, and its output goes
    // under output_name.
    return {.argv = argv,
            .env = {{"VELK_RUNTIME_DIR", runtime_dir_.path().string()}},
            .working_directory = {},
            .output_directory = output_dir_.path() / output_name};
}

}  // namespace velk_test
