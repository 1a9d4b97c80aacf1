/*
 * Reads, writes and judges the INI-style profile cache. read_machine_profile loads the stored GUID
 * and three source hashes. check_machine_profile compares them with hashes of this machine as read
 * now, and decides whether the stored GUID may be reused or must be derived again, possibly with
 * the processor brand appended. machine_profile_text produces the replacement file and marks it as
 * written by this program.
 */
#include "identity/machine_profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "bytes/hex_text.h"
#include "platform/ini_file.h"
#include "platform/private_files.h"
#include "platform/special_folder.h"

namespace omra_zast::common {
namespace {

constexpr const char* section = "Profile";
// Values are read into 33-byte buffers.
constexpr std::size_t value_buffer = 33;
constexpr int all_sources = 3;

std::string read_value(const char* key, const std::filesystem::path& file) {
    return platform::get_private_profile_string(section, key, "", file, value_buffer);
}

// Case-insensitive and length-sensitive, so two empty hashes match each other but never a
// non-empty one.
bool same_hash(std::string_view stored, std::string_view now) {
    return std::ranges::equal(stored, now, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

int count_stored_hashes(const Machine_profile& profile) {
    return static_cast<int>(!profile.mac_hash.empty()) +
           static_cast<int>(!profile.disk_hash.empty()) +
           static_cast<int>(!profile.processor_hash.empty());
}

// The processor hash must agree, plus at least one of address and disk, so a replaced network card
// with the same disk keeps the GUID. A source unread both then and now matches as two empty
// hashes.
bool matches(const Machine_profile& profile, const Source_hashes& hashes) {
    return same_hash(profile.processor_hash, hashes.processor) &&
           (same_hash(profile.mac_hash, hashes.mac) || same_hash(profile.disk_hash, hashes.disk));
}

// A profile left by an earlier program for a machine with few sources: that program derived
// the GUID with the processor brand appended, and so must we.
bool needs_brand(const Machine_profile& profile,
                 const Source_hashes& hashes,
                 int sources_read,
                 int stored) {
    const bool both_ids_stored = !profile.mac_hash.empty() && !profile.disk_hash.empty();
    // Example: a foreign profile holding only the address hash (stored 1), read now with address
    // and brand but no disk (read 2), needs the brand.
    return profile.written_by_us == 0 && !hashes.processor.empty() && !both_ids_stored &&
           sources_read < all_sources && sources_read >= stored;
}

}  // namespace

std::optional<std::filesystem::path> machine_profile_path() {
    const auto app_data = platform::special_folder_path(platform::Special_folder::app_data);
    if (!app_data) {
        return std::nullopt;
    }
    const std::filesystem::path ours = std::filesystem::path("Varnel") / "Lorvane";
    if (!platform::make_private_directories(*app_data, ours)) {
        return std::nullopt;
    }
    return *app_data / ours / "Tessaly.db";
}

Machine_profile read_machine_profile(const std::filesystem::path& file) {
    return {.guid = read_value("config1", file),
            .mac_hash = read_value("config2", file),
            .disk_hash = read_value("config3", file),
            .processor_hash = read_value("config4", file),
            .written_by_us = platform::get_private_profile_int(section, "config5", 0, file)};
}

std::string machine_profile_text(const Machine_guid& guid, const Source_hashes& hashes) {
    // config5=1 makes later reads see written_by_us as 1, which turns needs_brand off for this
    // file.
    return fmt::format(
        "[Profile]\r\nconfig1={}\r\nconfig2={}\r\nconfig3={}\r\nconfig4={}\r\n"
        "config5=1\r\n",
        lower_hex(guid), hashes.mac, hashes.disk, hashes.processor);
}

Profile_check check_machine_profile(const Machine_profile& profile,
                                    const Source_hashes& hashes,
                                    int sources_read) {
    Profile_check check;
    // The stored GUID must also parse as hex bytes into check.guid.
    check.valid = matches(profile, hashes) && parse_hex_bytes(profile.guid, check.guid);
    const int stored = count_stored_hashes(profile);
    // New sources are recorded, so a later change of one of them still finds the profile.
    if (sources_read > stored) {
        // Example: address and processor hashes are stored (2) and the disk is read now as well
        // (3), so the check is invalid and the rewrite records the disk hash.
        check.valid = false;
    }
    if (needs_brand(profile, hashes, sources_read, stored)) {
        check.valid = false;
        check.append_brand = true;
    }
    if (!check.valid) {
        check.guid = {};
    }
    return check;
}

}  // namespace omra_zast::common
