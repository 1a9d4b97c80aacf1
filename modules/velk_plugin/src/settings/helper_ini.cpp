/*
 * Reads the helper's addresses, CA bundle and cache key from an INI file, normalising the
 * addresses' trailing slashes. Each key has its own default, so a missing key or file falls back
 * without failing.
 */
#include "settings/helper_ini.h"

#include "cache/data_cache.h"
#include "platform/ini_file.h"

namespace omra_zast::mira_plugin {

namespace {

// Room for a long file path or address.
constexpr std::size_t value_size = 4096;

std::string read_value(std::string_view section,
                       std::string_view key,
                       std::string_view default_value,
                       const std::filesystem::path& file) {
    // Values longer than value_size are limited by that buffer size.
    return platform::get_private_profile_string(section, key, default_value, file, value_size);
}

std::string without_trailing_slashes(std::string url) {
    while (url.ends_with('/'))
        url.pop_back();
    return url;
}

}  // namespace

Helper_ini read_helper_ini(const std::filesystem::path& file) {
    Helper_ini ini;
    ini.web.service_url = without_trailing_slashes(read_value("web", "service_url", "", file));
    const std::string site_url = without_trailing_slashes(read_value("web", "site_url", "", file));
    // The site root gets exactly one trailing "/", and only when a site is configured.
    ini.web.site_root = site_url.empty() ? site_url : site_url + "/";
    ini.download_server = without_trailing_slashes(read_value("download", "server_url", "", file));
    ini.ca_bundle = read_value("tls", "ca_bundle", "", file);
    ini.cache_key = read_value("cache", "key", common::default_local_cache_key, file);
    return ini;
}

}  // namespace omra_zast::mira_plugin
