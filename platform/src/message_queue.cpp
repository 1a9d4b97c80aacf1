#include "platform/message_queue.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text_case.h"

namespace platform {
namespace {

// One thread's queue. Other threads post into it; only its owner takes messages out and
// touches the hook. The eventfd wakes the owner when it waits.
class Thread_queue {
public:
    Thread_queue() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_fd_ < 0) {
            throw std::system_error(errno, std::system_category(), "eventfd");
        }
    }
    ~Thread_queue() { ::close(wake_fd_); }
    Thread_queue(const Thread_queue&) = delete;
    Thread_queue& operator=(const Thread_queue&) = delete;

    void push(const Message& message) {
        {
            const std::lock_guard lock(mutex_);
            messages_.push_back(message);
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
    }

    std::optional<Message> pop() {
        const std::lock_guard lock(mutex_);
        if (messages_.empty()) {
            return std::nullopt;
        }
        const Message message = messages_.front();
        messages_.pop_front();
        return message;
    }

    bool has_message() {
        const std::lock_guard lock(mutex_);
        return !messages_.empty();
    }

    // Sleeps until something was posted (or a signal arrived) or the time passes.
    void sleep_until_woken(int timeout_ms) const {
        pollfd wake{wake_fd_, POLLIN, 0};
        if (::poll(&wake, 1, timeout_ms) > 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_fd_, &count, sizeof count);
        }
    }

    int wake_fd() const { return wake_fd_; }

    Get_message_hook hook;

private:
    const int wake_fd_;
    std::mutex mutex_;
    std::deque<Message> messages_;
};

// Never destroyed: threads may still post while the process exits and statics go away.
struct Queue_registry {
    std::mutex mutex;
    std::unordered_map<Thread_id, std::shared_ptr<Thread_queue>> queues;
    // Keeps the eventfd that the signal handler writes open for the rest of the process.
    std::shared_ptr<Thread_queue> quit_target;
};

Queue_registry& queue_registry() {
    static auto* registry = new Queue_registry;
    return *registry;
}

// The calling thread's entry in the registry, from its first use until the thread ends.
class Registration {
public:
    Registration() : id_(current_thread_id()), queue_(std::make_shared<Thread_queue>()) {
        auto& registry = queue_registry();
        const std::lock_guard lock(registry.mutex);
        registry.queues[id_] = queue_;
    }
    ~Registration() {
        auto& registry = queue_registry();
        const std::lock_guard lock(registry.mutex);
        if (const auto entry = registry.queues.find(id_);
            entry != registry.queues.end() && entry->second == queue_) {
            registry.queues.erase(entry);
        }
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    Thread_id id() const { return id_; }
    Thread_queue& queue() const { return *queue_; }
    const std::shared_ptr<Thread_queue>& shared_queue() const { return queue_; }

private:
    Thread_id id_;
    std::shared_ptr<Thread_queue> queue_;
};

Registration& own_registration() {
    thread_local Registration registration;
    return registration;
}

// What the termination-signal handler may touch: lock-free atomics only.
std::atomic<bool> quit_requested{false};
std::atomic<int> quit_wake_fd{-1};
std::atomic<Thread_id> quit_thread{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<Thread_id>::is_always_lock_free);

void on_termination_signal(int) {
    const int saved_errno = errno;
    quit_requested.store(true);
    if (const int fd = quit_wake_fd.load(); fd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
    errno = saved_errno;
}

// A termination signal becomes a WM_QUIT behind whatever the thread it is meant for has
// already been sent.
void take_quit_request(const Registration& own) {
    if (quit_thread.load() == own.id() && quit_requested.exchange(false)) {
        own.queue().push(Message{WM_QUIT, 0, 0});
    }
}

struct Pump_sources {
    int last_id = 0;
    std::vector<std::pair<int, Pump_source>> sources;
};

Pump_sources& pump_sources() {
    thread_local Pump_sources sources;
    return sources;
}

struct Message_names {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint32_t> ids;
};

}  // namespace

void create_message_queue() {
    own_registration();
}

bool post_thread_message(Thread_id thread,
                         std::uint32_t message,
                         std::uintptr_t wparam,
                         std::intptr_t lparam) {
    std::shared_ptr<Thread_queue> queue;
    {
        auto& registry = queue_registry();
        const std::lock_guard lock(registry.mutex);
        const auto entry = registry.queues.find(thread);
        if (entry == registry.queues.end()) {
            return false;
        }
        queue = entry->second;
    }
    queue->push(Message{message, wparam, lparam});
    return true;
}

bool peek_message(Message& out) {
    const Registration& own = own_registration();
    take_quit_request(own);
    const auto message = own.queue().pop();
    if (!message) {
        return false;
    }
    out = *message;
    // A copy, so that a hook which replaces itself is not destroyed while it runs.
    if (const Get_message_hook hook = own.queue().hook) {
        hook(out);
    }
    return true;
}

bool wait_for_message(std::uint32_t timeout_ms) {
    using std::chrono::steady_clock;
    const Registration& own = own_registration();
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        take_quit_request(own);
        if (own.queue().has_message()) {
            return true;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        own.queue().sleep_until_woken(
            static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    }
}

std::uint32_t register_window_message(std::string_view name) {
    constexpr std::uint32_t first_id = 0xC000;
    constexpr std::uint32_t last_id = 0xFFFF;
    static auto* names = new Message_names;  // never destroyed, like the queue registry
    const std::lock_guard lock(names->mutex);
    const auto [entry, added] = names->ids.try_emplace(
        detail::ascii_lower(name), first_id + static_cast<std::uint32_t>(names->ids.size()));
    if (added && entry->second > last_id) {
        names->ids.erase(entry);
        return 0;
    }
    return entry->second;
}

void set_get_message_hook(Get_message_hook hook) {
    own_registration().queue().hook = std::move(hook);
}

int add_pump_source(Pump_source source) {
    auto& own = pump_sources();
    own.sources.emplace_back(++own.last_id, std::move(source));
    return own.last_id;
}

void remove_pump_source(int id) {
    std::erase_if(pump_sources().sources, [id](const auto& entry) { return entry.first == id; });
}

void run_pump_sources(std::uint32_t budget_ms) {
    // A copy, so that a source may add or remove sources while it runs.
    const auto sources = pump_sources().sources;
    for (const auto& [id, source] : sources)
        source(budget_ms);
}

void post_quit_on_termination_signals() {
    const Registration& own = own_registration();
    {
        auto& registry = queue_registry();
        const std::lock_guard lock(registry.mutex);
        registry.quit_target = own.shared_queue();
    }
    quit_wake_fd.store(own.queue().wake_fd());
    quit_thread.store(own.id());

    struct sigaction action {};
    action.sa_handler = &on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace platform
