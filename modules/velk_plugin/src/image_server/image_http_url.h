#pragma once

// The addresses the image server registers: "http://host:port/path[?query]". The host and
// port say where to listen; the whole text is what a request must carry to reach the file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace omra_zast::mira_plugin {

struct Image_http_url {
    std::string host;  // as written; an IPv6 literal without its brackets
    std::uint16_t port = 0;

    // "http://host:port" as written in the URL, which prefixes every URL served there.
    std::string origin;
};

// Nothing unless the scheme is "http" and a host, a port from 1 to 65535 and a path that
// starts with '/' are all there. No user information.
std::optional<Image_http_url> parse_image_http_url(std::string_view url);

}  // namespace omra_zast::mira_plugin
