#pragma once

// The packet exchanged with remote applications, as compact JSON {"cmd","data","type"}.

#include <cstdint>
#include <string>
#include <string_view>

namespace omra_zast::common {

struct comm_center_data {
    enum Type : std::int32_t { type_register = 1, type_reserved = 2, type_broadcast = 3 };

    std::int32_t type = 0;
    // The broadcast's name.
    std::string cmd;
    // The broadcast's body.
    std::string data;

    // Text that is not JSON, or JSON that is not an object, leaves the fields as they are.
    void from_string(std::string_view text);
    // The packet's text; its length is the packet's size.
    std::string to_string() const;
};

}  // namespace omra_zast::common
