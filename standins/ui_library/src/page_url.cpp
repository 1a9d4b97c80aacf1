#include "page_url.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/ini_file.h"

namespace tarnis_fact {

namespace {

namespace fs = std::filesystem;

constexpr char ini_file[] = "tarnis.ini";
constexpr char ini_section[] = "ui";
constexpr char ini_base_key[] = "page_base_url";
constexpr std::size_t max_url_length = 4096;

struct G_free {
    void operator()(void* block) const { g_free(block); }
};
struct Error_free {
    void operator()(GError* error) const { g_error_free(error); }
};
using G_text = std::unique_ptr<gchar, G_free>;
using G_error = std::unique_ptr<GError, Error_free>;

// A scheme is letters, digits, '+', '-' and '.' before the first ':'.
bool has_scheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (const char c : url.substr(0, colon)) {
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::string scheme_of(std::string_view url) {
    std::string scheme(url.substr(0, url.find(':')));
    std::ranges::transform(scheme, scheme.begin(), [](char c) { return g_ascii_tolower(c); });
    return scheme;
}

// Browsers read "%2e" as a dot in a path segment, so ".%2E" climbs as ".." does.
bool is_double_dot(std::string_view segment) {
    int dots = 0;
    for (std::size_t i = 0; i < segment.size(); ++dots) {
        if (segment[i] == '.') {
            i += 1;
        } else if (segment.size() - i >= 3 && g_ascii_strncasecmp(&segment[i], "%2e", 3) == 0) {
            i += 3;
        } else {
            return false;
        }
    }
    return dots == 2;
}

// Separators are both slashes: browsers take '\\' for '/' in http and file URLs.
bool climbs_out(std::string_view url) {
    const std::string_view path = url.substr(0, url.find_first_of("?#"));
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string_view segment = path.substr(start, end - start);
        if (is_double_dot(segment)) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
}

// WebKit reads a URL as the URL standard says: it drops tabs and newlines anywhere, trims
// spaces and controls at both ends and takes '\\' for '/' in http and file URLs. With any of
// them a URL could name another place for WebKit than for the checks here.
bool has_ambiguous_characters(std::string_view url) {
    return std::ranges::any_of(url, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '\\';
    });
}

// Four decimal numbers, the first 127, none with a leading zero. Browsers also read "127.1",
// "2130706433" or an octal "0177.0.0.1" as addresses; only the plain form is taken, so that
// no spelling can stand for another machine.
bool is_loopback_ipv4(std::string_view host) {
    std::size_t start = 0;
    for (int index = 0; index < 4; ++index) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot - start);
        unsigned value = 0;
        const auto [end, failure] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || failure != std::errc() ||
            end != part.data() + part.size() || value > 255 ||
            (part.size() > 1 && part.front() == '0') || (index == 0 && value != 127)) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return index == 3;
        }
        start = dot + 1;
    }
    return false;
}

bool is_loopback_host(const std::string& host) {
    return g_ascii_strcasecmp(host.c_str(), "localhost") == 0 || host == "::1" || host == "[::1]" ||
           is_loopback_ipv4(host);
}

// The host as written (percent escapes kept): an escaped host is refused, not decoded.
std::optional<std::string> http_refusal(const std::string& url) {
    gchar* raw_userinfo = nullptr;
    gchar* raw_host = nullptr;
    GError* raw_error = nullptr;
    const bool parsed = g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED, nullptr, &raw_userinfo,
                                    &raw_host, nullptr, nullptr, nullptr, nullptr, &raw_error);
    const G_text userinfo(raw_userinfo);
    const G_text host(raw_host);
    const G_error failure(raw_error);
    if (!parsed) {
        return std::string("it is no URL: ") + (failure ? failure->message : "no reason");
    }
    if (userinfo) {
        return "it names a user";
    }
    if (!host || !is_loopback_host(host.get())) {
        return "plain http is taken from this machine only (127.0.0.0/8, [::1], localhost)";
    }
    return std::nullopt;
}

// The file WebKit would open, decoded as GLib decodes it for WebKit: it must lie below the
// pages' folder (or be the folder, for a base), with no ".." on the way.
std::optional<std::string> file_refusal(std::string_view url,
                                        const fs::path& folder,
                                        bool folder_itself) {
    const std::string location(url.substr(0, url.find_first_of("?#")));
    gchar* raw_host = nullptr;
    GError* raw_error = nullptr;
    const G_text file(g_filename_from_uri(location.c_str(), &raw_host, &raw_error));
    const G_text host(raw_host);
    const G_error failure(raw_error);
    if (!file) {
        return std::string("it names no local file: ") + (failure ? failure->message : "no reason");
    }
    if (host) {
        return "a file URL with a host";
    }
    const fs::path path(file.get());
    if (std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; })) {
        return "the file's path climbs (\"..\")";
    }
    const std::string below = folder.string() + "/";
    const std::string& text = path.native();
    const bool inside = text.size() > below.size() && text.starts_with(below);
    if (!inside && !(folder_itself && (text == folder.native() || text == below))) {
        return "the file is not below the pages' folder " + folder.string();
    }
    return std::nullopt;
}

// Why a page (or, with folder_itself, the base of pages) may not be shown from `url`.
std::optional<std::string> refusal(const std::string& url,
                                   const fs::path& folder,
                                   bool folder_itself) {
    if (has_ambiguous_characters(url)) {
        return "it holds a space, a control character or a backslash";
    }
    if (!has_scheme(url)) {
        return "it is no absolute URL";
    }
    const std::string scheme = scheme_of(url);
    if (scheme == "https") {
        return std::nullopt;
    }
    if (scheme == "http") {
        return http_refusal(url);
    }
    if (scheme == "file") {
        return file_refusal(url, folder, folder_itself);
    }
    return "only https, http from this machine and files of the pages' folder are shown";
}

std::optional<std::string> page_base(const fs::path& folder, std::string& error) {
    std::string base = platform::get_private_profile_string(ini_section, ini_base_key, "", ini_file,
                                                            max_url_length);
    if (base.empty()) {
        const G_text uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
        if (!uri) {
            error = "the pages' folder has no file URL";
            return std::nullopt;
        }
        base = uri.get();
    }
    if (const std::optional<std::string> reason = refusal(base, folder, true)) {
        error = "the page base URL \"" + base + "\" is refused: " + *reason;
        return std::nullopt;
    }
    if (base.back() != '/') {
        base.push_back('/');
    }
    return base;
}

std::optional<std::string> resolve_relative(std::string_view url,
                                            const fs::path& folder,
                                            std::string& error) {
    if (url.empty() || url.front() == '/' || url.front() == '\\' || climbs_out(url)) {
        error = "the relative page URL \"" + std::string(url) + "\" leaves the pages' folder";
        return std::nullopt;
    }
    const std::optional<std::string> base = page_base(folder, error);
    if (!base) {
        return std::nullopt;
    }
    GError* raw_error = nullptr;
    const G_text resolved(g_uri_resolve_relative(base->c_str(), std::string(url).c_str(),
                                                 G_URI_FLAGS_NONE, &raw_error));
    const G_error failure(raw_error);
    if (!resolved) {
        error = "the page URL \"" + std::string(url) + "\" does not resolve against \"" + *base +
                "\": " + (failure ? failure->message : "no reason");
        return std::nullopt;
    }
    return std::string(resolved.get());
}

}  // namespace

std::optional<std::string> resolve_page_url(std::string_view url, std::string& error) {
    if (url.size() > max_url_length) {
        error = "the page URL is longer than " + std::to_string(max_url_length) + " characters";
        return std::nullopt;
    }
    // WebKit and GLib take the text up to its first NUL: "..\0x" would pass every check below
    // as one odd segment and then resolve as "..".
    if (url.find('\0') != std::string_view::npos) {
        error = "the page URL holds a NUL character";
        return std::nullopt;
    }
    std::error_code failed;
    const fs::path folder = fs::current_path(failed) / "assets";
    if (failed) {
        error = "the current directory is unknown: " + failed.message();
        return std::nullopt;
    }
    const std::optional<std::string> page =
        has_scheme(url) ? std::optional<std::string>(url) : resolve_relative(url, folder, error);
    if (!page) {
        return std::nullopt;
    }
    if (const std::optional<std::string> reason = refusal(*page, folder, false)) {
        error = "the page URL \"" + *page + "\" is refused: " + *reason;
        return std::nullopt;
    }
    return page;
}

}  // namespace tarnis_fact
