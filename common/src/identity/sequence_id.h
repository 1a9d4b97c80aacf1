#pragma once

#include <filesystem>
#include <optional>

#include "identity/machine_guid.h"
#include "identity/machine_sources.h"

namespace omra_zast::common {

// The machine GUID from a valid profile cache, or derived from the sources (the MD5 digest of
// the address text, the disk's text when a disk answered, and the processor brand when the
// profile asks for it), in which case the cache is written anew. Without a profile file, or
// with one that cannot be opened or created, the GUID is derived and not stored.
Machine_guid GetSequenceIDImp(const Machine_sources& sources,
                              const std::optional<std::filesystem::path>& profile_file);

}  // namespace omra_zast::common
