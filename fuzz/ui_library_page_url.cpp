// The UI library stand-in's page address from any layout URL: what it takes is https, http on
// this machine, or a file below the pages' folder ("file:", then an empty host or none), however
// the URL is spelt. The checks here read the URL their own way, not through the library's code.

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page_url.h"

namespace {

struct G_free {
    void operator()(void* block) const { g_free(block); }
};

std::string lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); });
}

// "host[:port]" straight after "http://", up to the path, query or fragment.
bool is_loopback_authority(std::string_view rest) {
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view host = authority;
    if (authority.starts_with("[::1]")) {
        host = authority.substr(0, 5);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
    }
    const std::string_view port = authority.substr(host.size());
    if (!port.empty() && !(port.front() == ':' && (port.size() == 1 || is_digits(port.substr(1)))))
        return false;
    if (host == "[::1]" || lower(host) == "localhost")
        return true;
    // 127.a.b.c in plain decimal.
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    for (std::size_t start = 0; start <= host.size(); ++parts) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, dot - start);
        if (!is_digits(part) || part.size() > 3 || (part.size() > 1 && part.front() == '0') ||
            std::stoi(std::string(part)) > 255)
            return false;
        start = dot + 1;
    }
    return parts == 4;
}

// Every escape decoded, "%2f" too: a file below the pages' folder, never climbing.
bool is_page_file(std::string_view rest) {
    if (!rest.starts_with("/"))
        return false;
    const std::string escaped(rest.substr(0, rest.find_first_of("?#")));
    const std::unique_ptr<char, G_free> path(g_uri_unescape_string(escaped.c_str(), nullptr));
    if (!path)
        return false;
    static const std::string pages = (std::filesystem::current_path() / "assets").string() + "/";
    const std::string_view file = path.get();
    return file.size() > pages.size() && file.starts_with(pages) &&
           file.find("/../") == std::string_view::npos && !file.ends_with("/..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<std::string> page = tarnis_fact::resolve_page_url(url, error);
    if (!page) {
        if (error.empty())
            std::abort();
        return 0;
    }
    const std::string_view text = *page;
    std::string_view file = text.substr(std::min<std::size_t>(5, text.size()));
    if (file.starts_with("//"))
        file.remove_prefix(2);
    const bool shown =
        lower(text.substr(0, 6)) == "https:" ||
        (lower(text.substr(0, 7)) == "http://" && is_loopback_authority(text.substr(7))) ||
        (lower(text.substr(0, 5)) == "file:" && is_page_file(file));
    if (!shown)
        std::abort();
    return 0;
}
