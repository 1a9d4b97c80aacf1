#include "core/plugin_share_data.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_order.h"
#include "logging/log.h"
#include "platform/shared_memory.h"
#include "text/text_convert.h"

namespace omra_zast::mira_plugin {

namespace {

constexpr std::size_t lumora_id_offset = 0;
constexpr std::size_t zone_id_offset = 8;
constexpr std::size_t account_id_offset = 20;
constexpr std::size_t account_id_room = 128;
constexpr std::size_t login_type_offset = 148;
constexpr std::size_t switch_offset = 152;

// The game reads the record's numbers little-endian.
template <typename Value>
void put(std::byte* view, std::size_t offset, Value value) {
    common::store_le(view + offset, value);
}

std::string record_name() {
    std::string name;
    common::to_utf8(plugin_share_data_name, name);
    return name;
}

// Only the helper that holds the single-instance lock publishes the record, so a record found
// before it does was left by a helper that ended without removing it (killed, or crashed): it
// goes, and the game finds this helper's record, made afresh.
void remove_record_left_behind() {
    if (platform::remove_shm_object(record_name()) == 0)
        VLOG_FMT(notice, "[mira_plugin]init, removed the shared record a previous helper left");
}

}  // namespace

void Plugin_share_data::publish(const Shared_account& account) {
    remove_record_left_behind();
    if (mapping_.create_or_open(plugin_share_data_name, false, plugin_share_data_size) != 0) {
        VLOG_FMT(error, "[mira_plugin]init, shared memory init failed");
        return;
    }
    view_ = static_cast<std::byte*>(mapping_.map(0, plugin_share_data_size));
    if (view_ == nullptr) {
        VLOG_FMT(error, "[mira_plugin]init, shared memory createview failed");
        return;
    }
    std::fill_n(view_, plugin_share_data_size, std::byte{0});
    put(view_, lumora_id_offset, account.lumora_id);
    put(view_, zone_id_offset, account.zone_id);
    const std::size_t text_size = std::min(account.account_id.size(), account_id_room - 1);
    std::memcpy(view_ + account_id_offset, account.account_id.data(), text_size);
    put(view_, login_type_offset, account.login_type);
}

void Plugin_share_data::write_statistics_switch(bool on) {
    if (view_ != nullptr)
        view_[switch_offset] = std::byte{on ? std::uint8_t{1} : std::uint8_t{0}};
}

void Plugin_share_data::close() {
    view_ = nullptr;
    if (!mapping_.valid())
        return;
    mapping_.close();
    platform::remove_shm_object(record_name());
}

}  // namespace omra_zast::mira_plugin
