// The game link dispatcher's handler of a delivered game message, on any payload: from the
// command id through the screenshot record to the snapshot queue, the browser link to the
// opener and the launcher command, and the ticket request to the reply. A fake transport
// takes what the dispatcher sends back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game_link/game_messages.h"
#include "game_link/packet_dispatcher.h"
#include "snapshot/snapshot_process_handler.h"
#include "support/fake_components.h"
#include "support/recording_pipe.h"

namespace {

using velk_fuzz::Recording_pipe;

using omra_zast::game_messages::Command_id;
using velk_plugin_test::Fake_login_mgr;
using velk_plugin_test::Fake_mediator;

class Recording_opener final : public omra_zast::IPC_SartoEvent {
public:
    void OnOpenLumoraBrowser(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

struct Components {
    omra_zast::common::Component_registry registry;
    std::shared_ptr<Fake_mediator> mediator =
        velk_plugin_test::add_component<Fake_mediator>(registry, "zast_mediator");
    std::shared_ptr<Fake_login_mgr> login =
        velk_plugin_test::add_component<Fake_login_mgr>(registry, "login_mgr");
};

Components& components() {
    static Components made;
    return made;
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

// The URL as the game wrote it: the bytes after the id up to the first NUL.
std::string url_of(const std::string& message) {
    const std::string after_id = message.substr(4);
    return after_id.substr(0, after_id.find('\0'));
}

void check_ticket_reply(const Recording_pipe& pipe) {
    check(pipe.sent.size() == 1);
    const std::string& reply = pipe.sent.front();
    check(reply.size() == omra_zast::game_messages::rsp_login_ticket_size);
    check(reply.compare(0, 4, std::string("\x05\0\0\0", 4)) == 0);
    const std::string header = Fake_login_mgr::cookie_header;
    check(reply.compare(4, header.size(), header) == 0 && reply[4 + header.size()] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The dispatcher's echoes would flood the fuzzer's output.
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    Components& made = components();
    made.mediator->commands.clear();

    omra_zast::CPacketDispatcher dispatcher(made.registry);
    const auto opener = std::make_shared<Recording_opener>();
    const auto browser = std::make_shared<omra_zast::helper_plugin_browser>(made.registry);
    dispatcher.add_browser_link_handler(opener);
    dispatcher.add_browser_link_handler(browser);
    const auto snapshots = std::make_shared<omra_zast::mira_plugin::snapshot_process_handler>(
        omra_zast::mira_plugin::Snapshot_environment{{}, &made.registry, {}, {}, {}});
    dispatcher.set_snapshot_handler(snapshots);
    const auto pipe = std::make_shared<Recording_pipe>();
    dispatcher.OnPipeData(pipe, message);

    const auto id = omra_zast::game_messages::command_id(message);
    const bool taken = id && size <= omra_zast::game_messages::max_message_size;
    const auto command = static_cast<Command_id>(taken ? *id : 0);
    check(snapshots->queued() == (command == Command_id::snapshot_info ? 1u : 0u));
    if (command == Command_id::lumora_browser_link) {
        const std::string url = url_of(message);
        check(opener->urls == std::vector<std::string>{url});
        check(made.mediator->commands.size() == (url.empty() ? 0u : 1u));
    } else {
        check(opener->urls.empty() && made.mediator->commands.empty());
    }
    if (command == Command_id::req_login_ticket)
        check_ticket_reply(*pipe);
    else
        check(pipe->sent.empty());
    return 0;
}
