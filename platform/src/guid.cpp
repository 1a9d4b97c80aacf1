#include "platform/guid.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace platform {

std::optional<Guid> create_guid() {
    uuid_t bytes;
    ::uuid_generate_random(bytes);
    // The first three fields read big-endian, so the GUID prints as the UUID's text does.
    Guid guid;
    guid.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
                 static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    std::copy(bytes + 8, bytes + 16, guid.data4.begin());
    return guid;
}

}  // namespace platform
