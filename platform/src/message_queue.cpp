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
        wake();
    }

    void wake() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
    }

    // A wake-up without a message: the owner has other work to look at. While an earlier one
    // is not taken yet, the owner is bound to look anyway, so the descriptor is left alone.
    void wake_for_work() {
        if (!work_waiting_.exchange(true)) {
            wake();
        }
    }
    bool take_work_wake_up() { return work_waiting_.exchange(false); }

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

    // Called once its descriptor was readable: the wake-ups counted so far are spent.
    void take_wake_ups() const {
        std::uint64_t count = 0;
        (void)!::read(wake_fd_, &count, sizeof count);
    }

    int wake_fd() const { return wake_fd_; }

    Get_message_hook hook;

private:
    const int wake_fd_;
    std::atomic<bool> work_waiting_{false};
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

struct Source_entry {
    int id = 0;
    Wait_source* source = nullptr;
    // Where its descriptors are in the last wait's list; count 0 until it waited.
    std::size_t first = 0;
    std::size_t count = 0;
};

struct Wait_sources {
    int last_id = 0;
    std::vector<Source_entry> entries;
    std::vector<pollfd> polled;  // the queue's descriptor first, then the sources'
};

Wait_sources& wait_sources() {
    thread_local Wait_sources sources;
    return sources;
}

// Lays out the wait: the queue's own descriptor, then each source's. Returns the longest
// the sources allow the wait to last.
std::optional<std::uint32_t> prepare_wait(const Thread_queue& queue, Wait_sources& sources) {
    sources.polled.assign(1, pollfd{queue.wake_fd(), POLLIN, 0});
    std::optional<std::uint32_t> limit;
    for (Source_entry& entry : sources.entries) {
        entry.first = sources.polled.size();
        const auto source_limit = entry.source->prepare(sources.polled);
        entry.count = sources.polled.size() - entry.first;
        if (source_limit && (!limit || *source_limit < *limit)) {
            limit = source_limit;
        }
    }
    return limit;
}

int poll_timeout(std::chrono::milliseconds left, std::optional<std::uint32_t> source_limit) {
    std::int64_t timeout = left.count() < 0 ? -1 : left.count();
    if (source_limit && (timeout < 0 || *source_limit < timeout)) {
        timeout = *source_limit;
    }
    return static_cast<int>(std::min<std::int64_t>(timeout, INT_MAX));
}

std::shared_ptr<Thread_queue> find_queue(Thread_id thread) {
    auto& registry = queue_registry();
    const std::lock_guard lock(registry.mutex);
    const auto entry = registry.queues.find(thread);
    return entry == registry.queues.end() ? nullptr : entry->second;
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
    const std::shared_ptr<Thread_queue> queue = find_queue(thread);
    if (!queue) {
        return false;
    }
    queue->push(Message{message, wparam, lparam});
    return true;
}

bool wake_thread(Thread_id thread) {
    const std::shared_ptr<Thread_queue> queue = find_queue(thread);
    if (!queue) {
        return false;
    }
    queue->wake_for_work();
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
    Wait_sources& sources = wait_sources();
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Even a wait with no time to spend looks at the sources once, so that a busy thread still
    // learns what they have ready.
    bool looked = false;
    for (;;) {
        take_quit_request(own);
        if (own.queue().has_message()) {
            return true;
        }
        // A negative time left stands for no limit.
        auto left = std::chrono::milliseconds(-1);
        if (timeout_ms != infinite_wait) {
            left = std::max(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()),
                std::chrono::milliseconds(0));
            if (left.count() == 0 && looked) {
                return false;
            }
        }
        const auto source_limit = prepare_wait(own.queue(), sources);
        const int timeout = poll_timeout(left, source_limit);
        const int ready = ::poll(sources.polled.data(), sources.polled.size(), timeout);
        looked = true;
        const bool woken = ready > 0 && sources.polled.front().revents != 0;
        if (woken) {
            own.queue().take_wake_ups();
        }
        const bool source_ready = ready > (woken ? 1 : 0);
        const bool source_timer_due =
            ready == 0 && source_limit && static_cast<std::uint32_t>(timeout) == *source_limit;
        if (own.queue().take_work_wake_up() || source_ready || source_timer_due) {
            take_quit_request(own);
            return own.queue().has_message();
        }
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

int add_wait_source(Wait_source& source) {
    auto& own = wait_sources();
    own.entries.push_back(Source_entry{++own.last_id, &source});
    return own.last_id;
}

void remove_wait_source(int id) {
    std::erase_if(wait_sources().entries,
                  [id](const Source_entry& entry) { return entry.id == id; });
}

void dispatch_wait_sources(std::uint32_t budget_ms) {
    auto& own = wait_sources();
    // A copy, so that a source may add or remove sources while it is served; the polled
    // list is only rewritten by the next wait.
    const auto entries = own.entries;
    for (const Source_entry& entry : entries) {
        const bool still_there = std::ranges::any_of(
            own.entries, [&](const Source_entry& current) { return current.id == entry.id; });
        if (!still_there) {
            continue;
        }
        const std::span<const pollfd> polled =
            entry.count == 0
                ? std::span<const pollfd>()
                : std::span<const pollfd>(own.polled).subspan(entry.first, entry.count);
        entry.source->dispatch(polled, budget_ms);
    }
    for (Source_entry& entry : own.entries) {
        entry.count = 0;
    }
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
