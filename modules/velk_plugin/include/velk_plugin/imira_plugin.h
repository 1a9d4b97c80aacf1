#pragma once

// The game plugin, found through the registry as module "mira_plugin". Main thread only.

#include <cstdint>
#include <string>

#include "app/component.h"

namespace omra_zast::mira_plugin {

class IMira_plugin : public common::IComponent {
public:
    // Fixed answers kept for the interface's users: -1, false and an empty text.
    virtual int reserved_number() = 0;
    virtual bool reserved_check(int value) = 0;
    virtual std::int64_t get_lumora_id() = 0;
    virtual std::string reserved_text() = 0;
    // The zone the web pages report; 0 and -1 are ignored.
    virtual void set_zone_id_from_web(std::int32_t zone_id) = 0;
};

}  // namespace omra_zast::mira_plugin
