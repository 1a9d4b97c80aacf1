#pragma once

// The record "LA{5A61C0DF-B322-41E3-9641-1B82F48C80F9}" that publishes the account to the
// game's own component: 2048 bytes, little-endian, zero where nothing is written.
//
//   offset   0  8  lumora_id
//   offset   8  4  zone_id
//   offset  20 128 account_id, NUL-terminated (at most 127 bytes of text)
//   offset 148  4  login_type
//   offset 152  1  statistics switch at the last game start

#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/shared_memory.h"

namespace omra_zast::mira_plugin {

inline constexpr char16_t plugin_share_data_name[] = u"LA{5A61C0DF-B322-41E3-9641-1B82F48C80F9}";
inline constexpr std::uint32_t plugin_share_data_size = 2048;

struct Shared_account {
    std::int64_t lumora_id = 0;
    std::int32_t zone_id = 0;
    std::string account_id;
    std::int32_t login_type = 0;
};

class Plugin_share_data {
public:
    // Creates and maps the record and writes the account into it; a failure is logged and
    // leaves the plugin without the record.
    void publish(const Shared_account& account);
    // Nothing without a record.
    void write_statistics_switch(bool on);
    // Unmaps the record and removes its name, as the mapping would go with the helper's last
    // handle; a game that has it mapped keeps its view.
    void close();

private:
    common::Shared_memory mapping_;
    std::byte* view_ = nullptr;
};

}  // namespace omra_zast::mira_plugin
