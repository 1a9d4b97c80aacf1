#include "page_url.h"

#include <glib.h>

#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/ini_file.h"

namespace tarnis_fact {

namespace {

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

bool is_absolute_url(std::string_view url) {
    constexpr std::array<std::string_view, 3> schemes = {"http://", "https://", "file://"};
    for (const std::string_view scheme : schemes) {
        if (url.size() >= scheme.size() &&
            g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0) {
            return true;
        }
    }
    return false;
}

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

std::optional<std::string> page_base(std::string& error) {
    std::string base = platform::get_private_profile_string(ini_section, ini_base_key, "", ini_file,
                                                            max_url_length);
    if (base.empty()) {
        std::error_code failed;
        const std::filesystem::path assets = std::filesystem::current_path(failed) / "assets";
        if (failed) {
            error = "the current directory is unknown: " + failed.message();
            return std::nullopt;
        }
        const std::unique_ptr<gchar, G_free> uri(
            g_filename_to_uri(assets.c_str(), nullptr, nullptr));
        if (!uri) {
            error = "the assets folder has no file URL";
            return std::nullopt;
        }
        base = uri.get();
    }
    if (base.back() != '/') {
        base.push_back('/');
    }
    return base;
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
    if (is_absolute_url(url)) {
        return std::string(url);
    }
    if (has_scheme(url)) {
        error = "the page URL \"" + std::string(url) + "\" is neither http(s), file nor relative";
        return std::nullopt;
    }
    if (url.empty() || url.front() == '/' || url.front() == '\\' || climbs_out(url)) {
        error = "the relative page URL \"" + std::string(url) + "\" leaves the pages' folder";
        return std::nullopt;
    }
    const std::optional<std::string> base = page_base(error);
    if (!base) {
        return std::nullopt;
    }
    GError* raw_error = nullptr;
    const std::unique_ptr<gchar, G_free> resolved(g_uri_resolve_relative(
        base->c_str(), std::string(url).c_str(), G_URI_FLAGS_NONE, &raw_error));
    const std::unique_ptr<GError, Error_free> failure(raw_error);
    if (!resolved) {
        error = "the page URL \"" + std::string(url) + "\" does not resolve against \"" + *base +
                "\": " + (failure ? failure->message : "no reason");
        return std::nullopt;
    }
    return std::string(resolved.get());
}

}  // namespace tarnis_fact
