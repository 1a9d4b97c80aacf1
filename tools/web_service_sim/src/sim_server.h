#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sim_exchange.h"

struct MHD_Daemon;

namespace web_service_sim {

// PEM texts of the server's certificate (chain) and private key.
struct Tls_identity {
    std::string certificate_pem;
    std::string key_pem;
};

// Wakes sleeping answers when the server stops, so that stopping never waits out a delay.
class Stop_signal {
public:
    // False when the server stopped before the time was up.
    bool sleep_for(std::chrono::milliseconds duration);
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopped_ = false;
};

// An HTTP or HTTPS server on 127.0.0.1, one thread per connection, that hands every complete
// request to the handler and sends back what it returns.
class Sim_server {
public:
    using Handler = std::function<Sim_response(const Sim_request&)>;

    // Port 0 takes a free port. Without a TLS identity the server speaks plain HTTP. Throws
    // std::runtime_error when the server cannot start.
    Sim_server(std::uint16_t port, std::optional<Tls_identity> tls, Handler handler);
    ~Sim_server();
    Sim_server(const Sim_server&) = delete;
    Sim_server& operator=(const Sim_server&) = delete;

    std::uint16_t port() const { return port_; }

    // Called by the connection callbacks.
    const Handler& handler() const { return handler_; }
    Stop_signal& stop_signal() { return stop_signal_; }

private:
    struct Daemon_stop {
        void operator()(MHD_Daemon* daemon) const;
    };

    Handler handler_;
    std::optional<Tls_identity> tls_;
    Stop_signal stop_signal_;
    std::unique_ptr<MHD_Daemon, Daemon_stop> daemon_;
    std::uint16_t port_ = 0;
};

}  // namespace web_service_sim
