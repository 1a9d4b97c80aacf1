#include "crash_handler.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <optional>

#include "platform/signal_stack.h"

namespace crash_report {
namespace {

constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<const Record_context*> record_context{nullptr};
std::atomic<Crash_callback> crash_callback{nullptr};
std::atomic<std::uint32_t> crash_callback_value{0};
std::atomic<pid_t> handling_thread{0};
std::array<struct sigaction, crash_signals.size()> previous_actions{};
// The installing thread's; every other thread the process starts makes its own.
std::optional<platform::Alternate_signal_stack> alternate_stack;

static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<Crash_callback>::is_always_lock_free);

pid_t thread_id() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The signal is blocked while its handler runs, so it is delivered, with its default action,
// as soon as the handler returns.
void end_with_default_action(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

void on_crash(int signal_number, siginfo_t* info, void*) {
    const pid_t self = thread_id();
    pid_t first = 0;
    if (!handling_thread.compare_exchange_strong(first, self)) {
        // A crash while handling the first one ends the process at once; another thread's
        // crash waits for the first one to end it.
        if (first == self) {
            end_with_default_action(signal_number);
            return;
        }
        for (;;)
            ::pause();
    }
    if (const Record_context* context = record_context.load(); context != nullptr)
        write_crash_record(*context, signal_number, info->si_addr);
    if (const Crash_callback callback = crash_callback.load(); callback != nullptr)
        callback(crash_callback_value.load());
    end_with_default_action(signal_number);
}

}  // namespace

bool install_crash_handlers(const Record_context& context) {
    prepare_backtrace();
    record_context = &context;
    if (!alternate_stack.emplace().in_place())
        return false;
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < crash_signals.size(); ++i) {
        if (::sigaction(crash_signals[i], &action, &previous_actions[i]) != 0)
            return false;
    }
    return true;
}

void uninstall_crash_handlers() {
    for (std::size_t i = 0; i < crash_signals.size(); ++i)
        ::sigaction(crash_signals[i], &previous_actions[i], nullptr);
    alternate_stack.reset();
    record_context = nullptr;
    crash_callback = nullptr;
}

void set_crash_callback(Crash_callback callback, std::uint32_t value) {
    crash_callback_value = value;
    crash_callback = callback;
}

}  // namespace crash_report
