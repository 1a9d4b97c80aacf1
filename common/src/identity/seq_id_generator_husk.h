#pragma once

#include "identity/guid_section.h"
#include "identity/machine_guid.h"

namespace omra_zast::common {

// Hands out the machine GUID from the shared section, deriving it (from the sources of this
// machine and the user's profile cache) when this is the first caller since boot.
class CSeqIDGeneratorHusk {
public:
    // Always succeeds.
    bool get_sequence_id(Machine_guid& guid);

private:
    Guid_section section_;
};

}  // namespace omra_zast::common
