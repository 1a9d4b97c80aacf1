// The UI library stand-in's page address from any layout URL: what it takes is http, https or
// file, and a relative URL never leaves the pages' folder, however it is spelt.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "page_url.h"

namespace {

// The folder relative URLs resolve against, as the library sees it here.
const std::string& pages_base() {
    static const std::string base = [] {
        std::string error;
        const std::optional<std::string> probe = tarnis_fact::resolve_page_url("x", error);
        if (!probe || !probe->ends_with("/x"))
            std::abort();
        return probe->substr(0, probe->size() - 1);
    }();
    return base;
}

bool has_scheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon != std::string_view::npos && url.find('/') > colon;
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
    // Schemes are case-insensitive.
    std::string scheme = page->substr(0, page->find(':'));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https" && scheme != "file")
        std::abort();
    // Only the path names a file: a query or fragment may say anything.
    const std::string_view path = std::string_view(*page).substr(0, page->find_first_of("?#"));
    if (!has_scheme(url) && (!path.starts_with(pages_base()) ||
                             path.find("/../", pages_base().size() - 1) != std::string::npos))
        std::abort();
    return 0;
}
