/*
 * Holds the plugin's state and wires its parts together. The constructor reads the helper ini and
 * builds the game-pipe dispatcher, the screenshot handler and the browser helper. init then sets
 * up HTTP, the game link, the mediator listener, settings, account, shared data and cache, in that
 * order. The mediator's callbacks update `state_`. A game end may open the statistics view and
 * always asks for the score-detail page, then clears the match's times and ticket. tick and
 * next_tick_due combine the screenshot timer with the UI's.
 */
#include "core/mira_plugin_pimpl.h"

#include <json/json.h>

#include <chrono>

#include "app/launch_info.h"
#include "app/module_names.h"
#include "cache/data_cache.h"
#include "comm_center/comm_center.h"
#include "core/jump_url_link.h"
#include "game_link/game_messages.h"
#include "http_client/http_client.h"
#include "json/json_util.h"
#include "logging/log.h"
#include "login_mgr/mask_ticket.h"
#include "plim_sys/iplim_sys.h"
#include "qos/qos.h"
#include "settings/helper_setting.h"
#include "snapshot/snapshot_decoration.h"
#include "sys/console_output.h"
#include "sys/helper_folders.h"
#include "sys/sys_utils.h"
#include "text/text_convert.h"
#include "zast_mediator/izast_mediator.h"

namespace omra_zast::mira_plugin {

namespace {

// Joined to site_root by plain concatenation, so site_root needs its own trailing separator.
constexpr char score_detail_path[] = "helper/velk/score-detail/";
constexpr std::int32_t match_qos_id = 7050;
constexpr std::int32_t game_start_qos_kind = 3;
constexpr std::int32_t statistics_qos_id = 7051;
constexpr std::int32_t bad_game_times_qos_kind = 8;

// Wall-clock seconds. The match times treat 0 as "not set".
std::int64_t seconds_since_1970() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The initialisers read the member environment_, since the parameter has been moved from. The
// registry pointer is dereferenced, so it must be non-null. on_saved captures `this`, letting the
// screenshot handler call back into this object.
Mira_plugin::Pimpl::Pimpl(Plugin_environment environment)
    : environment_(std::move(environment)),
      ini_(read_helper_ini(environment_.helper_dir / "velk_helper.ini")),
      dispatcher_(std::make_shared<CPacketDispatcher>(*environment_.registry)),
      snapshots_(std::make_shared<snapshot_process_handler>(Snapshot_environment{
          .helper_dir = environment_.helper_dir,
          .registry = environment_.registry,
          .web = ini_.web,
          .download_server = ini_.download_server,
          .on_saved =
              [this](const snapshot_upload_data& snapshot) { on_snapshot_saved(snapshot); }})),
      browser_(std::make_shared<helper_plugin_browser>(*environment_.registry)) {
    // Routes the game's page requests to the browser helper.
    dispatcher_->add_browser_link_handler(browser_);
}

bool Mira_plugin::Pimpl::init() {
    // The CA bundle is set before the client's init.
    auto& http_client = http_util::get_http_client();
    http_client.set_ca_bundle(ini_.ca_bundle);
    http_client.init();
    start_game_link();
    register_with_mediator();
    load_helper_settings();
    copy_launch_account();
    // Published after copy_launch_account so the shared data carries the launch values.
    share_data_.publish({.lumora_id = state_.lumora_id,
                         .zone_id = state_.zone_id,
                         .account_id = state_.account_id,
                         .login_type = state_.login_type});
    set_up_data_cache();
    // From here on page hosts find the communication centre by the process id.
    common::publish_js_bridge();
    return true;
}

// The game may connect as soon as the pipe listens; its screenshots need the handler.
void Mira_plugin::Pimpl::start_game_link() {
    dispatcher_->Init();
    snapshots_->Init();
    dispatcher_->set_snapshot_handler(snapshots_);
    snapshots_->get_md5_check_list();
}

void Mira_plugin::Pimpl::tick(double ms_since_start) {
    snapshots_->tick(ms_since_start);
    // Unanswered page requests expire and closed windows are destroyed.
    fib_ui::tick_plim_sys(ms_since_start);
}

std::optional<double> Mira_plugin::Pimpl::next_tick_due(double ms_since_start) const {
    // If only one timer has a due time, that one is returned; if neither has, the result is
    // nullopt. For example, snapshot 4000 and UI 2500 give 2500.
    const std::optional<double> snapshot_due = snapshots_->next_step_due(ms_since_start);
    const std::optional<double> ui_due = fib_ui::plim_sys_next_tick_due(ms_since_start);
    if (!snapshot_due || !ui_due)
        return snapshot_due ? snapshot_due : ui_due;
    return std::min(*snapshot_due, *ui_due);
}

void Mira_plugin::Pimpl::uninit() {
    dispatcher_->UnInit();
    snapshots_->UnInit();
    image_http_server_.UnInit();
    share_data_.close();
}

void Mira_plugin::Pimpl::register_packet_handler(std::shared_ptr<IPacket_handler> handler) {
    dispatcher_->register_packet_handler(handler);
}

bool Mira_plugin::Pimpl::send_to_game(const void* data, std::size_t size) {
    return dispatcher_->send(data, size);
}

void Mira_plugin::Pimpl::register_with_mediator() {
    // shared_from_this needs this object to be owned by a shared_ptr, as Mira_plugin's is. Without
    // a mediator, the match callbacks never arrive.
    if (const auto mediator = common::find_component_as<zast_mediator::IZast_mediator>(
            common::module_names::zast_mediator, *environment_.registry))
        mediator->add_listener(shared_from_this());
}

// The file may change the user value; the web answer, arriving later, may change both.
void Mira_plugin::Pimpl::load_helper_settings() {
    helper_setting& settings = get_helper_setting();
    // The web addresses are set before getConfigFromServer, which needs them.
    settings.reset();
    settings.set_web_addresses(ini_.web);
    settings.getConfigFromFile();
    settings.getConfigFromServer();
}

void Mira_plugin::Pimpl::copy_launch_account() {
    const common::Launch_info& launch = common::launch_info();
    state_.lumora_id = launch.lumora_id;
    state_.login_type = launch.login_type;
    state_.account_id = launch.account_id;
    state_.zone_id = launch.zone_id;
    VLOG_FMT(notice, "[mira_plugin]init, account_id:{}, login_type:{}, lumora_id:{}, zone_id:{}",
             state_.account_id, state_.login_type, state_.lumora_id, state_.zone_id);
}

void Mira_plugin::Pimpl::set_up_data_cache() {
    const std::u16string directory =
        common::helper_folders(environment_.helper_dir).cache.path().u16string();
    // The directory is created before the cache is pointed at it.
    common::CreateDirectoryRecursively(directory);
    common::SetLocalCacheKey(ini_.cache_key);
    common::SetLocalCacheDir(directory);
}

bool Mira_plugin::Pimpl::statistics_switch() const {
    const helper_setting& settings = get_helper_setting();
    // Statistics are on only when both the server and the user allow them.
    return settings.server_value() && settings.user_value();
}

void Mira_plugin::Pimpl::set_zone_id_from_web(std::int32_t zone_id) {
    if (zone_id == 0 || zone_id == -1)
        return;
    VLOG(notice, "set_zone_id_from_web, zone_id: %d", zone_id);
    // Stored apart from zone_id, which the statistics view still uses.
    state_.zone_id_from_web = zone_id;
}

// Writes the switch to the shared data, reports it as 1 or 0, stamps the start time, and drops the
// previous match's view and pictures.
bool Mira_plugin::Pimpl::on_game_start(std::uint32_t process_id) {
    VLOG_FMT(notice, "[velk_plugin]on_game_start, pid:{}", process_id);
    const bool switch_on = statistics_switch();
    share_data_.write_statistics_switch(switch_on);
    adapt_for_imports::qos::Qos_report report(match_qos_id, game_start_qos_kind);
    report.ints = {switch_on ? 1 : 0};
    adapt_for_imports::qos::qos().report(report);
    state_.game_start_time_ = seconds_since_1970();
    VLOG_FMT(notice, "[velk_plugin]on_game_start, game_start_time_: {}", state_.game_start_time_);
    close_statistics_view();
    match_pictures_.forget_match();
    return true;
}

bool Mira_plugin::Pimpl::on_game_end(std::uint32_t /*process_id*/) {
    VLOG_FMT(notice, "[velk_plugin]on_game_end");
    state_.game_end_time_ = seconds_since_1970();
    VLOG_FMT(notice, "[velk_plugin]on_game_end, game_end_time_: {}", state_.game_end_time_);
    // Off gives only a log. A start or end time of 0 logs a warning and reports the bad times.
    // Otherwise the view opens. The score-detail page is requested in every case.
    if (!statistics_switch()) {
        VLOG_FMT(notice, "[velk_plugin]on_game_end, eog_stat switch is off");
    } else if (state_.game_start_time_ == 0 || state_.game_end_time_ == 0) {
        VLOG_FMT(warning,
                 "[velk_plugin]on_game_end, game time is not correct, game_start_time_: {}, "
                 "game_end_time_: {}",
                 state_.game_start_time_, state_.game_end_time_);
        adapt_for_imports::qos::qos().report(
            adapt_for_imports::qos::Qos_report(statistics_qos_id, bad_game_times_qos_kind));
    } else {
        open_statistics_view();
    }
    request_score_detail_page();
    // Cleared so the next match needs a fresh start time and fresh once info.
    state_.game_start_time_ = 0;
    state_.game_end_time_ = 0;
    state_.once_ticket.clear();
    state_.once_zast_id.clear();
    return true;
}

// A view of an earlier game end that is still held is replaced, and its services with it.
void Mira_plugin::Pimpl::open_statistics_view() {
    eog_stat_ = eog_stat::create({.registry = environment_.registry});
    // Pictures are handed over before Init.
    eog_stat_->SetPictures(match_pictures_.newest_first());
    eog_stat_->Init(state_.game_start_time_, state_.game_end_time_, state_.once_ticket,
                    state_.once_zast_id, state_.zone_id);
}

// A picture of the match that ended while the view is open still reaches its page.
void Mira_plugin::Pimpl::on_snapshot_saved(const snapshot_upload_data& snapshot) {
    // When add rejects the picture, the open view is not refreshed.
    if (!match_pictures_.add(std::filesystem::path(snapshot.snapshot_path),
                             caption_text(snapshot.caption), snapshot.type))
        return;
    if (eog_stat_)
        eog_stat_->SetPictures(match_pictures_.newest_first());
}

void Mira_plugin::Pimpl::close_statistics_view() {
    if (!eog_stat_)
        return;
    // UnInit is called before the view is dropped.
    eog_stat_->UnInit();
    eog_stat_.reset();
}

void Mira_plugin::Pimpl::request_score_detail_page() {
    const auto mediator = common::find_component_as<zast_mediator::IZast_mediator>(
        common::module_names::zast_mediator, *environment_.registry);
    if (!mediator) {
        VLOG_FMT(error, "[velk_plugin] on_game_end, query IZast_mediator fail, unable to jump");
        return;
    }
    const std::string link = jump_url_link(ini_.web.site_root + score_detail_path);
    // The send result is not checked.
    mediator->send_command("open_lumora_link", link, 0);
    VLOG_FMT(notice, "[velk_plugin] on_game_end, open_lumora_link: {}", link);
}

bool Mira_plugin::Pimpl::on_zone_change(std::uint32_t zone_id) {
    // Values above INT32_MAX become negative.
    state_.zone_id = static_cast<std::int32_t>(zone_id);
    return true;
}

// Only values that carry information replace the stored ones; the path always does.
bool Mira_plugin::Pimpl::on_set_userinfo(std::int64_t lumora_id,
                                         int login_type,
                                         const std::string& account_id,
                                         std::uint32_t zone_id,
                                         const std::string& game_path,
                                         std::uint32_t /*game_id*/) {
    // 0, -1, an empty account and zone 0 mean "unknown" and keep the stored values.
    if (lumora_id != 0)
        state_.lumora_id = lumora_id;
    if (login_type != -1)
        state_.login_type = login_type;
    if (!account_id.empty())
        state_.account_id = account_id;
    if (zone_id != 0)
        state_.zone_id = static_cast<std::int32_t>(zone_id);
    // Cleared so the conversion starts from an empty string.
    state_.game_path.clear();
    common::from_utf8(game_path, state_.game_path);
    VLOG_FMT(notice, "[velk_plugin]on_set_userinfo, game_path:{}", game_path);
    return true;
}

bool Mira_plugin::Pimpl::on_update_end(int result) {
    VLOG_FMT(notice, "[velk_plugin]on_update_end, result:{}", result);
    return true;
}

bool Mira_plugin::Pimpl::on_com_cmd(const std::string& cmd,
                                    const std::string& body,
                                    std::uint32_t /*param*/) {
    VLOG_FMT(notice, "[velk_plugin]on_com_cmd, cmd:{}, json data:{}", cmd, body);
    if (cmd == "set_setting")
        OnSetSetting(body);
    // Returns false even when the command was handled.
    return false;
}

// The ticket is a credential: the log gets it masked.
bool Mira_plugin::Pimpl::on_once_info(const std::string& game_id,
                                      const std::string& zast_id,
                                      const std::string& ticket) {
    VLOG_FMT(notice, "[velk_plugin] on_once_info, game_id: {}, zast_id: {}, ticket: {}", game_id,
             zast_id, login_mgr::mask_ticket(ticket));
    // Kept for the statistics view at game end, which clears them.
    state_.once_ticket = ticket;
    state_.once_zast_id = zast_id;
    return true;
}

void Mira_plugin::Pimpl::OnSetSetting(const std::string& content) {
    VLOG_FMT(notice, "[velk_plugin]OnSetSetting, content:{}", content);
    // Written before parsing, so invalid content is shown too.
    common::console_output().write_line("收到辅助设置：" + content);
    Json::Value root;
    if (!common::JsonParse(content, root)) {
        VLOG_FMT(error, "[velk_plugin]OnSetSetting, parse json failed");
        return;
    }
    // The settings must sit under a "data" member; without it nothing changes.
    const Json::Value* data = common::JsonFindMember(root, "data");
    if (data == nullptr) {
        VLOG_FMT(error, "[velk_plugin]OnSetSetting, error helper setting format");
        return;
    }
    get_helper_setting().getConfigFromJSON(*data);
    notify_game_of_settings();
}

// A game that is not connected reads the settings when it connects; a queued notice would
// reach it late and out of turn.
void Mira_plugin::Pimpl::notify_game_of_settings() {
    if (!dispatcher_->connected())
        return;
    const std::string notice = game_messages::encode_setting_changed();
    dispatcher_->send(notice.data(), notice.size());
}

}  // namespace omra_zast::mira_plugin
