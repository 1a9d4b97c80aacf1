#include "app/application.h"

#include <fmt/format.h>

#include <algorithm>

#include "logging/log.h"
#include "platform/clock.h"
#include "platform/file_version.h"
#include "platform/message_queue.h"
#include "platform/named_mutex.h"
#include "platform/thread.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast::common {

namespace {

constexpr std::uint32_t exit_delay_ms = 2000;
constexpr std::int64_t pump_budget_ns = 500'000'000;
constexpr std::uint32_t catch_up_intervals = 6;

class System_loop_clock final : public Loop_clock {
public:
    std::uint32_t tick_count() override { return platform::tick_count(); }
    std::int64_t performance_counter() override { return platform::performance_counter(); }
    void wait_for_message(std::uint32_t timeout_ms) override {
        platform::wait_for_message(timeout_ms);
    }
};

// Tick counts wrap every 49.7 days; comparing through the signed difference keeps the frame
// schedule steady across the wrap.
bool is_later(std::uint32_t tick, std::uint32_t reference) {
    return static_cast<std::int32_t>(tick - reference) > 0;
}

struct State {
    bool run_loop = true;
    bool do_exit_ = false;
    bool exit_now = false;
    // A frame slot passed with no frame wanted: the next frame starts a fresh schedule.
    bool idle = false;
    std::uint32_t frame_interval = 50;
    std::uint32_t default_interval = 50;
    std::uint32_t will_count_ = 0;
    std::uint32_t last_pump_tick = 0;
    std::uint32_t next_frame_tick = 0;
    std::string session_guid;
    std::unique_ptr<platform::Named_mutex> instance_mutex;
    std::unique_ptr<Loop_clock> clock;
};

// Process-wide, like the application itself: there is one per run.
std::shared_ptr<State> state;
Application* current = nullptr;

std::string make_session_guid() {
    const auto guid = platform::create_guid();
    return guid ? format_session_guid(*guid) : std::string();
}

}  // namespace

std::unique_ptr<Loop_clock> make_system_loop_clock() {
    return std::make_unique<System_loop_clock>();
}

std::string format_session_guid(const platform::Guid& guid) {
    const auto& d = guid.data4;
    return fmt::format("{:08X}-{:04X}-{:04x}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                       guid.data1, guid.data2, guid.data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                       d[7]);
}

Application::Application(int,
                         char**,
                         const Application_options& options,
                         std::unique_ptr<Loop_clock> clock) {
    auto fresh = std::make_shared<State>();
    fresh->run_loop = options.run_loop;
    fresh->frame_interval = fresh->default_interval = options.frame_interval_ms;
    fresh->clock = std::move(clock);
    fresh->instance_mutex = std::make_unique<platform::Named_mutex>(options.mutex_name);
    fresh->session_guid = make_session_guid();
    if (options.single_instance && !fresh->instance_mutex->try_lock())
        throw Exception_more_one_instance();
    state = std::move(fresh);
    current = this;
    platform::create_message_queue();
    async_task_mgr().set_main_thread(platform::current_thread_id());
}

Application::~Application() {
    if (current == this)
        current = nullptr;
}

Version Application::get_version() {
    const auto note = platform::read_file_version(platform::executable_path());
    if (!note)
        return {};
    return {note->major, note->minor, note->build, note->revision};
}

const std::string& Application::session_guid() const {
    return state->session_guid;
}

bool Application::exit_requested() const {
    return state->do_exit_;
}

Loop_clock& Application::clock() {
    return *state->clock;
}

void Application::process() {
    if (!state->run_loop) {
        on_frame();
        shutdown();
        return;
    }
    state->last_pump_tick = clock().tick_count();
    while (!state->exit_now)
        run_loop_pass();
    shutdown();
}

void Application::run_loop_pass() {
    pump_messages();
    run_posted_tasks();
    const std::uint32_t now = clock().tick_count();
    state->last_pump_tick = now;
    if (state->next_frame_tick == 0)
        state->next_frame_tick = now;
    if (state->do_exit_ && now - state->will_count_ > exit_delay_ms) {
        VLOG(trace, "[app][Application::process]do_exit_, count:%d, will_count_:%d", now,
             state->will_count_);
        state->exit_now = true;
    }
    const std::optional<std::uint32_t> frame_due_in = ms_until_frame_due();
    const std::uint32_t until_slot = ms_until_frame_slot(now);
    if (until_slot == 0 && frame_due_in == 0u) {
        run_frame(now);
    } else {
        state->idle = state->idle || until_slot == 0;
        if (!state->exit_now)
            wait_for_next_due_time(now, frame_due_in, until_slot);
    }
}

// 0 once a frame interval has passed since the scheduled time of the last frame.
std::uint32_t Application::ms_until_frame_slot(std::uint32_t now) const {
    const std::uint32_t slot = state->next_frame_tick + state->frame_interval;
    return is_later(now, slot) ? 0 : slot + 1 - now;
}

void Application::run_frame(std::uint32_t now) {
    const bool stalled =
        is_later(now, state->next_frame_tick + catch_up_intervals * state->frame_interval);
    state->next_frame_tick =
        stalled || state->idle ? now : state->next_frame_tick + state->frame_interval;
    state->idle = false;
    state->frame_interval = state->default_interval;
    on_frame();
    state->last_pump_tick = clock().tick_count();
}

// Posted work has its own budget beside the pump's, so that neither can starve the other.
void Application::run_posted_tasks() {
    const std::int64_t entry = clock().performance_counter();
    async_task_mgr().run_main_queue(
        [&] { return clock().performance_counter() - entry <= pump_budget_ns; });
}

// Sleeps until the next frame falls due (no sooner than its slot), the exit delay ends, or
// an event arrives: a message, a posted function, a wait source or a termination signal.
// Posted work that this pass left (the rest of a batch cut short) had its wake-up taken
// already: the thread then only looks at what else is ready, without sleeping. Messages
// left behind and wait sources still ready end the wait by themselves.
void Application::wait_for_next_due_time(std::uint32_t now,
                                         std::optional<std::uint32_t> frame_due_in,
                                         std::uint32_t until_slot) {
    if (async_task_mgr().has_main_work()) {
        clock().wait_for_message(0);
        return;
    }
    std::uint32_t wait_ms = platform::infinite_wait;
    if (frame_due_in)
        wait_ms = std::max(*frame_due_in, until_slot);
    if (state->do_exit_)
        wait_ms = std::min(wait_ms, state->will_count_ + exit_delay_ms + 1 - now);
    clock().wait_for_message(wait_ms);
}

void Application::pump_messages() {
    const std::int64_t entry = clock().performance_counter();
    platform::Message message;
    while (platform::peek_message(message)) {
        // Thread messages have no window to be dispatched to: the get-message hooks of the
        // modules have seen them already inside peek_message.
        if (message.message == platform::WM_QUIT)
            exit_app(0);
        if (clock().performance_counter() - entry > pump_budget_ns)
            break;
    }
    const std::int64_t left_ns = pump_budget_ns - (clock().performance_counter() - entry);
    if (left_ns > 0)
        platform::dispatch_wait_sources(static_cast<std::uint32_t>(left_ns / 1'000'000));
}

void Application::exit_app(int code) {
    if (state->do_exit_)
        return;
    VLOG_FMT(notice, "[lumora_quit][step1]exit_app:{}.", code);
    on_exit_requested();
    state->do_exit_ = true;
    state->will_count_ = clock().tick_count();
}

Application* current_application() {
    return current;
}

}  // namespace omra_zast::common
