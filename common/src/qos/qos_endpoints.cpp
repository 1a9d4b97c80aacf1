/*
 * Reads the HTTP URL and the two UDP host:port values from the ini file's "qos" section; each UDP
 * value is parsed into host and port.
 */
#include "qos/qos_endpoints.h"

#include <platform/ini_file.h>

#include <charconv>

namespace omra_zast::adapt_for_imports::qos {

namespace {

constexpr std::string_view section = "qos";
constexpr std::size_t value_size = 260;

std::string read_value(std::string_view key, const std::filesystem::path& ini_file) {
    // A missing key reads as the empty default, with the read bounded to value_size characters.
    return platform::get_private_profile_string(section, key, "", ini_file, value_size);
}

}  // namespace

Udp_endpoint parse_udp_endpoint(std::string_view text) {
    // rfind splits at the last colon: "h:9000" gives host "h" and port 9000, while "h" alone keeps
    // port 8000.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return {std::string(text), qos_default_udp_port};
    }
    const std::string_view port_text = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // "h:", "h:x", "h:0" and "h:70000" all return a default endpoint: empty host with port 8000.
    if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0 ||
        port > 65535) {
        return {};
    }
    return {std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

Qos_endpoints read_qos_endpoints(const std::filesystem::path& ini_file) {
    return {read_value("http_url", ini_file),
            parse_udp_endpoint(read_value("udp_old_server", ini_file)),
            parse_udp_endpoint(read_value("udp_new_server", ini_file))};
}

}  // namespace omra_zast::adapt_for_imports::qos
