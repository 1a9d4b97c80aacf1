#pragma once

// The three sources of the machine GUID, read once per derivation.

#include <optional>
#include <string>

#include "identity/hdd_fetcher.h"
#include "identity/mac_fetcher.h"
#include "platform/disk_identity.h"

namespace omra_zast::common {

struct Machine_sources {
    Mac_address mac{};
    std::optional<platform::Disk_identity> disk;  // nothing when no disk answered
    std::string processor_brand;                  // empty when it could not be read

    // Each address byte as two lowercase hex digits.
    std::string mac_text() const;
    // The disk's serial, model and firmware joined with no separator; empty without a disk.
    std::string disk_text() const;
    // The address always counts; the disk and the brand when they were read.
    int count_read() const;
};

// MD5 digests as 32 lowercase hex digits; a source that was not read has an empty hash.
struct Source_hashes {
    std::string mac;
    std::string disk;
    std::string processor;
};

Source_hashes hashes_of(const Machine_sources& sources);

Machine_sources read_machine_sources(const CMacFetcher& mac_fetcher,
                                     const CHddFetcher& hdd_fetcher);

}  // namespace omra_zast::common
