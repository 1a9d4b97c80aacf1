#pragma once

// The end-of-game statistics view: a small page in a window of the UI library, placed at the
// bottom-right corner of the work area. The page learns the match times, the account's
// tickets and the match's decorated pictures, asks for its window to be shown or closed, for the
// match record to be opened in the launcher and for its lines to be logged, through five services
// of the communication centre.
//
// The view is made and driven on the main thread. A page may call a service from a worker
// thread (the centre's asynchronous call): the answer is then made there from what Init
// copied, and everything that touches the window, the launcher or telemetry is posted to the
// main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/component_registry.h"
#include "comm_center/control_base.h"
#include "core/t_ui_event_handler.h"
#include "eog_stat/eog_stat_messages.h"
#include "image_server/match_pictures.h"
#include "platform/native_window.h"
#include "plim_sys/iplim_sys.h"
#include "qos/qos.h"

namespace omra_zast::mira_plugin {

// What the view reaches outside itself; the defaults are the process's own.
struct Eog_stat_environment {
    // Where "login_mgr" and "zast_mediator" are found.
    const common::Component_registry* registry = &common::Component_registry::instance();
    std::function<fib_ui::IPlimSys*()> plim_sys = &fib_ui::get_plim_sys;
    std::function<std::optional<platform::Rect>()> work_area = &platform::work_area;
    std::function<void(const adapt_for_imports::qos::Qos_report&)> report_qos =
        [](const adapt_for_imports::qos::Qos_report& report) {
            adapt_for_imports::qos::qos().report(report);
        };
};

class eog_stat final : public Tarnis::TUIEventHandler,
                       public common::control_base,
                       public std::enable_shared_from_this<eog_stat> {
public:
    // On the main thread, which then owns the window. Services and posted work hold the view
    // weakly: once its owner lets it go, late page calls find nothing to do.
    static std::shared_ptr<eog_stat> create(Eog_stat_environment environment = {});

    // Registers the page's services, then creates the window hidden. True when the window
    // exists; the services stay registered and answer either way.
    bool Init(std::int64_t game_start_time,
              std::int64_t game_end_time,
              const std::string& once_ticket,
              const std::string& once_zast_id,
              std::int32_t account_type);
    // Hides the window, queues it for destruction and stops listening to it.
    void UnInit();
    // The first time the view is shown it moves to the work area's bottom-right corner.
    void Show(bool flag);
    // The match's pictures, newest first, on the main thread. The page reads them from the
    // WebInit answer's "pictures" and hears of later ones in the broadcast named by
    // pictures_broadcast; both carry the JSON text of the whole list,
    // [{"caption":...,"kills":...,"url":...}, ...].
    void SetPictures(const std::vector<Match_picture>& pictures);

    static constexpr char pictures_broadcast[] = "VELKEogStat_Pictures";

private:
    explicit eog_stat(Eog_stat_environment environment);

    template <typename Msg>
    void register_page_service(void (eog_stat::*handler)(const std::shared_ptr<Msg>&));
    bool create_window();
    void set_window_title();
    void place_bottom_right();
    // The login manager's cookie header with the once values; none without a login manager.
    std::optional<std::string> current_ticket() const;

    void OnWebInit(const std::shared_ptr<Srv_VELKEogStat_WebInit>& msg);
    void OnShowView(const std::shared_ptr<Srv_VELKEogStat_ShowView>& msg);
    void OnCloseView(const std::shared_ptr<Srv_VELKEogStat_CloseView>& msg);
    void OnJumpRecord(const std::shared_ptr<Srv_VELKEogStat_JumpRecord>& msg);
    void OnWebLog(const std::shared_ptr<Srv_VELKEogStat_WebLog>& msg);
    void open_record(const std::string& url);

    // Now when called on the main thread, else from the main-thread queue while the view
    // lives.
    void on_main_thread(std::function<void(eog_stat&)> work);
    void report(std::int32_t qos_kind, std::vector<std::int32_t> ints = {});

    const Eog_stat_environment environment_;
    const std::thread::id main_thread_;
    // Seconds since 1970-01-01 UTC.
    std::int64_t game_start_time_ = 0;
    std::int64_t game_end_time_ = 0;
    std::string once_ticket;
    std::string once_zast_id;
    std::int32_t account_type_ = 0;
    bool shown_ = false;
    Tarnis::IUILib* uilib_ = nullptr;
    // The JSON text of the pictures; a page call on a worker thread reads it too.
    mutable std::mutex pictures_mutex_;
    std::string pictures_;
    // The ticket as Init found it, for answers made on a worker thread, where the registry
    // and the login manager are not to be used.
    std::optional<std::string> ticket_at_init_;
};

}  // namespace omra_zast::mira_plugin
