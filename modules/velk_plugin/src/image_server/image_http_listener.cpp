#include "image_server/image_http_listener.h"

#include <microhttpd.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/net_address.h"

namespace omra_zast::mira_plugin {

namespace {

// Enough for request heads well beyond what the server answers, so that an oversized request
// still reaches the handler and gets its answer; larger ones get libmicrohttpd's own 414 or 431.
constexpr std::size_t connection_memory_limit = 32 * 1024;
// Bounds the requests one run can answer; browsers open at most six connections to a host.
constexpr unsigned connection_limit = 16;
// Idle keep-alive connections must not hold the connection slots for ever.
constexpr unsigned connection_idle_seconds = 10;

}  // namespace

// libmicrohttpd's C callbacks, with the listener as their closure.
struct Image_http_listener_callbacks {
    // Keeps the request target as the request line carried it: the handler's URL is decoded
    // and without its query.
    static void* keep_target(void*, const char* target, MHD_Connection*) {
        return new std::string(target);
    }

    static void forget_target(void*,
                              MHD_Connection*,
                              void** request_state,
                              MHD_RequestTerminationCode) {
        delete static_cast<std::string*>(*request_state);
        *request_state = nullptr;
    }

    static MHD_Result on_request(void* listener,
                                 MHD_Connection* connection,
                                 const char*,
                                 const char* method,
                                 const char* version,
                                 const char*,
                                 size_t*,
                                 void** request_state) {
        const auto& self = *static_cast<Image_http_listener*>(listener);
        const auto& target = *static_cast<const std::string*>(*request_state);
        Image_http_exchange exchange(connection, method, version, self.origin_, target);
        self.handler_(exchange);
        return exchange.answered() ? MHD_YES : MHD_NO;
    }

    static MHD_Daemon* start_daemon(Image_http_listener& listener,
                                    const platform::Bind_address& address) {
        const unsigned flags = address.ipv6() ? MHD_USE_IPv6 : MHD_NO_FLAG;
        return MHD_start_daemon(
            flags, 0, nullptr, nullptr, &on_request, &listener, MHD_OPTION_SOCK_ADDR,
            static_cast<const sockaddr*>(address.native()), MHD_OPTION_URI_LOG_CALLBACK,
            &keep_target, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &forget_target, nullptr,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory_limit,
            MHD_OPTION_CONNECTION_LIMIT, connection_limit, MHD_OPTION_CONNECTION_TIMEOUT,
            connection_idle_seconds, MHD_OPTION_END);
    }
};

void Image_http_listener::Daemon_stop::operator()(MHD_Daemon* daemon) const {
    MHD_stop_daemon(daemon);
}

Image_http_listener::Image_http_listener(std::string origin, Handler handler)
    : origin_(std::move(origin)), handler_(std::move(handler)) {}

std::unique_ptr<Image_http_listener> Image_http_listener::start(const Image_http_url& where,
                                                                Handler handler,
                                                                std::error_code& error) {
    const std::vector<platform::Bind_address> addresses =
        platform::resolve_bind_addresses(where.host, where.port);
    if (addresses.empty()) {
        error.assign(EADDRNOTAVAIL, std::generic_category());
        return nullptr;
    }
    std::unique_ptr<Image_http_listener> listener(
        new Image_http_listener(where.origin, std::move(handler)));
    for (const platform::Bind_address& address : addresses) {
        errno = 0;
        listener->daemon_.reset(Image_http_listener_callbacks::start_daemon(*listener, address));
        if (listener->daemon_ && (where.port != 0 || listener->take_bound_port()))
            return listener;
        // libmicrohttpd leaves the failed bind's errno; EIO when it says nothing
        error.assign(errno != 0 ? errno : EIO, std::generic_category());
    }
    return nullptr;
}

bool Image_http_listener::take_bound_port() {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_BIND_PORT);
    if (info == nullptr || info->port == 0) {
        daemon_.reset();
        errno = EADDRNOTAVAIL;
        return false;
    }
    origin_ = origin_.substr(0, origin_.rfind(':') + 1) + std::to_string(info->port);
    return true;
}

void Image_http_listener::run() {
    MHD_run(daemon_.get());
}

std::optional<std::uint32_t> Image_http_listener::add_wait_descriptors(
    std::vector<pollfd>& fds) const {
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    MHD_socket highest = MHD_INVALID_SOCKET;
    if (MHD_get_fdset2(daemon_.get(), &readable, &writable, &failed, &highest, FD_SETSIZE) !=
        MHD_YES)
        return 0;  // the sets cannot say: look again at once rather than miss work
    for (MHD_socket fd = 0; highest != MHD_INVALID_SOCKET && fd <= highest; ++fd) {
        const short events = static_cast<short>((FD_ISSET(fd, &readable) ? POLLIN : 0) |
                                                (FD_ISSET(fd, &writable) ? POLLOUT : 0));
        if (events != 0)
            fds.push_back(pollfd{fd, events, 0});
    }
    MHD_UNSIGNED_LONG_LONG timeout_ms = 0;
    if (MHD_get_timeout(daemon_.get(), &timeout_ms) != MHD_YES)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::min<MHD_UNSIGNED_LONG_LONG>(timeout_ms, UINT32_MAX - 1));
}

}  // namespace omra_zast::mira_plugin
