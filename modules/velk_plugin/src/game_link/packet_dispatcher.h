#pragma once

// The server end of the game pipe: decodes what the game's component sends (screenshots to
// decorate, pages to open, requests for the login ticket) and sends it the ticket and the
// settings notice. Main thread only: the pipe delivers its events there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/component_registry.h"
#include "core/helper_plugin_browser.h"
#include "pipe/base_named_pipe.h"
#include "velk_plugin/ipacket_handler.h"

namespace omra_zast {

namespace mira_plugin {
class snapshot_process_handler;
}

class CPacketDispatcher {
public:
    // The login manager that holds the ticket is looked up in `registry` at each request.
    explicit CPacketDispatcher(
        const common::Component_registry& registry = common::Component_registry::instance());
    ~CPacketDispatcher();
    CPacketDispatcher(const CPacketDispatcher&) = delete;
    CPacketDispatcher& operator=(const CPacketDispatcher&) = delete;

    // Starts the pipe, which then waits for the game for ever. Answers 0.
    int Init();
    void UnInit();
    void register_packet_handler(const std::shared_ptr<IPacket_handler>& handler);

    // Handlers that no longer exist are skipped.
    void add_browser_link_handler(const std::shared_ptr<IPC_SartoEvent>& handler);
    void set_snapshot_handler(std::shared_ptr<mira_plugin::snapshot_process_handler> handler);

    // Queues one message for the game; false when it cannot be queued or there is no pipe.
    bool send(const void* data, std::size_t size);
    bool connected() const { return connected_; }

    // The pipe's data slot. The ticket is answered on `pipe`, the endpoint that delivered the
    // request; public so that a harness can deliver a message as the pipe would.
    void OnPipeData(std::shared_ptr<base::BaseNamedPipe> pipe, const std::string& data);

private:
    void OnPipeConnected(std::shared_ptr<base::BaseNamedPipe> pipe, std::int32_t result);
    void OnPipeBroken(std::shared_ptr<base::BaseNamedPipe> pipe, std::int32_t reason);

    void dispatch(base::BaseNamedPipe& pipe, std::int32_t command_id, const std::string& data);
    void on_snapshot_info(const std::string& data);
    void on_browser_link(const std::string& data);
    void on_test_msg(const std::string& data);
    void on_login_ticket_request(base::BaseNamedPipe& pipe);

    bool connected_ = false;
    std::shared_ptr<base::BaseNamedPipe> pipe_;
    std::vector<std::weak_ptr<IPacket_handler>> packet_handlers_;
    std::uint32_t max_message_size_;
    std::shared_ptr<mira_plugin::snapshot_process_handler> snapshot_handler_;
    std::vector<std::weak_ptr<IPC_SartoEvent>> browser_link_handlers_;
    const common::Component_registry& registry_;
};

}  // namespace omra_zast
