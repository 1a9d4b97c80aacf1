// The INI reader on any file: the configuration files beside the helper and the login
// library's settings. Looks up the keys the helper reads and a section and key named by the
// file's own first line, so that matching is reached for names the fuzzer makes up.

#include "platform/ini_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "support/scratch_folder.h"

namespace {

constexpr std::size_t value_size = 256;

struct Lookup {
    std::string section;
    std::string key;
};

const Lookup known_lookups[] = {
    {"log", "level"},       {"log", "peer_key0"}, {"login", "dll_path"},
    {"web", "service_url"}, {"tls", "ca_bundle"}, {"cache", "key"},
};

// "section key" from the text up to the first line end, when it has that shape.
Lookup lookup_named_by(std::string_view text) {
    const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return {};
    return {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

void look_up(const Lookup& lookup, const std::filesystem::path& file) {
    const std::string value =
        platform::get_private_profile_string(lookup.section, lookup.key, "-", file, value_size);
    if (value.size() >= value_size)
        std::abort();
    platform::get_private_profile_int(lookup.section, lookup.key, -1, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const velk_fuzz::Scratch_folder folder;
    const std::filesystem::path file = folder.path() / "fuzz.ini";
    velk_fuzz::write_file(file, data, size);
    for (const Lookup& lookup : known_lookups)
        look_up(lookup, file);
    look_up(lookup_named_by({reinterpret_cast<const char*>(data), size}), file);
    return 0;
}
