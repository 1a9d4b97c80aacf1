#include "page_origin.h"

#include <glib.h>

#include <memory>

namespace tarnis_fact {

namespace {

// No page of ours has a longer address; WebKit may hand out whole documents as data: URIs.
constexpr std::size_t max_uri_length = 65536;

struct G_free {
    void operator()(void* block) const { g_free(block); }
};
struct Uri_unref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

struct Uri_parts {
    std::string scheme;
    std::string host;
    int port = 0;
    std::string path;  // unescaped; file URIs only
};

// WebKit escapes everything else; browsers read a backslash as a slash, GLib does not.
bool is_plain_ascii(std::string_view uri) {
    for (const char c : uri) {
        if (c <= ' ' || c >= '\x7f' || c == '\\') {
            return false;
        }
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = g_ascii_tolower(c);
    }
    return lowered;
}

// A name, an IPv4 or an IPv6 address (GLib drops the brackets); no escapes, no zone.
bool is_plain_host(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        if (!g_ascii_isalnum(c) && c != '-' && c != '.' && c != ':') {
            return false;
        }
    }
    return true;
}

// GLib resolves dot segments, "%2e%2e" among them, as browsers do; a file URI that holds any
// is odd, so the segments are checked before GLib reads the URI.
bool has_dot_segment(std::string_view uri) {
    const std::string_view path = uri.substr(0, uri.find_first_of("?#"));
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string segment(path.substr(start, end - start));
        const std::unique_ptr<char, G_free> plain(g_uri_unescape_string(segment.c_str(), nullptr));
        if (plain && (g_str_equal(plain.get(), ".") || g_str_equal(plain.get(), ".."))) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
}

// "file:///" or "file://localhost/", as WebKit writes them; no other host, no port.
bool is_local_file(std::string_view uri) {
    const std::string start = lower(uri.substr(0, 17));
    return start.starts_with("file:///") || start == "file://localhost/";
}

// Nothing for an escaped '/' or NUL.
std::optional<std::string> plain_path(const char* escaped) {
    const std::unique_ptr<char, G_free> path(g_uri_unescape_string(escaped, "/"));
    if (!path || path.get()[0] != '/') {
        return std::nullopt;
    }
    return std::string(path.get());
}

std::optional<Uri_parts> split_uri(std::string_view text) {
    if (text.size() > max_uri_length || !is_plain_ascii(text)) {
        return std::nullopt;
    }
    const std::string copy(text);
    const std::unique_ptr<GUri, Uri_unref> uri(
        g_uri_parse(copy.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri || g_uri_get_userinfo(uri.get()) != nullptr) {
        return std::nullopt;
    }
    const char* host = g_uri_get_host(uri.get());
    Uri_parts parts{lower(g_uri_get_scheme(uri.get())),
                    lower(host != nullptr ? host : ""),
                    g_uri_get_port(uri.get()),
                    {}};
    if (parts.scheme == "http" || parts.scheme == "https") {
        if (!is_plain_host(parts.host)) {
            return std::nullopt;
        }
        if (parts.port == -1) {
            parts.port = parts.scheme == "https" ? 443 : 80;
        }
        return parts;
    }
    if (parts.scheme == "file" && is_local_file(text) && !has_dot_segment(text)) {
        std::optional<std::string> path = plain_path(g_uri_get_path(uri.get()));
        if (!path) {
            return std::nullopt;
        }
        return Uri_parts{"file", "", 0, std::move(*path)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Page_origin> Page_origin::of_page(std::string_view page_url) {
    std::optional<Uri_parts> parts = split_uri(page_url);
    if (!parts) {
        return std::nullopt;
    }
    Page_origin origin;
    origin.scheme_ = std::move(parts->scheme);
    origin.host_ = std::move(parts->host);
    origin.port_ = parts->port;
    origin.folder_ = parts->path.substr(0, parts->path.rfind('/') + 1);
    return origin;
}

bool Page_origin::holds(std::string_view uri) const {
    const std::optional<Uri_parts> parts = split_uri(uri);
    if (!parts || parts->scheme != scheme_) {
        return false;
    }
    if (scheme_ == "file") {
        return parts->path.starts_with(folder_);
    }
    return parts->host == host_ && parts->port == port_;
}

std::string Page_origin::text() const {
    if (scheme_ == "file") {
        return "file://" + folder_;
    }
    const bool ipv6 = host_.find(':') != std::string::npos;
    return scheme_ + "://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

}  // namespace tarnis_fact
