// Messages per second through the pipe, client to server, in framed messages of 64 bytes, 1 KiB
// and 64 KiB: sent and written by the client's own thread and loop (the game's end), read by the
// main thread's loop and delivered there (the helper's). Against it, the same records (a length,
// then the payload) over a bare SOCK_SEQPACKET socket pair between two threads: the ceiling the
// pipe works under. The goal is at least the bare rate at 1 KiB: the pipe writes and reads
// records in batches, where the bare pair makes a call per record.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "pipe/outbox.h"
#include "platform/message_queue.h"
#include "platform/thread.h"
#include "tasks/async_task_mgr.h"

namespace {

constexpr std::int64_t messages_per_round = 10000;
constexpr std::uint32_t wait_forever = 0xFFFFFFFF;
// As the pipe asks of its sockets.
constexpr int socket_buffer_size = 1310720;

std::size_t message_size_of(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

void count_messages(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * messages_per_round);
    state.SetBytesProcessed(state.iterations() * messages_per_round * state.range(0));
}

void BM_BareSocketPair(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    for (const int fd : fds) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socket_buffer_size, sizeof socket_buffer_size);
    }
    const std::size_t message_size = message_size_of(state);
    const std::string payload(message_size, 'x');
    const unsigned char length[4] = {static_cast<unsigned char>(message_size & 0xFF),
                                     static_cast<unsigned char>((message_size >> 8) & 0xFF),
                                     static_cast<unsigned char>(message_size >> 16), 0};
    std::vector<char> buffer(131072);
    for (auto _ : state) {
        std::thread writer([&] {
            for (std::int64_t i = 0; i < messages_per_round; ++i) {
                ::send(fds[0], length, sizeof length, MSG_NOSIGNAL);
                ::send(fds[0], payload.data(), payload.size(), MSG_NOSIGNAL);
            }
        });
        for (std::int64_t i = 0; i < messages_per_round; ++i) {
            ::recv(fds[1], buffer.data(), sizeof length, 0);
            benchmark::DoNotOptimize(::recv(fds[1], buffer.data(), buffer.size(), 0));
        }
        writer.join();
    }
    count_messages(state);
    ::close(fds[0]);
    ::close(fds[1]);
}

// Counts on the main thread. The sender reads the count to stay within the outbox's bound, and
// is woken to look again each time the receiver has caught up by a part's worth.
class Receiver {
public:
    void on_data(std::shared_ptr<base::BaseNamedPipe>, const std::string& message) {
        const std::int64_t count = messages.load(std::memory_order_relaxed) + 1;
        messages.store(count, std::memory_order_release);
        bytes += message.size();
        if (count % wake_sender_every == 0) {
            platform::wake_thread(sender_thread);
        }
    }

    std::atomic<std::int64_t> messages{0};
    std::size_t bytes = 0;
    std::int64_t wake_sender_every = 1;
    platform::Thread_id sender_thread = 0;
};

// A runtime directory of the benchmark's own, so no pipe of a running helper is disturbed.
class Runtime_dir {
public:
    Runtime_dir() {
        std::string pattern = std::filesystem::temp_directory_path() / "velk-bench-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
        ::setenv("VELK_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~Runtime_dir() {
        ::unsetenv("VELK_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path path_;
};

// One pass of a thread's loop: it sleeps until its queue, one of its pipes or a wake-up has
// something, then serves its pipes.
void run_loop_pass() {
    platform::wait_for_message(platform::infinite_wait);
    platform::dispatch_wait_sources(500);
}

// The game's end of the pipe, on a thread of its own with its own loop, as in real use: a
// WM_USER message asks it for `wparam` more messages, WM_QUIT ends it. It keeps at most
// `most_unread` messages ahead of the receiver, so the connection's outbox never fills.
class Sender {
public:
    Sender(const Receiver& receiver, std::string payload, std::int64_t most_unread)
        : receiver_(receiver), payload_(std::move(payload)), most_unread_(most_unread) {
        thread_ = std::thread([this] { run(); });
        id_ = started_.get_future().get();
    }
    ~Sender() {
        platform::post_thread_message(id_, platform::WM_QUIT, 0, 0);
        thread_.join();
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    platform::Thread_id id() const { return id_; }
    // Waits for the pipe's start, which connects.
    bool connected() { return connected_.get_future().get(); }
    void send(std::int64_t messages) const {
        platform::post_thread_message(id_, platform::WM_USER, static_cast<std::uintptr_t>(messages),
                                      0);
    }
    bool failed() const { return failed_.load(); }

private:
    void run() {
        platform::create_message_queue();
        const auto client = base::create_named_pipe(u"bench", false, nullptr, true);
        started_.set_value(platform::current_thread_id());
        connected_.set_value(client->start(1000, true));
        for (;;) {
            platform::Message message;
            while (platform::peek_message(message)) {
                if (message.message == platform::WM_QUIT) {
                    client->stop();
                    return;
                }
                target_ += static_cast<std::int64_t>(message.wparam);
            }
            send_within_bound(*client);
            run_loop_pass();
        }
    }

    // The receiver's count is read only when the last one read would stop the sender: reading
    // it per message would move its cache line between the two threads each time.
    void send_within_bound(base::BaseNamedPipe& client) {
        while (sent_ < target_) {
            if (sent_ - received_seen_ >= most_unread_) {
                received_seen_ = receiver_.messages.load(std::memory_order_acquire);
                if (sent_ - received_seen_ >= most_unread_) {
                    return;
                }
            }
            if (!client.send(payload_.data(), payload_.size())) {
                failed_ = true;
            }
            ++sent_;
        }
    }

    const Receiver& receiver_;
    const std::string payload_;
    const std::int64_t most_unread_;
    std::int64_t target_ = 0;
    std::int64_t sent_ = 0;
    std::int64_t received_seen_ = 0;
    std::atomic<bool> failed_{false};
    std::promise<platform::Thread_id> started_;
    std::promise<bool> connected_;
    platform::Thread_id id_ = 0;
    std::thread thread_;
};

// The helper's part: the main loop serves the server pipe's socket and delivers its messages.
void pump_until(const Receiver& receiver, std::int64_t messages) {
    while (receiver.messages.load(std::memory_order_relaxed) < messages) {
        run_loop_pass();
        omra_zast::common::async_task_mgr().run_main_queue();
    }
}

void BM_BaseNamedPipe(benchmark::State& state) {
    const Runtime_dir runtime_dir;
    platform::create_message_queue();
    omra_zast::common::async_task_mgr().set_main_thread(platform::current_thread_id());
    const auto server = base::create_named_pipe(u"bench", true, nullptr, true);
    Receiver receiver;
    server->data_signal().connect(&receiver, &Receiver::on_data);
    if (!server->start(wait_forever, false)) {
        state.SkipWithError("the pipe was not created");
        return;
    }
    const std::size_t message_size = message_size_of(state);
    // No more unread at once than three quarters of what the connection's outbox holds.
    const std::int64_t most_unread = std::min<std::int64_t>(
        messages_per_round,
        static_cast<std::int64_t>(base::Outbox::max_bytes / message_size * 3 / 4));
    receiver.wake_sender_every = std::max<std::int64_t>(1, most_unread / 2);
    Sender sender(receiver, std::string(message_size, 'x'), most_unread);
    receiver.sender_thread = sender.id();
    if (!sender.connected()) {
        state.SkipWithError("the pipe did not connect");
        return;
    }
    // The server gives a new client a moment before it reads: that wait is not the transport's
    // rate, so it passes before the clock runs.
    sender.send(1);
    pump_until(receiver, 1);
    for (auto _ : state) {
        const std::int64_t received_before = receiver.messages.load();
        sender.send(messages_per_round);
        pump_until(receiver, received_before + messages_per_round);
    }
    count_messages(state);
    if (sender.failed() ||
        receiver.bytes != static_cast<std::size_t>(receiver.messages.load()) * message_size) {
        state.SkipWithError("a message was refused or arrived cut");
    }
    server->stop();
    omra_zast::common::async_task_mgr().run_main_queue();
}

// 1 KiB first: the figure the goal is set for.
BENCHMARK(BM_BareSocketPair)
    ->Arg(1024)
    ->Arg(64)
    ->Arg(65536)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseNamedPipe)
    ->Arg(1024)
    ->Arg(64)
    ->Arg(65536)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
