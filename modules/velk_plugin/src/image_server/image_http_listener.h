#pragma once

// One address the image server listens on: a libmicrohttpd daemon in external-select mode,
// bound to exactly the host and port a registered URL names (or a port the kernel chooses),
// with no thread of its own. It does work only when its owner runs it, and never waits there.

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "image_server/image_http_exchange.h"
#include "image_server/image_http_url.h"

struct MHD_Daemon;

namespace omra_zast::mira_plugin {

class Image_http_listener {
public:
    // Called for each request from within run(); answers through the exchange.
    using Handler = std::function<void(Image_http_exchange&)>;

    // Listens on the first of the host's addresses that can be bound; port 0 lets the kernel
    // choose a free one. Nothing when it cannot listen; `error` then says why (EADDRNOTAVAIL
    // for a host that names no address).
    static std::unique_ptr<Image_http_listener> start(const Image_http_url& where,
                                                      Handler handler,
                                                      std::error_code& error);
    Image_http_listener(const Image_http_listener&) = delete;
    Image_http_listener& operator=(const Image_http_listener&) = delete;

    // "http://host:port" with the port actually bound.
    const std::string& origin() const { return origin_; }

    // Accepts at most one new connection and serves each open connection once: at most one
    // request answered per connection.
    void run();
    // What run() would find work on: the daemon's sockets, appended for a wait, and how long
    // until its connection time-outs fall due (no value: none).
    std::optional<std::uint32_t> add_wait_descriptors(std::vector<pollfd>& fds) const;

private:
    struct Daemon_stop {
        void operator()(MHD_Daemon* daemon) const;
    };

    Image_http_listener(std::string origin, Handler handler);
    // The origin of a listener started on port 0 names the port the kernel chose.
    bool take_bound_port();

    std::string origin_;
    Handler handler_;
    std::unique_ptr<MHD_Daemon, Daemon_stop> daemon_;

    friend struct Image_http_listener_callbacks;
};

}  // namespace omra_zast::mira_plugin
