#pragma once

// The game plugin, found through the registry as module "mira_plugin". Main thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/component.h"
#include "velk_plugin/ipacket_handler.h"

namespace omra_zast::mira_plugin {

class IMira_plugin : public common::IComponent {
public:
    // Kept by the game link as a weak reference; nothing without a game link.
    virtual void register_packet_handler(std::shared_ptr<IPacket_handler> handler) = 0;
    // Fixed answers kept for the interface's users: -1, false and an empty text.
    virtual int reserved_number() = 0;
    virtual bool reserved_check(int value) = 0;
    virtual std::int64_t get_lumora_id() = 0;
    virtual std::string reserved_text() = 0;
    // The zone the web pages report; 0 and -1 are ignored.
    virtual void set_zone_id_from_web(std::int32_t zone_id) = 0;
    // The local image server: files are served at their URLs (local file path to
    // "http://host:port/path[?query]") once it is started.
    virtual bool image_http_server_init() = 0;
    virtual void image_http_server_uninit() = 0;
    virtual void image_http_server_add_files(const std::map<std::string, std::string>& files) = 0;
    // One message to the game's component; false when it cannot be queued.
    virtual bool send_to_game(const void* data, std::size_t size) = 0;
};

}  // namespace omra_zast::mira_plugin
