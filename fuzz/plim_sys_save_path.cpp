// The download cache's file name from any URL a page or the UI library asks for: it is always
// "la_", the URL's digest and at most an extension, inside the cache folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download_save_path.h"

namespace {

constexpr std::string_view cache_folder = "/cache/download_cache/";

bool is_hex_digest(std::string_view text) {
    return text.size() == 32 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string path = Tarnis::MakeSavePath(std::string(cache_folder), url);
    const std::string_view name = std::string_view(path).substr(cache_folder.size());
    if (!path.starts_with(cache_folder) || !name.starts_with("la_") ||
        !is_hex_digest(name.substr(3, 32)))
        std::abort();
    const std::string_view extension = name.substr(35);
    if (extension != Tarnis::download_extension(url) ||
        (!extension.empty() && extension.front() != '.'))
        std::abort();
    for (const char c : extension)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            std::abort();
    return 0;
}
