/*
 * Forwards calls from pages shown in UI library windows to plugins, and carries their answers and
 * events back as calls of page functions. Pimpl listens to the library's root object for
 * js-to-host events and to the launcher mediator as an IZAST_listener. A page request is parsed,
 * checked against the per-window limits, noted if it registers or unregisters an event, and then
 * routed: destination 0 goes to the mediator, any other destination goes to every in-process page
 * plugin. Each routed request is kept as a Request_record under its function name and user data
 * number until an answer with that number calls the page back, or until tick expires it. Answers
 * with user data 0 are events, delivered to the windows registered for them. Web_forward forwards
 * every public call to a Pimpl that it owns through a shared_ptr, which is what lets init hand the
 * mediator a shared pointer to the listener.
 */
#include "web_forward.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/component_registry.h"
#include "app/module_names.h"
#include "comm_center/loggable_body.h"
#include "event_registrations.h"
#include "json/json_util.h"
#include "logging/log.h"
#include "page_messages.h"
#include "platform/clock.h"
#include "tarnis/ui_lib.h"
#include "text/text_convert.h"
#include "zast_mediator/izast_mediator.h"

namespace plim_ui {

namespace {

using omra_zast::zast_mediator::IZAST_listener;
using omra_zast::zast_mediator::IZast_mediator;

// A request stamped at t is dropped by the first tick whose now_ms is at least t + 20000: stamped
// 1000, it survives a tick at 20999 and goes at 21000.
constexpr double request_lifetime_ms = 20000;
// A request text longer than this many bytes is logged as "big data" instead of its body.
constexpr std::size_t logged_request_limit = 999;
// A page that calls faster than its answers come, or registers event after event, is refused
// beyond these, so that no page can grow the host without end.
constexpr std::size_t max_pending_per_window = 64;
// Handed to registrations_ as its limit; when add refuses a registration, register_event returns
// false and the page is refused.
constexpr std::size_t max_registrations_per_window = 64;
// The reasons are passed through refuse into refused_answer.
constexpr char too_many_pending[] = "too many pending requests!";
constexpr char too_many_registrations[] = "too many event registrations!";

using omra_zast::common::comm::loggable_body;

// One number per routed request in the process, never 0: 0 marks a plugin's event.
std::uint32_t next_user_data() {
    // One counter shared by every Pimpl in the process. After 4294967295 the increment wraps to 0,
    // which is skipped, so the next number is 1.
    static std::uint32_t user_data = 0;
    if (++user_data == 0) {
        user_data = 1;
    }
    return user_data;
}

// answer_request rebuilds this key from the command of the answer, so an answer is found only if
// it comes back under the request's function name. The number is printed as signed: user data 7
// gives "register_event-7", and 4294967295 gives "register_event--1".
std::string pending_key(const std::string& function_name, std::uint32_t user_data) {
    return function_name + "-" + std::to_string(static_cast<std::int32_t>(user_data));
}

// Empty when the event has no string for the key, which handle_js_to_plugin_event treats as a
// missing parameter.
std::string event_text(Tarnis::IEvent* event, std::uint32_t key) {
    const char16_t* text = event->GetString(key);
    std::string utf8;
    if (text != nullptr) {
        omra_zast::common::to_utf8(text, utf8);
    }
    return utf8;
}

// Looked up again on each call, so route sees whether the mediator is there at the time of
// sending.
std::shared_ptr<IZast_mediator> find_mediator() {
    return omra_zast::common::find_component_as<IZast_mediator>(
        omra_zast::common::module_names::zast_mediator);
}

}  // namespace

class Web_forward::Pimpl final : public Tarnis::IUILibEvent,
                                 public std::enable_shared_from_this<Pimpl>,
                                 public IZAST_listener {
public:
    // plim_sys_ may be null; init then skips listening to the library, and execute_js reports
    // every window as gone.
    explicit Pimpl(fib_ui::IPlimSys* plim_sys) : plim_sys_(plim_sys) {}

    bool init();
    void shutdown();
    // The UI system is going: answers for its windows have nowhere to go.
    void detach() { plim_sys_ = nullptr; }
    // The set ignores null and duplicate listeners.
    void add_page_plugin(fib_ui::IPagePluginListener* listener) {
        if (listener != nullptr) {
            page_plugins_.insert(listener);
        }
    }
    void remove_page_plugin(fib_ui::IPagePluginListener* listener) {
        page_plugins_.erase(listener);
    }
    // Runs the page function in the window's page. False when the window (or the UI system)
    // is gone; true otherwise, also when there was nothing to run.
    bool execute_js(std::uint32_t object_id,
                    const std::string& function_name,
                    const std::string& parameter);
    void tick(double now_ms);
    std::optional<double> next_expiry() const;

    std::int32_t GetState() override { return 0; }
    void OnEvent(std::uint32_t object_id, Tarnis::IEvent* event) override;
    void OnPluginCmdArrive(const char* command,
                           std::int32_t game_id,
                           const char* data,
                           std::size_t size,
                           std::uint32_t user_data) override;
    void OnReserved(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) override {}

    bool on_com_cmd(const std::string& cmd, const std::string& body, std::uint32_t param) override;

private:
    void handle_js_to_plugin_event(std::uint32_t object_id, Tarnis::IEvent* event);
    std::size_t pending_of_window(std::uint32_t object_id) const;
    void refuse(const std::string& function_name, const Request_record& record, const char* reason);
    bool register_event(const Json::Value& data, const Request_record& record);
    void unregister_event(const Json::Value& data, std::uint32_t object_id);
    void route(std::int32_t destination,
               const std::string& function_name,
               const Request_record& record,
               const std::string& request_text);
    void answer_request(const std::string& command,
                        std::uint32_t user_data,
                        const Json::Value& answer);
    void notify_data(std::int32_t game_id, const Json::Value& answer);

    // Cleared by detach; from then on execute_js returns false.
    fib_ui::IPlimSys* plim_sys_;
    // The library that init registered with; shutdown removes the listener from this one, even if
    // GetUILib would now return another.
    Tarnis::IUILib* listened_lib_ = nullptr;
    // Keyed by pending_key. An entry leaves when its answer arrives or when tick expires it.
    std::map<std::string, Request_record> pending_requests_;
    Event_registrations registrations_{max_registrations_per_window};
    // Frames come only when due, so a request is stamped with the time it arrives: the
    // steady clock, moved onto tick's clock by the offset the last tick showed.
    // Before the first tick the tick clock is not known and the stamp is its start.
    double now_on_tick_clock() const {
        // Example: the last tick had now_ms 5000 at steady 1200, so the offset is 3800, and a
        // request arriving at steady 1250 is stamped 5050.
        return tick_clock_offset_ ? steady_ms() + *tick_clock_offset_ : current_time_;
    }
    static double steady_ms() {
        return static_cast<double>(platform::performance_counter()) / 1'000'000.0;
    }
    // now_ms of the last tick, or 0 before any tick.
    double current_time_ = 0;
    std::optional<double> tick_clock_offset_;
    // Raw pointers that the bridge does not own; a listener has to be removed before it is
    // destroyed.
    std::set<fib_ui::IPagePluginListener*> page_plugins_;
};

// The library listener is added at most once while listened_lib_ is set. The result depends only
// on finding the mediator, so a false return still leaves the pages listened to.
bool Web_forward::Pimpl::init() {
    if (plim_sys_ != nullptr && plim_sys_->GetUILib() != nullptr && listened_lib_ == nullptr) {
        listened_lib_ = plim_sys_->GetUILib();
        listened_lib_->AddEventListener(Tarnis::root_object_id, this);
    }
    const std::shared_ptr<IZast_mediator> mediator = find_mediator();
    if (mediator) {
        // shared_from_this needs the Pimpl to be owned by a shared_ptr, which the Web_forward
        // constructor makes. The mediator then shares ownership and keeps the Pimpl alive.
        mediator->add_listener(std::shared_ptr<IZAST_listener>(shared_from_this()));
    }
    return mediator != nullptr;
}

// The mediator listener stays registered. Clearing the maps means that late answers find no record
// and events find no registration.
void Web_forward::Pimpl::shutdown() {
    if (listened_lib_ != nullptr) {
        listened_lib_->RemoveEventListener(Tarnis::root_object_id, this);
        listened_lib_ = nullptr;
    }
    pending_requests_.clear();
    registrations_.clear();
}

void Web_forward::Pimpl::OnEvent(std::uint32_t object_id, Tarnis::IEvent* event) {
    // Events for object 0 are ignored, and of the rest only the two js-to-host codes are handled.
    if (object_id == 0 || event == nullptr) {
        return;
    }
    const std::uint32_t code = event->GetCode(4, 0);
    if (code == Tarnis::event_js_to_host || code == Tarnis::event_js_to_host_alt) {
        handle_js_to_plugin_event(object_id, event);
    }
}

// A missing parameter, a JSON parse failure or a negative destination ends the request without
// calling the page back, because no callback is known yet. Only the later refusals and routing
// answer the page.
void Web_forward::Pimpl::handle_js_to_plugin_event(std::uint32_t object_id, Tarnis::IEvent* event) {
    const std::string parameter = event_text(event, Tarnis::event_key_json_param);
    if (parameter.empty()) {
        VLOG(error, "handle_js_to_plugin_event, param error");
        return;
    }
    Json::Value request;
    if (!omra_zast::common::JsonParseStrict(parameter, request)) {
        return;
    }
    const std::int32_t destination = request_destination(request);
    if (destination < 0) {
        VLOG_FMT(error, "handle_js_to_plugin_event, des_module error, des_module:{}", destination);
        return;
    }
    // Stamped before the limit checks, so a refusal answers with the same seq_num, src, dest and
    // callback that a routed request would carry.
    const Request_record record = request_record(request, object_id, now_on_tick_clock());
    const std::string function_name = event_text(event, Tarnis::event_key_function_name);
    // Counts pending requests of every function for this window: with 64 pending, the 65th is
    // refused without being registered or routed.
    if (pending_of_window(object_id) >= max_pending_per_window) {
        refuse(function_name, record, too_many_pending);
        return;
    }
    const Json::Value* data = omra_zast::common::JsonFindMember(request, "data");
    if (data != nullptr && data->isObject()) {
        // The registration is recorded before routing, so it stays even if route then answers that
        // the plugin is missing.
        if (function_name == "register_event" && !register_event(*data, record)) {
            refuse(function_name, record, too_many_registrations);
            return;
        }
        // Unregistering is likewise applied locally, and the request is still routed on to the
        // plugin.
        if (function_name == "unregister_event") {
            unregister_event(*data, object_id);
        }
    }
    // This text, built by plugin_request_text, is what the plugins receive and what is logged; the
    // page's raw parameter is not.
    const std::string request_text = plugin_request_text(request, destination);
    VLOG_FMT(trace, "handle_js_to_plugin_event, func_name:{}, data:{}, des_module:{}",
             function_name,
             request_text.size() > logged_request_limit ? std::string("big data")
                                                        : loggable_body(request_text),
             destination);
    route(destination, function_name, record, request_text);
}

// A linear scan of all pending requests on each page call.
std::size_t Web_forward::Pimpl::pending_of_window(std::uint32_t object_id) const {
    return static_cast<std::size_t>(
        std::count_if(pending_requests_.begin(), pending_requests_.end(),
                      [&](const auto& pending) { return pending.second.object_id == object_id; }));
}

// A refused request goes nowhere: the page hears at once, in the form of any other answer.
void Web_forward::Pimpl::refuse(const std::string& function_name,
                                const Request_record& record,
                                const char* reason) {
    VLOG_FMT(warning, "handle_js_to_plugin_event, request refused, func_name:{}, browser_id:{}, {}",
             function_name, record.object_id, reason);
    // Nothing is stored, so no answer or expiry follows. An empty callback_func means the page
    // hears nothing.
    execute_js(record.object_id, record.callback_func, refused_answer(record, reason));
}

// The game id is data.game_id when that is a string, and otherwise record.dest, read through
// decimal_prefix_value. The result of add decides whether the page is refused.
bool Web_forward::Pimpl::register_event(const Json::Value& data, const Request_record& record) {
    using omra_zast::common::JsonGetString;
    const Json::Value* game = omra_zast::common::JsonFindMember(data, "game_id");
    const std::int32_t game_id =
        decimal_prefix_value(game != nullptr && game->isString() ? game->asString() : record.dest);
    return registrations_.add(game_id, {.object_id = record.object_id,
                                        .event_name = JsonGetString(data, "event_name"),
                                        .event_callback = JsonGetString(data, "event_callback"),
                                        .src = record.src,
                                        .dest = record.dest});
}

// Without a string game_id the id is 0 here, not record.dest as in register_event.
void Web_forward::Pimpl::unregister_event(const Json::Value& data, std::uint32_t object_id) {
    const Json::Value* game = omra_zast::common::JsonFindMember(data, "game_id");
    const std::int32_t game_id =
        game != nullptr && game->isString() ? decimal_prefix_value(game->asString()) : 0;
    registrations_.remove(game_id, omra_zast::common::JsonGetString(data, "event_name"), object_id);
}

// A request for an in-process plugin is pending before the plugins hear of it, so that a
// plugin may answer while it is being called.
void Web_forward::Pimpl::route(std::int32_t destination,
                               const std::string& function_name,
                               const Request_record& record,
                               const std::string& request_text) {
    // A new number is drawn for every routed request, including one that then fails to send.
    const std::uint32_t user_data = next_user_data();
    const std::string key = pending_key(function_name, user_data);
    // Destination 0 goes to the mediator. Its record is stored only once send_command returns
    // true.
    if (destination == 0) {
        const std::shared_ptr<IZast_mediator> mediator = find_mediator();
        if (!mediator || !mediator->send_command(function_name, request_text, user_data)) {
            // No mediator, or a send that fails, is answered at once with plugin_missing_answer,
            // and nothing stays pending.
            execute_js(record.object_id, record.callback_func, plugin_missing_answer(record));
            return;
        }
        pending_requests_[key] = record;
        return;
    }
    // Any other destination is stored even when no page plugin is registered; the request then
    // waits until tick expires it after 20 s.
    pending_requests_[key] = record;
    // A copy of the set, so that a plugin may add or remove listeners from inside OnPageRequest
    // without breaking the loop.
    const std::vector<fib_ui::IPagePluginListener*> plugins(page_plugins_.begin(),
                                                            page_plugins_.end());
    for (fib_ui::IPagePluginListener* plugin : plugins) {
        plugin->OnPageRequest(function_name, request_text, user_data, record.object_id);
    }
}

void Web_forward::Pimpl::OnPluginCmdArrive(const char* command,
                                           std::int32_t game_id,
                                           const char* data,
                                           std::size_t size,
                                           std::uint32_t user_data) {
    // A null command or data, or a size of 0, is dropped; any pending request stays until it
    // expires.
    if (command == nullptr || data == nullptr || size == 0) {
        VLOG(error, "OnPluginCmdArrive - data error");
        return;
    }
    const std::string text(data, size);
    VLOG(notice, "OnPluginCmdArrive - cmd:%s, data:%s, size:%lu, user_data:%u", command,
         loggable_body(text).c_str(), static_cast<unsigned long>(size), user_data);
    Json::Value answer;
    // An answer that retained_answer cannot read is dropped the same way.
    if (!retained_answer(text, answer)) {
        VLOG(error, "OnPluginCmdArrive - get response data fail");
        return;
    }
    // next_user_data never yields 0, so 0 can only mean a plugin event.
    if (user_data != 0) {
        answer_request(command, user_data, answer);
    } else {
        notify_data(game_id, answer);
    }
}

// An answer nobody waits for any more (expired, or never asked) is dropped.
void Web_forward::Pimpl::answer_request(const std::string& command,
                                        std::uint32_t user_data,
                                        const Json::Value& answer) {
    const auto pending = pending_requests_.find(pending_key(command, user_data));
    if (pending == pending_requests_.end()) {
        return;
    }
    // The record is copied out and erased before the page is called, so the page callback runs
    // with the request no longer pending.
    const Request_record record = pending->second;
    pending_requests_.erase(pending);
    execute_js(record.object_id, record.callback_func,
               page_answer(answer, record.seq_num, record.src, record.dest));
}

// A window found gone loses all its registrations.
void Web_forward::Pimpl::notify_data(std::int32_t game_id, const Json::Value& answer) {
    const std::string event_name = event_name_of(answer);
    if (event_name.empty()) {
        VLOG(error, "[web_forward]notify_data event_name is empty");
        return;
    }
    // The removal waits until after the loop, so registrations_ is not changed while its matches
    // are iterated. Only a false from execute_js counts as a window gone.
    std::optional<std::uint32_t> gone;
    for (const Event_registration& registration : registrations_.matching(game_id, event_name)) {
        if (!execute_js(registration.object_id, registration.event_callback,
                        page_answer(answer, "", registration.src, registration.dest))) {
            gone = registration.object_id;
        }
    }
    if (gone) {
        registrations_.remove_window(*gone);
    }
}

bool Web_forward::Pimpl::execute_js(std::uint32_t object_id,
                                    const std::string& function_name,
                                    const std::string& parameter) {
    // An empty function name and a missing library count as success: nothing ran, but the window
    // is not judged gone. Only a missing UI system or object returns false.
    if (function_name.empty()) {
        VLOG(error, "[web_forward]func_name is empty");
        return true;
    }
    if (plim_sys_ == nullptr) {
        return false;
    }
    Tarnis::IUILib* lib = plim_sys_->GetUILib();
    if (lib == nullptr) {
        VLOG(error, "ExecuteJS, get uilib fail");
        return true;
    }
    Tarnis::IUIObject* object = lib->GetObject(object_id);
    if (object == nullptr) {
        VLOG(error, "ExecuteJS, try to run js but web not exist");
        return false;
    }
    // Converted into local UTF-16 strings, which stay alive for the ExecuteJS call.
    std::u16string wide_function;
    std::u16string wide_parameter;
    omra_zast::common::from_utf8(function_name, wide_function);
    omra_zast::common::from_utf8(parameter, wide_parameter);
    object->ExecuteJS(wide_function.c_str(), wide_parameter.c_str());
    VLOG_FMT(trace, "ExecuteJS, func:{}, param:{}, browser_id:{}", function_name,
             loggable_body(parameter), object_id);
    return true;
}

// A linear scan over the pending requests. Example: a request stamped 5050 expires at 25050.
std::optional<double> Web_forward::Pimpl::next_expiry() const {
    std::optional<double> earliest;
    for (const auto& [key, pending] : pending_requests_) {
        const double expiry = pending.request_time + request_lifetime_ms;
        if (!earliest || expiry < *earliest) {
            earliest = expiry;
        }
    }
    return earliest;
}

// Every expired request goes at once: next_expiry then names a time still to come.
void Web_forward::Pimpl::tick(double now_ms) {
    // The offset is taken again on every tick, so stamps follow drift between the two clocks.
    current_time_ = now_ms;
    tick_clock_offset_ = now_ms - steady_ms();
    // Keeps only requests whose expiry lies after now, which is the same bound next_expiry
    // reports.
    std::erase_if(pending_requests_, [&](const auto& pending) {
        return !(pending.second.request_time + request_lifetime_ms > current_time_);
    });
}

bool Web_forward::Pimpl::on_com_cmd(const std::string& cmd,
                                    const std::string& body,
                                    std::uint32_t param) {
    // Mediator answers and events arrive here with game id 0, so mediator events match
    // registrations made under game id 0. The call always reports the command as handled.
    VLOG(notice, "recv zast res data - cmd:%s, data_size:%d, user_data:%u", cmd.c_str(),
         static_cast<int>(body.size()), param);
    OnPluginCmdArrive(cmd.c_str(), 0, body.data(), body.size(), param);
    return true;
}

// make_shared is needed for init's shared_from_this to work.
Web_forward::Web_forward(fib_ui::IPlimSys* plim_sys) : pimpl_(std::make_shared<Pimpl>(plim_sys)) {}

// The mediator may keep the listener beyond the bridge; it then finds no UI system.
Web_forward::~Web_forward() {
    // shutdown first stops the page listener and clears the requests, and detach then makes any
    // later mediator call find no windows.
    pimpl_->shutdown();
    pimpl_->detach();
}

bool Web_forward::Init() {
    return pimpl_->init();
}

void Web_forward::AddPagePlugin(fib_ui::IPagePluginListener* listener) {
    pimpl_->add_page_plugin(listener);
}

void Web_forward::RemovePagePlugin(fib_ui::IPagePluginListener* listener) {
    pimpl_->remove_page_plugin(listener);
}

// The same path as the mediator's on_com_cmd, but with the caller's game id.
void Web_forward::OnPluginCmdArrive(const char* command,
                                    std::int32_t game_id,
                                    const char* data,
                                    std::size_t size,
                                    std::uint32_t user_data) {
    pimpl_->OnPluginCmdArrive(command, game_id, data, size, user_data);
}

void Web_forward::tick(double now_ms) {
    pimpl_->tick(now_ms);
}

std::optional<double> Web_forward::next_expiry() const {
    return pimpl_->next_expiry();
}

}  // namespace plim_ui
