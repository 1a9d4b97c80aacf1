/*
 * Runs the server end of the game's named pipe and routes each received message by its command id.
 * Init creates the pipe and connects its connected, data and disconnected events to this object
 * before starting it. OnPipeData checks the size and command id and hands the message to dispatch,
 * which calls one on_ handler per known command. Snapshot records go to the snapshot handler,
 * links go to the weakly held browser-link handlers, and a ticket request is answered with the
 * login manager's cookie header on the pipe that asked. Every step is also echoed to the console.
 */
#include "game_link/packet_dispatcher.h"

#include <string>
#include <string_view>

#include "app/module_names.h"
#include "game_link/game_messages.h"
#include "logging/log.h"
#include "login_mgr/ilogin_mgr.h"
#include "login_mgr/mask_ticket.h"
#include "snapshot/snapshot_process_handler.h"
#include "sys/console_output.h"

namespace omra_zast {

namespace {

using game_messages::Command_id;

constexpr char16_t game_pipe_name[] = u"C22842E78EB446FA85C9F9A0598584F6";
constexpr std::uint32_t wait_forever = 0xFFFFFFFF;

// The diagnostic lines beside the log, seen by whoever watches the process's console.
void echo(std::string_view line) {
    common::console_output().write_line(line);
}

void echo(std::string_view text, std::string_view value) {
    common::console_output().write_line(std::string(text).append(value));
}

// Narrowed for the %u in the log formats.
unsigned size_of(const std::string& data) {
    return static_cast<unsigned>(data.size());
}

}  // namespace

// The registry is held by reference and must outlive the dispatcher.
CPacketDispatcher::CPacketDispatcher(const common::Component_registry& registry)
    : max_message_size_(game_messages::max_message_size), registry_(registry) {}

CPacketDispatcher::~CPacketDispatcher() {
    // An earlier explicit UnInit leaves pipe_ empty, so this call then does nothing.
    UnInit();
}

int CPacketDispatcher::Init() {
    max_message_size_ = game_messages::max_message_size;
    VLOG(notice, "[velk_plugin][CPacketDispatcher][initialize]packetsize=%u", max_message_size_);
    connected_ = false;
    pipe_ = base::create_named_pipe(game_pipe_name, true, nullptr, true);
    // The slots are connected before start() so that an event raised once the pipe starts already
    // has its receiver.
    pipe_->connected_signal().connect(this, &CPacketDispatcher::OnPipeConnected);
    pipe_->data_signal().connect(this, &CPacketDispatcher::OnPipeData);
    pipe_->disconnected_signal().connect(this, &CPacketDispatcher::OnPipeBroken);
    pipe_->start(wait_forever, false);
    return 0;
}

void CPacketDispatcher::UnInit() {
    if (pipe_) {
        pipe_->stop();
        pipe_.reset();
    }
}

void CPacketDispatcher::register_packet_handler(const std::shared_ptr<IPacket_handler>& handler) {
    // Stored weakly: the dispatcher does not keep the handler alive.
    packet_handlers_.push_back(handler);
}

void CPacketDispatcher::add_browser_link_handler(const std::shared_ptr<IPC_SartoEvent>& handler) {
    browser_link_handlers_.push_back(handler);
}

void CPacketDispatcher::set_snapshot_handler(
    std::shared_ptr<mira_plugin::snapshot_process_handler> handler) {
    snapshot_handler_ = std::move(handler);
}

bool CPacketDispatcher::send(const void* data, std::size_t size) {
    // False without a pipe, before Init or after UnInit; otherwise the pipe's own answer.
    return pipe_ && pipe_->send(data, size, false);
}

void CPacketDispatcher::OnPipeConnected(std::shared_ptr<base::BaseNamedPipe>, std::int32_t result) {
    VLOG(trace, "[packet_dispatcher]OnPipeConnected, result:%d", result);
    // A failed attempt is reported through the same event and leaves the game unreachable.
    connected_ = result == 0;
    echo("管道建立链接");
}

void CPacketDispatcher::OnPipeBroken(std::shared_ptr<base::BaseNamedPipe>, std::int32_t) {
    VLOG(trace, "[packet_dispatcher]OnPipeBroken");
    connected_ = false;
    echo("管道断开链接");
}

void CPacketDispatcher::OnPipeData(std::shared_ptr<base::BaseNamedPipe> pipe,
                                   const std::string& data) {
    if (data.empty()) {
        VLOG(error, "[velk_plugin][CPacketDispatcher]OnPipeData, receive data is null");
        return;
    }
    // Checked before the command id: the limit is 1028 bytes, set in Init from
    // game_messages::max_message_size.
    if (data.size() > max_message_size_) {
        VLOG(error, "[velk_plugin][CPacketDispatcher]OnPipeData, receive data size is too large");
        return;
    }
    const auto command_id = game_messages::command_id(data);
    // Messages of 1 to 3 bytes end here.
    if (!command_id) {
        VLOG(error,
             "[velk_plugin][CPacketDispatcher]OnPipeData, receive data without command id, "
             "size:%u",
             size_of(data));
        return;
    }
    // The delivering pipe goes along so that a reply reaches the endpoint that asked.
    dispatch(*pipe, *command_id, data);
}

void CPacketDispatcher::dispatch(base::BaseNamedPipe& pipe,
                                 std::int32_t command_id,
                                 const std::string& data) {
    // Any int32 is cast. Values without a case reach default and are only logged, including
    // rsp_login_ticket and setting_changed, which only this side sends.
    switch (static_cast<Command_id>(command_id)) {
        case Command_id::snapshot_info:
            on_snapshot_info(data);
            return;
        case Command_id::lumora_browser_link:
            on_browser_link(data);
            return;
        case Command_id::test_msg:
            on_test_msg(data);
            return;
        case Command_id::req_login_ticket:
            on_login_ticket_request(pipe);
            return;
        default:
            VLOG(trace, "[velk_plugin][CPacketDispatcher] unknown packet, command id: %d",
                 command_id);
            return;
    }
}

void CPacketDispatcher::on_snapshot_info(const std::string& data) {
    echo("管道收到截图消息");
    if (snapshot_handler_) {
        // Without a snapshot handler the message is dropped undecoded.
        snapshot_handler_->add(game_messages::decode_snapshot_info(data));
    }
}

void CPacketDispatcher::on_browser_link(const std::string& data) {
    const std::string url = game_messages::decode_browser_link(data);
    VLOG(trace, "[velk_plugin][CPacketDispatcher] recv LUMORA_BROWSER_LINK msg, url: %s",
         url.c_str());
    echo("管道收到打开Lumora浏览器消息，URL：", url);
    // A copy: an opener may register further handlers while it runs.
    const auto handlers = browser_link_handlers_;
    for (const auto& weak_handler : handlers) {
        // Expired handlers are skipped but stay in the vector.
        if (const auto handler = weak_handler.lock()) {
            handler->OnOpenLumoraBrowser(url);
        }
    }
}

void CPacketDispatcher::on_test_msg(const std::string& data) {
    const auto value = game_messages::decode_test_value(data);
    // Messages shorter than 8 bytes carry no value.
    if (!value) {
        VLOG(error, "[velk_plugin][CPacketDispatcher] TEST_MSG without its value, size:%u",
             size_of(data));
        return;
    }
    echo("管道收到测试消息：", std::to_string(*value));
}

void CPacketDispatcher::on_login_ticket_request(base::BaseNamedPipe& pipe) {
    echo("管道收到请求登录票据消息");
    // Looked up at each request, so a login manager registered after Init is still found.
    const auto login = common::find_component_as<login_mgr::ILogin_mgr>(
        common::module_names::login_mgr, registry_);
    if (!login) {
        echo("获取登录态失败");
        VLOG(error,
             "[velk_plugin][CPacketDispatcher] handle REQ_LOGIN_TICKET msg, query login fail");
        return;
    }
    const std::string header = login->GetTicketCookieHeader();
    // The console gets the ticket masked; the full header goes only into the reply.
    echo("得到登录票据：", login_mgr::mask_ticket(header));
    const std::string reply = game_messages::encode_rsp_login_ticket(header);
    // Sent on the requesting pipe, not pipe_; a header longer than 511 bytes is cut by the
    // encoder.
    if (pipe.send(reply.data(), reply.size(), false)) {
        echo("成功发送给dll");
        VLOG(notice,
             "[velk_plugin][CPacketDispatcher] handle REQ_LOGIN_TICKET msg, send login ticket to "
             "dll success");
    } else {
        echo("发送给dll失败");
        VLOG(error,
             "[velk_plugin][CPacketDispatcher] handle REQ_LOGIN_TICKET msg, send login ticket to "
             "dll fail");
    }
}

}  // namespace omra_zast
