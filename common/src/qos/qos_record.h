#pragma once

// The fixed-size record every report is built in. Its capacities are those of the binary
// report package, whose QoS entry it becomes on the UDP channel.

#include <array>
#include <cstdint>
#include <string_view>

namespace omra_zast::adapt_for_imports::qos {

inline constexpr int qos_int_capacity = 30;
inline constexpr int qos_str_capacity = 10;
inline constexpr std::size_t qos_str_slot_size = 128;

// The first integers and strings of every record describe this installation and run.
inline constexpr int qos_common_int_count = 6;
inline constexpr int qos_common_str_count = 4;

struct Qos_record {
    std::int32_t QosID = 0;
    std::int32_t IntNum = 0;
    std::array<std::int32_t, qos_int_capacity> IntList{};
    std::int32_t StrNum = 0;
    std::array<std::array<char, qos_str_slot_size>, qos_str_capacity> StrList{};
};

// Zero-fills the slot and copies at most 127 bytes, so the slot always ends in a NUL.
void set_record_string(Qos_record& record, int index, std::string_view text);

// The slot's text up to its NUL.
std::string_view record_string(const Qos_record& record, int index);

}  // namespace omra_zast::adapt_for_imports::qos
