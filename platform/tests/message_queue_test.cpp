/*
 * Tests a per-thread message queue: create_message_queue gives the calling thread a queue,
 * post_thread_message delivers to it from any thread, and wait_for_message and peek_message
 * consume it, with an optional hook seeing each message as it is taken. It also covers termination
 * signals turned into WM_QUIT on the installing thread, registered message ids, and wait sources
 * whose descriptors and timers join the wait and are served by dispatch_wait_sources. The tests
 * share one process and several reuse the test thread's queue, so they drain it first.
 */
#include "platform/message_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t generous_ms = 10'000;

// A thread that owns a queue (or not) and sits until the test lets it end.
class Idle_thread {
public:
    // The thread publishes its id only after creating its queue, so a caller of id() knows the
    // queue already exists. It then blocks on release_ until finish, so the id stays live.
    explicit Idle_thread(bool with_queue)
        : thread_([this, with_queue] {
              if (with_queue) {
                  create_message_queue();
              }
              id_.set_value(current_thread_id());
              release_.get_future().wait();
          }) {}
    ~Idle_thread() { finish(); }
    // Blocks until the thread has published its id; the shared future lets id() be called more
    // than once.
    Thread_id id() { return id_future_.get(); }
    // Releases and joins the thread once; later calls, including the destructor's, find it not
    // joinable and do nothing.
    void finish() {
        if (thread_.joinable()) {
            release_.set_value();
            thread_.join();
        }
    }

private:
    std::promise<Thread_id> id_;
    std::shared_future<Thread_id> id_future_ = id_.get_future().share();
    std::promise<void> release_;
    // Declared last, so the promises and the shared future are built before the thread starts
    // using them.
    std::thread thread_;
};

// Takes every message queued right now, in order, without waiting.
std::vector<Message> drain() {
    std::vector<Message> messages;
    Message message;
    while (peek_message(message)) {
        messages.push_back(message);
    }
    return messages;
}

TEST(MessageQueue, PostFromAnotherThreadArrivesInOrderThroughTheHook) {
    create_message_queue();
    const Thread_id self = current_thread_id();
    std::vector<std::uint32_t> hooked;
    // The hook records each message type and rewrites WM_USER + 1 to WM_NULL, so the second
    // message arrives as WM_NULL while `hooked` still shows its original type.
    set_get_message_hook([&](Message& message) {
        hooked.push_back(message.message);
        if (message.message == WM_USER + 1) {
            message.message = WM_NULL;  // handled by the hook
        }
    });

    // Joining the posting thread makes sure all three messages are queued before the zero wait.
    std::thread([self] {
        EXPECT_TRUE(post_thread_message(self, WM_USER, 7, -7));
        EXPECT_TRUE(post_thread_message(self, WM_USER + 1, 8, -8));
        EXPECT_TRUE(post_thread_message(self, WM_USER + 2, 9, -9));
    }).join();

    ASSERT_TRUE(wait_for_message(0));
    const auto messages = drain();
    // Clearing the hook keeps it from writing to `hooked` after this test ends.
    set_get_message_hook({});

    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, WM_USER);
    EXPECT_EQ(messages[0].wparam, 7u);
    EXPECT_EQ(messages[0].lparam, -7);
    EXPECT_EQ(messages[1].message, WM_NULL);
    EXPECT_EQ(messages[2].message, WM_USER + 2);
    EXPECT_EQ(hooked, (std::vector<std::uint32_t>{WM_USER, WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(wait_for_message(0));
}

TEST(MessageQueue, PostFailsForAThreadWithoutAQueue) {
    Idle_thread without_queue(false);
    // A thread that never made a queue cannot receive posts.
    EXPECT_FALSE(post_thread_message(without_queue.id(), WM_USER, 0, 0));

    Idle_thread ended(true);
    const Thread_id ended_id = ended.id();
    // A thread with a queue accepts posts until it ends; after that, posting to its old id fails.
    EXPECT_TRUE(post_thread_message(ended_id, WM_USER, 0, 0));
    ended.finish();
    EXPECT_FALSE(post_thread_message(ended_id, WM_USER, 0, 0));
}

TEST(MessageQueue, WaitWakesOnAPostAndTimesOutWithout) {
    create_message_queue();
    // Messages left by earlier tests on this thread are drained first, so the 30 ms wait must time
    // out.
    drain();
    EXPECT_FALSE(wait_for_message(30));

    const Thread_id self = current_thread_id();
    std::thread poster([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        post_thread_message(self, WM_USER, 1, 0);
    });
    EXPECT_TRUE(wait_for_message(generous_ms));
    poster.join();
    Message message;
    ASSERT_TRUE(peek_message(message));
    EXPECT_EQ(message.message, WM_USER);
}

TEST(MessageQueue, TerminationSignalsBecomeWmQuitOnTheInstallingThread) {
    post_quit_on_termination_signals();
    drain();
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        // A message posted before raise must stay ahead of the WM_QUIT the signal produces. raise
        // runs the handler on this thread before it returns, so the quit is already queued when
        // the queue is drained.
        post_thread_message(current_thread_id(), WM_USER, 0, 0);
        ASSERT_EQ(::raise(signal_number), 0);
        const auto messages = drain();
        ASSERT_EQ(messages.size(), 2u) << signal_number;
        EXPECT_EQ(messages[0].message, WM_USER);  // what was already there comes first
        EXPECT_EQ(messages[1].message, WM_QUIT);
    }
}

TEST(MessageQueue, ASignalFromElsewhereWakesTheWaitingThread) {
    post_quit_on_termination_signals();
    drain();
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(::getpid(), SIGTERM);
    });
    // A SIGTERM sent to the whole process from another thread must still wake this thread's wait
    // and queue WM_QUIT here.
    EXPECT_TRUE(wait_for_message(generous_ms));
    sender.join();
    Message message;
    ASSERT_TRUE(peek_message(message));
    EXPECT_EQ(message.message, WM_QUIT);
}

TEST(MessageQueue, ASignalIsNotTakenByAnotherThread) {
    post_quit_on_termination_signals();
    drain();
    ::raise(SIGTERM);
    // The quit goes only to the installing thread: another thread's peek finds nothing, while this
    // thread then finds WM_QUIT.
    std::thread([] {
        Message message;
        EXPECT_FALSE(peek_message(message));
    }).join();
    Message message;
    ASSERT_TRUE(peek_message(message));
    EXPECT_EQ(message.message, WM_QUIT);
}

TEST(RegisterWindowMessage, StableCaseInsensitiveIdsFromAnyThread) {
    const std::uint32_t id = register_window_message("VELK_Page_Call");
    // Registered ids must fall between 0xC000 and 0xFFFF. Names that differ only in case share one
    // id, and four threads registering the same name at once all get a single id.
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(register_window_message("velk_page_call"), id);
    EXPECT_NE(register_window_message("velk_page_call2"), id);

    std::vector<std::future<std::uint32_t>> results;
    for (int i = 0; i < 4; ++i) {
        results.push_back(
            std::async(std::launch::async, [] { return register_window_message("Shared_Name"); }));
    }
    std::set<std::uint32_t> ids;
    for (auto& result : results) {
        ids.insert(result.get());
    }
    EXPECT_EQ(ids.size(), 1u);
}

}  // namespace
}  // namespace platform

namespace {

// A source whose descriptor is one end of a pipe and whose timer the test sets.
class Pipe_source final : public platform::Wait_source {
public:
    Pipe_source() {
        // Both ends are non-blocking and close-on-exec; a failure throws, so a test never polls an
        // invalid descriptor.
        if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("pipe2");
    }
    ~Pipe_source() override {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    // Writes one byte that is never read, so the read end stays readable from then on.
    void make_readable() { (void)!::write(ends_[1], "x", 1); }

    // Adds the read end to the poll set and returns `timer`, which the timer test expects to bound
    // the wait; nullopt sets no limit.
    std::optional<std::uint32_t> prepare(std::vector<pollfd>& fds) override {
        fds.push_back(pollfd{ends_[0], POLLIN, 0});
        return timer;
    }
    // Logs whether the polled entry showed POLLIN, together with the budget it was given, then
    // runs the optional callback, which the ordering test uses to remove a source during dispatch.
    void dispatch(std::span<const pollfd> polled, std::uint32_t budget_ms) override {
        const bool readable = !polled.empty() && (polled.front().revents & POLLIN) != 0;
        calls.push_back(std::string(readable ? "readable " : "idle ") + std::to_string(budget_ms));
        if (on_dispatch)
            on_dispatch();
    }

    std::optional<std::uint32_t> timer;
    std::vector<std::string> calls;
    std::function<void()> on_dispatch;

private:
    int ends_[2] = {-1, -1};
};

}  // namespace

TEST(WaitSources, ADescriptorEndsTheWaitAndIsServedWithWhatHappened) {
    Pipe_source source;
    const int id = platform::add_wait_source(source);
    source.make_readable();
    const auto start = std::chrono::steady_clock::now();
    // wait_for_message returns false because a descriptor, not a message, ended the wait; the 5 s
    // bound shows that the wait ended early.
    EXPECT_FALSE(platform::wait_for_message(platform::infinite_wait));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    platform::dispatch_wait_sources(120);
    // Served again without a wait in between: nothing new to report.
    platform::dispatch_wait_sources(7);
    platform::remove_wait_source(id);
    EXPECT_EQ(source.calls, (std::vector<std::string>{"readable 120", "idle 7"}));
}

// Even a zero wait polls the descriptors, so the dispatch after it reports readable.
TEST(WaitSources, AWaitWithNoTimeToSpendStillReportsAReadyDescriptor) {
    Pipe_source source;
    const int id = platform::add_wait_source(source);
    source.make_readable();
    EXPECT_FALSE(platform::wait_for_message(0));
    platform::dispatch_wait_sources(5);
    platform::remove_wait_source(id);
    EXPECT_EQ(source.calls, std::vector<std::string>{"readable 5"});
}

TEST(WaitSources, ASourceTimerBoundsTheWait) {
    Pipe_source source;
    source.timer = 20;
    const int id = platform::add_wait_source(source);
    const auto start = std::chrono::steady_clock::now();
    // With no message and no ready descriptor, only the 20 ms source timer can end the unbounded
    // wait within 5 s.
    EXPECT_FALSE(platform::wait_for_message(platform::infinite_wait));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    platform::remove_wait_source(id);
}

TEST(WaitSources, SourcesRunInOrderAndMayRemoveThemselves) {
    Pipe_source first;
    Pipe_source second;
    int first_id = 0;
    first_id = platform::add_wait_source(first);
    // The first source removes itself during its first dispatch, so it is served once. The second
    // source runs after it and is served until it is removed, so the dispatch with budget 5
    // reaches neither.
    first.on_dispatch = [&] { platform::remove_wait_source(first_id); };
    const int second_id = platform::add_wait_source(second);
    platform::dispatch_wait_sources(3);
    platform::dispatch_wait_sources(4);
    platform::remove_wait_source(second_id);
    platform::dispatch_wait_sources(5);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"idle 3"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"idle 3", "idle 4"}));
}

TEST(WaitSources, AWakeFromAnotherThreadEndsAWaitWithoutLimit) {
    platform::create_message_queue();
    const platform::Thread_id self = platform::current_thread_id();
    std::thread waker([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // wake_thread ends the target's unbounded wait without queuing a message, so
        // wait_for_message returns false.
        platform::wake_thread(self);
    });
    EXPECT_FALSE(platform::wait_for_message(platform::infinite_wait));
    waker.join();
}
