#pragma once

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velk_test {
class Child_process;
}

namespace web_service_sim::testing {

// The files make_test_ca.sh leaves in a folder.
struct Test_ca {
    std::filesystem::path ca_certificate;
    std::filesystem::path server_certificate;
    std::filesystem::path server_key;
};

// Makes a throw-away CA and a server certificate for 127.0.0.1 in the folder. Throws
// std::runtime_error when the script fails.
Test_ca make_test_ca(const std::filesystem::path& folder);

// The simulator as a child process, recording into <folder>/requests.jsonl; killed when the
// object goes.
class Sim_process {
public:
    struct Options {
        std::filesystem::path folder;  // the record and the child's output go here
        const Test_ca* tls = nullptr;  // nothing: plain HTTP
        std::vector<std::string> arguments;
    };

    // Waits until the simulator listens. Throws std::runtime_error when it does not.
    explicit Sim_process(const Options& options);
    ~Sim_process();
    Sim_process(const Sim_process&) = delete;
    Sim_process& operator=(const Sim_process&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string url(const std::string& path = "") const;
    // Every request recorded so far, oldest first.
    std::vector<Json::Value> requests() const;

private:
    std::unique_ptr<velk_test::Child_process> child_;
    std::filesystem::path record_file_;
    std::string scheme_;
    std::uint16_t port_ = 0;
};

}  // namespace web_service_sim::testing
