// The UI library stand-in's rule of whose documents are a page's own, on any page URL (the
// first line) and any document URI (the rest): a page is of its own origin, and a document the
// rule takes is of the page's scheme with the page's very host and port as written, or a file
// below the page's folder, whatever the URI's spelling.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page_origin.h"

namespace {

struct G_free {
    void operator()(void* block) const { g_free(block); }
};

std::string lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = g_ascii_tolower(c);
    return lowered;
}

std::string unescaped(std::string_view text) {
    const std::unique_ptr<char, G_free> plain(
        g_uri_unescape_string(std::string(text).c_str(), nullptr));
    return plain ? plain.get() : "";
}

// "scheme://authority" as written; the origin's text gives the port even when it is the default
// one.
void check_http(std::string_view uri, const std::string& origin) {
    const std::size_t start = uri.find("://");
    if (start == std::string_view::npos)
        std::abort();
    std::string authority = lower(uri.substr(0, uri.find_first_of("/?#", start + 3)));
    // A port is a number: leading zeros name the same one.
    if (const std::size_t colon = authority.rfind(':'); colon > start + 2) {
        const std::size_t digits = authority.find_first_not_of('0', colon + 1);
        if (digits != std::string::npos && digits > colon + 1 &&
            authority.find(']', colon) == std::string::npos)
            authority.erase(colon + 1, digits - colon - 1);
    }
    if (authority.ends_with(':'))  // an empty port is the default one
        authority.pop_back();
    const bool default_port = origin.ends_with(origin.starts_with("https:") ? ":443" : ":80");
    if (authority != origin && !(default_port && authority == origin.substr(0, origin.rfind(':'))))
        std::abort();
}

void check_file(std::string_view uri, const std::string& origin) {
    std::string_view path = uri.substr(0, uri.find_first_of("?#"));
    if (lower(path.substr(0, 5)) != "file:")
        std::abort();
    path.remove_prefix(5);
    if (path.starts_with("//")) {
        path.remove_prefix(2);
        if (lower(path.substr(0, 9)) == "localhost")
            path.remove_prefix(9);
    }
    const std::string plain = unescaped(path);
    if (!plain.starts_with(origin.substr(7)) || plain.find("/../") != std::string::npos ||
        plain.find("/./") != std::string::npos || plain.ends_with("/..") || plain.ends_with("/."))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view page = input.substr(0, line_end);
    const std::string_view uri =
        line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    const std::optional<tarnis_fact::Page_origin> origin = tarnis_fact::Page_origin::of_page(page);
    if (!origin)
        return 0;
    if (!origin->holds(page))
        std::abort();
    if (!origin->holds(uri))
        return 0;
    if (uri.find_first_of("\\ ") != std::string_view::npos)
        std::abort();
    const std::string text = origin->text();
    if (text.starts_with("file:"))
        check_file(uri, text);
    else
        check_http(uri, text);
    return 0;
}
