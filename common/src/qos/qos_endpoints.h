#pragma once

// Where reports go, from the [qos] section of "velk_helper.ini":
//   http_url        the HTTP endpoint that takes the "nqos" form, used as written
//   udp_old_server  host:port of the first UDP daemon (port 8000 when left out)
//   udp_new_server  host:port of the second UDP daemon, which UDP reports go to
// A missing key is empty, and reports then fail at the handle check.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace omra_zast::adapt_for_imports::qos {

inline constexpr std::uint16_t qos_default_udp_port = 8000;

struct Udp_endpoint {
    std::string host;
    std::uint16_t port = qos_default_udp_port;
};

struct Qos_endpoints {
    std::string http_url;
    Udp_endpoint udp_old_server;
    Udp_endpoint udp_new_server;
};

// "host" or "host:port"; a port that is not a number from 1 to 65535 leaves the host empty.
Udp_endpoint parse_udp_endpoint(std::string_view text);

Qos_endpoints read_qos_endpoints(const std::filesystem::path& ini_file);

}  // namespace omra_zast::adapt_for_imports::qos
