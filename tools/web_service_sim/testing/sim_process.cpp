/*
 * Starts the web service simulator as a child process for tests, waits for the port it listens on,
 * and reads back the requests it records. make_test_ca runs a shell script that writes
 * certificates into a folder. The Test_ca it returns can be passed as Options::tls, so that the
 * constructor starts the child with --cert and --key instead of --plain-http. The constructor
 * polls the child's standard output until a first complete line appears and parses that line as
 * the port. After that, url() builds addresses from scheme_ and port_. requests() rereads the
 * record file on every call, so it sees whatever the child has written by then.
 */
#include "sim_process.h"

#include <json/reader.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"

namespace web_service_sim::testing {

namespace {

// Bounds how long the constructor polls for the port line before it throws.
constexpr auto start_timeout = std::chrono::seconds(10);

std::string quoted(const std::filesystem::path& path) {
    // Single quotes keep a path that contains spaces as one shell word in the std::system command.
    return "'" + path.string() + "'";
}

// The first line of the child's standard output, once it is complete.
std::string first_line(const velk_test::Child_process& child) {
    const std::string output = child.standard_output();
    const auto end = output.find('\n');
    // This stays empty until a newline arrives, so a partly written port number is never parsed.
    return end == std::string::npos ? std::string() : output.substr(0, end);
}

}  // namespace

Test_ca make_test_ca(const std::filesystem::path& folder) {
    const std::string command =
        quoted(VELK_MAKE_TEST_CA_SCRIPT) + " " + quoted(folder) + " >/dev/null 2>&1";
    // The script's output is discarded, and any nonzero status from std::system throws.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("make_test_ca.sh failed for " + folder.string());
    }
    // These are fixed names inside the folder, and nothing here checks that they exist.
    return Test_ca{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

Sim_process::Sim_process(const Options& options)
    : record_file_(options.folder / "requests.jsonl"), scheme_(options.tls ? "https" : "http") {
    // The child writes to the same record file that requests() reads later.
    std::vector<std::string> argv{VELK_WEB_SERVICE_SIM, "--record", record_file_.string()};
    if (options.tls) {
        argv.insert(argv.end(), {"--cert", options.tls->server_certificate.string(), "--key",
                                 options.tls->server_key.string()});
    } else {
        argv.emplace_back("--plain-http");
    }
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    child_ = std::make_unique<velk_test::Child_process>(
        velk_test::Child_process::Options{argv, {}, {}, options.folder / "sim_output"});

    const auto deadline = std::chrono::steady_clock::now() + start_timeout;
    // Polls every 10 ms and stops at the first non-empty line; the line is read again below
    // because the loop variable goes out of scope.
    for (std::string line; (line = first_line(*child_)).empty();) {
        // A child that has exited, or a deadline that has passed, ends the wait; the child's
        // standard error goes into the exception message.
        if (!child_->running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("web_service_sim did not start: " + child_->standard_error());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    port_ = static_cast<std::uint16_t>(std::stoi(first_line(*child_)));
}

// Defined here, where Child_process is a complete type, which std::unique_ptr of a
// forward-declared type requires.
Sim_process::~Sim_process() = default;

std::string Sim_process::url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Json::Value> Sim_process::requests() const {
    std::vector<Json::Value> requests;
    // If the file does not exist yet, the stream fails and the result is an empty vector.
    std::ifstream in(record_file_);
    Json::CharReaderBuilder builder;
    for (std::string line; std::getline(in, line);) {
        std::istringstream text(line);
        Json::Value request;
        std::string errors;
        // A line that does not parse, such as a half-written last line, is skipped rather than
        // thrown.
        if (Json::parseFromStream(builder, text, &request, &errors)) {
            requests.push_back(std::move(request));
        }
    }
    return requests;
}

}  // namespace web_service_sim::testing
