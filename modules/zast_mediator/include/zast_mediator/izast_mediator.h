#pragma once

// The launcher link, found through the registry as module "zast_mediator". Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "app/component.h"
#include "zast_mediator/izast_listener.h"

namespace omra_zast::zast_mediator {

// The account the launcher named in its key information.
struct Key_info {
    std::int64_t lumora_id = 0;
    int login_type = -1;
    std::string account_id;
};

class IZast_mediator : public common::IComponent {
public:
    // Listeners are called in the order they were added.
    virtual bool add_listener(std::shared_ptr<IZAST_listener> listener) = 0;
    virtual std::uint32_t current_zone() const = 0;
    virtual Key_info key_info() const = 0;
    virtual std::string game_path() const = 0;
    virtual bool need_update() const = 0;
    virtual bool is_netbar() const = 0;
    // False when either output is null.
    virtual bool get_netbar_info(std::string* sub_id, std::string* tool_id) const = 0;
    virtual bool start_game() = 0;
    // Zone 4294967295 is refused.
    virtual bool switch_zone(std::uint32_t zone_id) = 0;
    virtual bool update_ok() const = 0;
    // Queues one frame; false when the body does not fit a frame (51200 bytes or more) or
    // there is no pipe.
    virtual bool send_command(const std::string& cmd,
                              const std::string& body,
                              std::uint32_t param) = 0;
};

}  // namespace omra_zast::zast_mediator
