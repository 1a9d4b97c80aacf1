/*
 * Splits a registered image URL into the host and port to listen on and the origin that prefixes
 * it. parse_image_http_url checks the scheme and cuts the authority at the first '/' after it;
 * parse_authority splits off the port and reads it through parse_port.
 */
#include "image_server/image_http_url.h"

#include <charconv>

namespace omra_zast::mira_plugin {

namespace {

constexpr std::string_view scheme_prefix = "http://";

std::optional<std::uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, non-digits, trailing characters, overflow and port 0.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "host:port" or "[v6 address]:port".
std::optional<Image_http_url> parse_authority(std::string_view authority) {
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view host = authority.substr(0, colon);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        return std::nullopt;
    const auto port = parse_port(authority.substr(colon + 1));
    if (host.empty() || !port || host.find_first_of("[]@") != std::string_view::npos)
        return std::nullopt;
    return Image_http_url{std::string(host), *port,
                          std::string(scheme_prefix) + std::string(authority)};
}

}  // namespace

std::optional<Image_http_url> parse_image_http_url(std::string_view url) {
    if (!url.starts_with(scheme_prefix))
        return std::nullopt;
    const std::string_view rest = url.substr(scheme_prefix.size());
    const auto path = rest.find('/');
    if (path == std::string_view::npos)
        return std::nullopt;
    return parse_authority(rest.substr(0, path));
}

}  // namespace omra_zast::mira_plugin
