#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/helper_plugin_browser.h"
#include "core/mira_plugin.h"
#include "core/plugin_share_data.h"
#include "eog_stat/eog_stat.h"
#include "game_link/packet_dispatcher.h"
#include "image_server/image_http_server.h"
#include "image_server/match_pictures.h"
#include "settings/helper_ini.h"
#include "snapshot/snapshot_process_handler.h"
#include "zast_mediator/izast_listener.h"

namespace omra_zast::mira_plugin {

// What the plugin knows of the account and the current match.
struct Plugin_state {
    std::int64_t lumora_id = 0;
    std::string account_id;
    std::int32_t login_type = 0;
    std::int32_t zone_id = 0;
    // Reported by the web pages; kept, not read.
    std::int32_t zone_id_from_web = 0;
    // Seconds since 1970-01-01 UTC; 0: none.
    std::int64_t game_start_time_ = 0;
    std::int64_t game_end_time_ = 0;
    std::string once_ticket;
    std::string once_zast_id;
    std::u16string game_path;
};

// The plugin's state and the launcher mediator's listener. The mediator holds it by a shared
// pointer, so it hands out shared pointers to itself.
class Mira_plugin::Pimpl final : public zast_mediator::IZAST_listener,
                                 public std::enable_shared_from_this<Pimpl> {
public:
    explicit Pimpl(Plugin_environment environment);

    bool init();
    // `ms_since_start`: the main loop's clock.
    void tick(double ms_since_start);
    // The snapshot steps while pictures or uploads wait, and the UI system's work; the image
    // server and the UI library serve from the main thread's wait instead.
    std::optional<double> next_tick_due(double ms_since_start) const;
    void uninit();

    const Plugin_state& state() const { return state_; }
    void set_zone_id_from_web(std::int32_t zone_id);
    void register_packet_handler(std::shared_ptr<IPacket_handler> handler);
    image_http_server& image_server() { return image_http_server_; }
    bool send_to_game(const void* data, std::size_t size);

    bool on_game_start(std::uint32_t process_id) override;
    bool on_game_end(std::uint32_t process_id) override;
    bool on_zone_change(std::uint32_t zone_id) override;
    bool on_set_userinfo(std::int64_t lumora_id,
                         int login_type,
                         const std::string& account_id,
                         std::uint32_t zone_id,
                         const std::string& game_path,
                         std::uint32_t game_id) override;
    bool on_update_end(int result) override;
    bool on_com_cmd(const std::string& cmd, const std::string& body, std::uint32_t param) override;
    bool on_once_info(const std::string& game_id,
                      const std::string& zast_id,
                      const std::string& ticket) override;

    // The "set_setting" launcher command.
    void OnSetSetting(const std::string& content);

private:
    void register_with_mediator();
    void load_helper_settings();
    void copy_launch_account();
    void set_up_data_cache();
    bool statistics_switch() const;
    void open_statistics_view();
    void close_statistics_view();
    void on_snapshot_saved(const snapshot_upload_data& snapshot);
    void request_score_detail_page();
    void start_game_link();
    void notify_game_of_settings();

    const Plugin_environment environment_;
    Helper_ini ini_;
    Plugin_state state_;
    image_http_server image_http_server_;
    // The decorated pictures of the current match, for its statistics view.
    Match_pictures match_pictures_{image_http_server_};
    std::shared_ptr<CPacketDispatcher> dispatcher_;
    std::shared_ptr<snapshot_process_handler> snapshots_;
    std::shared_ptr<helper_plugin_browser> browser_;
    // The statistics view of the last qualifying game end, until the next game start.
    std::shared_ptr<eog_stat> eog_stat_;
    Plugin_share_data share_data_;
};

}  // namespace omra_zast::mira_plugin
