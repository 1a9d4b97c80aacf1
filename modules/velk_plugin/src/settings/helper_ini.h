#pragma once

// What the plugin reads from "velk_helper.ini" beside the executable: where the launcher's web
// service, web site and download server are, which authorities verify their TLS certificates, and
// the data cache's key.

#include <filesystem>
#include <string>

namespace omra_zast::mira_plugin {

struct Web_addresses {
    // The web service's base address, "https://host[:port]"; the request paths follow it.
    std::string service_url;
    // The web site's root address, ending in "/" (empty when not configured).
    std::string site_root;
};

struct Helper_ini {
    Web_addresses web;
    // The download server's base address, "http://host[:port]": overlay check list and other
    // files the helper fetches.
    std::string download_server;
    // A PEM bundle of trusted authorities; empty: the system's bundle.
    std::string ca_bundle;
    std::string cache_key;
};

// Missing keys (or a missing file) give the defaults: no web addresses, the system's CA
// bundle and the built-in cache key.
Helper_ini read_helper_ini(const std::filesystem::path& file);

}  // namespace omra_zast::mira_plugin
