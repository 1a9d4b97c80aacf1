// The commands the launcher sends, and what each one does to the mediator's state and
// listeners.

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "app/component_registry.h"
#include "app/module_names.h"
#include "command_body.h"
#include "game_path.h"
#include "json/json_util.h"
#include "logging/log.h"
#include "login_mgr/ilogin_mgr.h"
#include "mediator_pimpl.h"
#include "platform/clock.h"
#include "plim_sys/iplim_sys.h"

namespace omra_zast::zast_mediator {
namespace {

// The largest std::uint32_t, used as the fallback when an unsigned field is missing. It is not 0,
// so a frame without "process_id" still reaches the pid checks below as a non-zero pid.
constexpr std::uint32_t unsigned_default = 4294967295u;

// The launcher writes the account id as a decimal text: leading blanks and a sign are
// allowed, reading stops at the first other character, and anything else gives 0.
std::int64_t decimal_int64(std::string_view text) {
    // find_first_not_of gives npos for text that is all blanks or empty; the min turns that into a
    // full strip, and the empty rest then fails to parse and gives 0.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size()));
    // from_chars takes a leading '-' for a signed type but not a '+', so the '+' is dropped here.
    // For example, "  +42abc" reads as 42 and "-7" as -7.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::int64_t value = 0;
    // A value outside the int64 range fails with result_out_of_range and gives 0, like text
    // without digits.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{})
        return 0;
    return value;
}

}  // namespace

// Names must match exactly. The map is built once, on the first call, and every later call only
// looks names up in it.
Zast_mediator::Pimpl::Data_handler Zast_mediator::Pimpl::data_handler_for(const std::string& cmd) {
    // Every entry takes the body as JSON, and HandleCmd reaches it through its parse.
    static const std::unordered_map<std::string, Data_handler> handlers = {
        {"sys_game_begin", &Pimpl::OnGameStart},
        {"sys_game_end", &Pimpl::OnGameEnd},
        {"sys_zone_change", &Pimpl::OnZoneChange},
        {"sys_key_info_set", &Pimpl::OnKeyInfoSet},
        {"sys_game_need_update", &Pimpl::OnGameNeedUpdate},
        {"sys_game_update_begin", &Pimpl::OnGameUpdateBegin},
        {"sys_game_update_end", &Pimpl::OnGameUpdateEnd},
        {"sys_notify_zast_environment", &Pimpl::OnNotifyEnv},
    };
    const auto entry = handlers.find(cmd);
    return entry == handlers.end() ? nullptr : entry->second;
}

// The tests run in order. The exit and ticket commands are handled first, then two commands are
// dropped without parsing, then the table is tried. Anything left goes to the listeners as a
// generic command with its body and param untouched.
void Zast_mediator::Pimpl::dispatch(const std::string& cmd,
                                    const std::string& body,
                                    std::uint32_t param) {
    if (cmd == "sys_zast_exits")
        OnAppExit();
    else if (cmd == "update_ticket")
        OnUpdateTicket(body);
    else if (cmd == "sys_before_game_begin" || cmd == "sys_heartbeat_cmd")
        return;
    else if (const Data_handler handler = data_handler_for(cmd))
        HandleCmd(cmd, body, handler);
    else
        notify_listeners([&](IZAST_listener& listener) { listener.on_com_cmd(cmd, body, param); });
}

void Zast_mediator::Pimpl::HandleCmd(const std::string& cmd,
                                     const std::string& body,
                                     Data_handler handler) {
    Json::Value root;
    // A body that does not parse is logged and dropped, so no handler runs and the state does not
    // change.
    if (!common::JsonParse(body, root)) {
        VLOG_FMT(error, "[Zast_mediator]HandleCmd, JsonParse err cmd={}, body={}", cmd, body);
        return;
    }
    (this->*handler)(data_member(root));
}

void Zast_mediator::Pimpl::OnGameStart(const Json::Value& data) {
    // The start result is only logged; listeners get the pid alone.
    const int start_result = common::JsonGetInt(data, "game_start_result", -1);
    const std::uint32_t pid = common::JsonGetUInt(data, "process_id", unsigned_default);
    VLOG_FMT(notice, "[Zast_mediator]OnGameStart, pid={}, start_result={}", pid, start_result);
    // Only an explicit pid of 0 is suppressed. A missing pid falls back to the largest uint32
    // value and is still reported.
    if (pid == 0)
        return;
    VLOG_FMT(notice, "[Zast_mediator]NotifyOnGameStart, pid:{}", pid);
    notify_listeners([pid](IZAST_listener& listener) { listener.on_game_start(pid); });
}

// Unlike a game start, an end has no pid check, so a frame without "process_id" notifies with the
// largest uint32 value.
void Zast_mediator::Pimpl::OnGameEnd(const Json::Value& data) {
    const std::uint32_t pid = common::JsonGetUInt(data, "process_id", unsigned_default);
    VLOG_FMT(notice, "[Zast_mediator]OnGameEnd, process_id={}", pid);
    VLOG_FMT(notice, "[Zast_mediator]NotifyOnGameEnd, pid:{}", pid);
    notify_listeners([pid](IZAST_listener& listener) { listener.on_game_end(pid); });
}

void Zast_mediator::Pimpl::OnZoneChange(const Json::Value& data) {
    const std::uint32_t zone = common::JsonGetUInt(data, "zone_id", 0);
    VLOG_FMT(notice, "[Zast_mediator]OnZoneChange old_zone={}, new_zone={}", state_.zone, zone);
    // Zero and repeats are ignored. For example, with state_.zone at 5, a zone_id of 5 calls no
    // listener, while 7 stores 7 and calls each listener once.
    if (zone == 0 || zone == state_.zone)
        return;
    state_.zone = zone;
    notify_listeners([zone](IZAST_listener& listener) { listener.on_zone_change(zone); });
}

void Zast_mediator::Pimpl::OnKeyInfoSet(const Json::Value& data) {
    // A missing or non-numeric "lumora_id" gives 0.
    state_.lumora_id = decimal_int64(common::JsonGetString(data, "lumora_id"));
    state_.login_type = common::JsonGetInt(data, "login_type", -1);
    state_.account_id = common::JsonGetString(data, "account_id");
    // A missing zone here becomes the largest uint32 value, unlike the 0 default that OnZoneChange
    // ignores.
    state_.zone = common::JsonGetUInt(data, "zone_id", unsigned_default);
    state_.game_path =
        game_path_without_trailing_backslash(common::JsonGetString(data, "game_path"));
    // A launcher that could not be found as the parent at start-up names itself here.
    if (parent_pid_ == 0)
        watch_parent(common::JsonGetUInt(data, "parent_process_id", unsigned_default));
    const std::uint32_t game_id = common::JsonGetUInt(data, "game_id", unsigned_default);
    VLOG_FMT(notice,
             "[Zast_mediator]OnKeyInfoSet, lumora_id={}, zone={}, game path={}, parent_pid={}, "
             "game_id={}",
             state_.lumora_id, state_.zone, state_.game_path, parent_pid_, game_id);
    // The capture is by reference, so listeners read the fields just stored in state_.
    notify_listeners([&](IZAST_listener& listener) {
        listener.on_set_userinfo(state_.lumora_id, state_.login_type, state_.account_id,
                                 state_.zone, state_.game_path, game_id);
    });
    // Pages of the UI system ask for the game's folder.
    if (fib_ui::IPlimSys* const plim_sys = fib_ui::get_plim_sys())
        plim_sys->SetGamePath(state_.game_path);
    // The ready frame uses the current tick count as its message id. key_info_done is set only
    // after it is queued, and that flag moves ticking from tick_fast to tick_slow.
    send_frame("sys_plugin_ready", {}, 0, platform::tick_count());
    state_.key_info_done = true;
    notify_listeners([](IZAST_listener& listener) { listener.on_plugin_ready(); });
}

void Zast_mediator::Pimpl::OnGameNeedUpdate(const Json::Value& data) {
    // Any non-zero value means an update is needed; a missing field means none. No listener is
    // told.
    state_.need_update = common::JsonGetInt(data, "game_need_update", 0) != 0;
    VLOG_FMT(notice, "[Zast_mediator]OnGameNeedUpdate, need_update:{}", state_.need_update);
}

void Zast_mediator::Pimpl::OnGameUpdateBegin(const Json::Value&) {
    VLOG_FMT(notice, "[Zast_mediator]OnGameUpdateBegin");
    // The flag is cleared at each start, so a failed update cannot keep the success of an earlier
    // one.
    state_.update_ok = false;
    notify_listeners([](IZAST_listener& listener) { listener.on_update_begin(); });
}

void Zast_mediator::Pimpl::OnGameUpdateEnd(const Json::Value& data) {
    const int result = common::JsonGetInt(data, "game_update_result", -1);
    VLOG_FMT(notice, "[Zast_mediator]OnGameUpdateEnd, result={}", result);
    // Only these two results mark the update as good. Any other result leaves the flag as
    // OnGameUpdateBegin left it, and listeners still get the raw value, or -1 when it is missing.
    if (result == 0 || result == 43)
        state_.update_ok = true;
    notify_listeners([result](IZAST_listener& listener) { listener.on_update_end(result); });
}

void Zast_mediator::Pimpl::OnNotifyEnv(const Json::Value& data) {
    // The whole record is replaced, not merged. It is only stored and logged here; is_netbar and
    // get_netbar_info read it later.
    state_.environment = read_environment_record(data);
    const Environment_record& env = state_.environment;
    VLOG_FMT(notice,
             "[Zast_mediator]OnNotifyEnv, iIs_netbar={}               , iId={}, szSub_id={}, "
             "iRank={}, szName={}               , iAddon_enabled={}, szTool_id={}, "
             "szTool_name={}",
             env.is_netbar, env.netbar_id, env.sub_id, env.rank, env.name, env.addon_enabled,
             env.tool_id, env.tool_name);
}

void Zast_mediator::Pimpl::OnAppExit() {
    VLOG_FMT(notice, "[Zast_mediator]OnPipeData, recv AP_APP_EXIT");
    request_app_exit();
}

void Zast_mediator::Pimpl::OnUpdateTicket(const std::string& body) {
    Json::Value root;
    // This body is read from its own root, not through data_member. A body that does not parse, an
    // empty ticket or a missing login component each end the call with nothing done.
    if (!common::JsonParse(body, root))
        return;
    const std::string ticket = common::JsonGetString(root, "zast_ticket");
    if (ticket.empty())
        return;
    if (const auto login =
            common::find_component_as<login_mgr::ILogin_mgr>(common::module_names::login_mgr))
        login->UpdateTicket(ticket);
}

}  // namespace omra_zast::zast_mediator
