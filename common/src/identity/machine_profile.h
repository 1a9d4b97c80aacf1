#pragma once

// The profile cache "Tessaly.db": the machine GUID and the hashes of the sources it was
// derived from, kept across runs in the user's application-data folder.

#include <filesystem>
#include <optional>
#include <string>

#include "identity/machine_guid.h"
#include "identity/machine_sources.h"

namespace omra_zast::common {

struct Machine_profile {
    std::string guid;            // config1: 32 lowercase hex digits
    std::string mac_hash;        // config2
    std::string disk_hash;       // config3
    std::string processor_hash;  // config4
    int written_by_us = 0;       // config5: 1 when this program wrote it
};

// "<APPDATA>/Varnel/Lorvane/Tessaly.db", the two folders made private to the user (mode 0700);
// nothing when APPDATA is unknown or the folders cannot be ours alone (a link, another user's
// folder, a file in the way): the machine's hashes are not stored where others could reach them.
std::optional<std::filesystem::path> machine_profile_path();

// Reads the profile as the Windows profile functions do: section "Profile", values of at most
// 32 characters, config5 0 when missing. A missing file reads as an empty profile.
Machine_profile read_machine_profile(const std::filesystem::path& file);

// The file's text: "[Profile]" and the five keys in order, each line ended by CR LF.
std::string machine_profile_text(const Machine_guid& guid, const Source_hashes& hashes);

struct Profile_check {
    bool valid = false;
    // The derivation must append the processor brand, as the program that wrote this profile
    // did for a machine of these sources.
    bool append_brand = false;
    Machine_guid guid{};  // the stored GUID when valid
};

// Whether the stored GUID belongs to this machine as its sources read now.
Profile_check check_machine_profile(const Machine_profile& profile,
                                    const Source_hashes& hashes,
                                    int sources_read);

}  // namespace omra_zast::common
