/*
 * Implements the end-of-game statistics view. Init copies the match times and once values,
 * snapshots the ticket, registers five page services held weakly, then creates the window hidden
 * and sets its title. Page calls arrive as messages: OnWebInit fills its answer in place, while
 * showing, closing, jumping and telemetry go through on_main_thread, which runs work at once on
 * the constructing thread or posts it there behind a weak pointer. SetPictures keeps the pictures'
 * JSON under a mutex for later WebInit answers and broadcasts it to pages already loaded. UnInit
 * hides the window, queues its child for destruction and detaches the listener.
 */
#include "eog_stat/eog_stat.h"

#include <json/value.h>
#include <json/writer.h>

#include <utility>

#include "app/module_names.h"
#include "comm_center/comm_center.h"
#include "core/jump_url_link.h"
#include "logging/log.h"
#include "logging/log_escape.h"
#include "login_mgr/ilogin_mgr.h"
#include "login_mgr/mask_ticket.h"
#include "tasks/async_task_mgr.h"
#include "zast_mediator/izast_mediator.h"

namespace omra_zast::mira_plugin {

namespace {

constexpr char16_t window_layout[] = u"eog_stat_window.plim/TarnisUILayout/UIObject?web_window";
constexpr char window_title[] = "EOG_SUMMARIZE_WINDOW";

constexpr std::int32_t statistics_qos_id = 7051;
constexpr std::int32_t web_init_qos_kind = 4;
constexpr std::int32_t show_view_qos_kind = 5;
constexpr std::int32_t close_view_qos_kind = 6;
constexpr std::int32_t jump_record_qos_kind = 7;

// Builds one JSON object per picture, keeping the input order; an empty vector yields an empty
// array, the text the view starts with.
std::string pictures_json(const std::vector<Match_picture>& pictures) {
    Json::Value list(Json::arrayValue);
    for (const Match_picture& picture : pictures) {
        Json::Value& item = list.append(Json::objectValue);
        item["url"] = picture.url;
        item["caption"] = picture.caption;
        item["kills"] = picture.kill_count;
    }
    return Json::FastWriter().write(list);
}

}  // namespace

std::shared_ptr<eog_stat> eog_stat::create(Eog_stat_environment environment) {
    // Uses new rather than make_shared because the constructor is private; the view must already
    // sit in a shared pointer before Init, which takes weak_from_this for its services.
    return std::shared_ptr<eog_stat>(new eog_stat(std::move(environment)));
}

// Records the constructing thread as the main thread, which on_main_thread and OnWebInit compare
// against, and starts with the empty list so that a WebInit before any SetPictures still gets
// valid JSON.
eog_stat::eog_stat(Eog_stat_environment environment)
    : environment_(std::move(environment)),
      main_thread_(std::this_thread::get_id()),
      pictures_(pictures_json({})) {}

// The once ticket is a credential: the log gets it masked.
bool eog_stat::Init(std::int64_t game_start_time,
                    std::int64_t game_end_time,
                    const std::string& once_ticket_value,
                    const std::string& once_zast_id_value,
                    std::int32_t account_type) {
    VLOG_FMT(notice,
             "[eog_stat] Init, game_start_time: {}, game_end_time: {}, once_ticket: {}, "
             "once_zast_id: {}, account_type: {}",
             game_start_time, game_end_time, login_mgr::mask_ticket(once_ticket_value),
             once_zast_id_value, account_type);
    game_start_time_ = game_start_time;
    game_end_time_ = game_end_time;
    once_ticket = once_ticket_value;
    once_zast_id = once_zast_id_value;
    account_type_ = account_type;
    // Taken once, here on the main thread, so that a WebInit answered on a worker thread still has
    // a ticket; it is a snapshot and does not follow later login changes.
    ticket_at_init_ = current_ticket();

    register_page_service(&eog_stat::OnWebInit);
    register_page_service(&eog_stat::OnShowView);
    register_page_service(&eog_stat::OnCloseView);
    register_page_service(&eog_stat::OnJumpRecord);
    register_page_service(&eog_stat::OnWebLog);

    if (!create_window())
        return false;
    // Starts hidden with shown_ false, so the page's first ShowView triggers the bottom-right
    // placement.
    Show(false);
    set_window_title();
    return true;
}

// Both forms under the message's name, owned by this view; a call reaches the view only while
// it lives.
template <typename Msg>
void eog_stat::register_page_service(void (eog_stat::*handler)(const std::shared_ptr<Msg>&)) {
    // A default-constructed message supplies the service name, since each message type sets name_
    // in its own constructor.
    const Msg prototype;
    common::register_msg_type_service<Msg>(
        prototype.name_,
        [view = weak_from_this(), handler](const std::shared_ptr<Msg>& msg) {
            if (const auto self = view.lock())
                ((*self).*handler)(msg);
        },
        this);
}

bool eog_stat::create_window() {
    fib_ui::IPlimSys* const plim_sys = environment_.plim_sys();
    if (plim_sys == nullptr) {
        VLOG_FMT(error, "[eog_stat] Init, plimsys is NULL");
        return false;
    }
    uilib_ = plim_sys->GetUILib();
    if (uilib_ == nullptr) {
        VLOG_FMT(error, "[eog_stat] Init, uilib is NULL");
        return false;
    }
    // An id of 0 is treated as no window, and GetObject is asked only for a nonzero id; either
    // way, a null control ends Init with false before anything is attached.
    const std::uint32_t id = plim_sys->CreateWnd(uilib_, window_layout);
    Tarnis::IUIObject* const control = id != 0 ? uilib_->GetObject(id) : nullptr;
    if (control == nullptr) {
        VLOG_FMT(error, "[eog_stat] Init, m_pUIControl is NULL");
        return false;
    }
    // Stores the library and control in the base and subscribes this object to the control's
    // events, after dropping any earlier control.
    attach(uilib_, control);
    return true;
}

// Finders of the window look for its title; a headless window has no native one.
void eog_stat::set_window_title() {
    // A handle of 0 is taken as a window with no native counterpart, and the title is skipped
    // without a warning.
    const std::uintptr_t window = m_pUIControl->GetHwnd();
    if (window != 0 && !platform::set_window_title(window, window_title))
        VLOG_FMT(warning, "[eog_stat] Init, the window title could not be set");
}

void eog_stat::Show(bool flag) {
    VLOG_FMT(notice, "[eog_stat] show: {}", flag);
    if (m_pUIControl == nullptr) {
        VLOG_FMT(error, "[eog_stat] Show, m_pUIControl is NULL");
        return;
    }
    // Placement happens only on a change from hidden to shown, so a further Show(true) while
    // visible leaves the window where it is.
    if (flag && !shown_)
        place_bottom_right();
    shown_ = flag;
    m_pUIControl->SetVisible(flag);
}

// Keeps the window's size; its page fills it.
void eog_stat::place_bottom_right() {
    Tarnis::TRect rect;
    if (!m_pUIControl->GetRect(&rect, 0)) {
        VLOG_FMT(warning, "[eog_stat] Show, the window has no rectangle to place");
        return;
    }
    // Example: a 400x300 window in a work area whose right and bottom are 1920 and 1040 gets the
    // rectangle {1520, 740, 1920, 1040}.
    const std::int32_t width = rect.right - rect.left;
    const std::int32_t height = rect.bottom - rect.top;
    if (const std::optional<platform::Rect> area = environment_.work_area()) {
        m_pUIControl->SetRect(
            {area->right - width, area->bottom - height, area->right, area->bottom});
    } else {
        VLOG_FMT(warning, "[eog_stat] Show, no work area, the window keeps its place");
    }
    // The child is resized to the window's size at the origin whether or not the window was moved.
    if (Tarnis::IUIObject* const child = m_pUIControl->GetChild())
        child->SetRect({0, 0, width, height});
}

// A page that has already asked WebInit learns of a later picture from the broadcast.
void eog_stat::SetPictures(const std::vector<Match_picture>& pictures) {
    // Built outside the lock, so a worker-thread WebInit waits only for the string assignment.
    std::string text = pictures_json(pictures);
    {
        const std::lock_guard lock(pictures_mutex_);
        pictures_ = text;
    }
    VLOG_FMT(notice, "[eog_stat] SetPictures, count: {}", pictures.size());
    common::post_msg(pictures_broadcast, text);
}

void eog_stat::UnInit() {
    VLOG_FMT(notice, "[eog_stat] UnInit");
    Show(false);
    fib_ui::IPlimSys* const plim_sys = environment_.plim_sys();
    // The child, not the top control, is what gets queued for destruction; a missing system or
    // child is only logged, and the listener is detached regardless.
    Tarnis::IUIObject* const child = m_pUIControl != nullptr ? m_pUIControl->GetChild() : nullptr;
    if (plim_sys == nullptr)
        VLOG_FMT(error, "[eog_stat] UnInit, sys is NULL");
    else if (child == nullptr)
        VLOG_FMT(error, "[eog_stat] UnInit, m_pUIControl or ctrl child is NULL");
    else
        plim_sys->QueueDestroyWnd(child->GetId());
    detach();
}

std::optional<std::string> eog_stat::current_ticket() const {
    const auto login = common::find_component_as<login_mgr::ILogin_mgr>(
        common::module_names::login_mgr, *environment_.registry);
    if (!login)
        return std::nullopt;
    // Example: with cookie header H, once ticket T and once zast id Z, the result is
    // H;once_ticket=T;once_zast_id=Z.
    return login->GetTicketCookieHeader() + ";once_ticket=" + once_ticket +
           ";once_zast_id=" + once_zast_id;
}

void eog_stat::OnWebInit(const std::shared_ptr<Srv_VELKEogStat_WebInit>& msg) {
    VLOG_FMT(notice, "[eog_stat] OnWebInit");
    // The match length in seconds, narrowed to 32 bits for the telemetry ints; it is reported on
    // success and on failure.
    const auto duration = static_cast<std::int32_t>(game_end_time_ - game_start_time_);
    // On the main thread the ticket is fetched afresh; on any other thread the copy made in Init
    // is used instead.
    const std::optional<std::string> ticket =
        std::this_thread::get_id() == main_thread_ ? current_ticket() : ticket_at_init_;
    {
        const std::lock_guard lock(pictures_mutex_);
        // Filled before the ticket check, so even a failed answer carries the current picture
        // list.
        msg->pictures = pictures_;
    }
    if (!ticket) {
        VLOG_FMT(error, "[eog_stat] OnWebInit, query ILogin_mgr fail");
        // The first telemetry int is 0 for failure and 1 for success, the second the duration; on
        // failure the ticket, times and account type keep their defaults.
        report(web_init_qos_kind, {0, duration});
        return;
    }
    msg->ticket = *ticket;
    msg->start_time = static_cast<std::uint64_t>(game_start_time_);
    msg->end_time = static_cast<std::uint64_t>(game_end_time_);
    msg->account_type = account_type_;
    VLOG_FMT(
        notice, "[eog_stat] OnWebInit, ticket: {}, start_time: {}, end_time: {}, account_type: {}",
        login_mgr::mask_ticket(msg->ticket), msg->start_time, msg->end_time, msg->account_type);
    report(web_init_qos_kind, {1, duration});
}

void eog_stat::OnShowView(const std::shared_ptr<Srv_VELKEogStat_ShowView>& /*msg*/) {
    VLOG_FMT(notice, "[eog_stat] show view");
    report(show_view_qos_kind);
    on_main_thread([](eog_stat& view) { view.Show(true); });
}

void eog_stat::OnCloseView(const std::shared_ptr<Srv_VELKEogStat_CloseView>& /*msg*/) {
    VLOG_FMT(notice, "[eog_stat] OnCloseView");
    report(close_view_qos_kind);
    // Hides and uninitialises the window only; the view object and its services remain until its
    // owner releases it.
    on_main_thread([](eog_stat& view) {
        view.Show(false);
        view.UnInit();
    });
}

void eog_stat::OnJumpRecord(const std::shared_ptr<Srv_VELKEogStat_JumpRecord>& msg) {
    VLOG_FMT(notice, "[eog_stat] OnJumpRecord, url: {}",
             base::escape_for_log(login_mgr::mask_url(msg->url)));
    report(jump_record_qos_kind);
    // The URL is copied into the lambda because the message may be gone by the time posted work
    // runs.
    on_main_thread([url = msg->url](eog_stat& view) { view.open_record(url); });
}

void eog_stat::open_record(const std::string& url) {
    const auto mediator = common::find_component_as<zast_mediator::IZast_mediator>(
        common::module_names::zast_mediator, *environment_.registry);
    if (!mediator) {
        VLOG_FMT(error, "[eog_stat] OnJumpRecord, query IZast_mediator fail, unable to jump");
        return;
    }
    mediator->send_command("open_lumora_link", jump_url_link(url), 0);
    VLOG_FMT(notice, "[eog_stat] OnJumpRecord, jump to: {}",
             base::escape_for_log(login_mgr::mask_url(url)));
}

void eog_stat::OnWebLog(const std::shared_ptr<Srv_VELKEogStat_WebLog>& msg) {
    VLOG_FMT(notice, "[eog_stat] OnWebLog, log content: {}", base::escape_for_log(msg->log));
}

void eog_stat::on_main_thread(std::function<void(eog_stat&)> work) {
    // Calls on the main thread run synchronously, so the window changes happen before the page's
    // handler returns.
    if (std::this_thread::get_id() == main_thread_) {
        work(*this);
        return;
    }
    // Holds only a weak pointer, so work for a view released before the queue runs is dropped.
    common::async_task_mgr().post_to_main([view = weak_from_this(), work = std::move(work)] {
        if (const auto self = view.lock())
            work(*self);
    });
}

void eog_stat::report(std::int32_t qos_kind, std::vector<std::int32_t> ints) {
    // Every report shares one id and differs by kind; it is captured by value, so it outlives a
    // worker-thread caller.
    adapt_for_imports::qos::Qos_report report(statistics_qos_id, qos_kind);
    report.ints = std::move(ints);
    on_main_thread([report](eog_stat& view) { view.environment_.report_qos(report); });
}

}  // namespace omra_zast::mira_plugin
