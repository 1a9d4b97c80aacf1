// Messages per second through the pipe, client to server, in framed messages of 64 bytes, 1 KiB
// and 64 KiB: sent by the owner, written and read by the main thread's loop and delivered there.
// Against it, the same records (a length, then the payload) over a bare SOCK_SEQPACKET socket
// pair between two threads: the ceiling the pipe works under. The goal is at least the bare rate
// at 1 KiB: the pipe writes and reads records in batches, where the bare pair makes a call per
// record.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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

class Receiver {
public:
    void on_data(std::shared_ptr<base::BaseNamedPipe>, const std::string& message) {
        ++messages;
        bytes += message.size();
    }

    std::int64_t messages = 0;
    std::size_t bytes = 0;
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

// The main loop's part: it serves the pipes' sockets, and sleeps until one has something.
void pump_until(const Receiver& receiver, std::int64_t messages) {
    while (receiver.messages < messages) {
        platform::wait_for_message(platform::infinite_wait);
        platform::dispatch_wait_sources(500);
        omra_zast::common::async_task_mgr().run_main_queue();
    }
}

void BM_BaseNamedPipe(benchmark::State& state) {
    const Runtime_dir runtime_dir;
    platform::create_message_queue();
    omra_zast::common::async_task_mgr().set_main_thread(platform::current_thread_id());
    const auto server = base::create_named_pipe(u"bench", true, nullptr, true);
    const auto client = base::create_named_pipe(u"bench", false, nullptr, true);
    Receiver receiver;
    server->data_signal().connect(&receiver, &Receiver::on_data);
    if (!server->start(wait_forever, false) || !client->start(1000, true)) {
        state.SkipWithError("the pipe did not connect");
        return;
    }
    const std::size_t message_size = message_size_of(state);
    const std::string payload(message_size, 'x');
    // The owner sends no more at once than the connection's outbox holds.
    const std::int64_t most_at_once = std::min<std::int64_t>(
        messages_per_round,
        static_cast<std::int64_t>(base::Outbox::max_bytes / message_size * 3 / 4));
    for (auto _ : state) {
        const std::int64_t received_before = receiver.messages;
        for (std::int64_t sent = 0; sent < messages_per_round;) {
            const std::int64_t now = std::min(most_at_once, messages_per_round - sent);
            for (std::int64_t i = 0; i < now; ++i) {
                client->send(payload);
            }
            sent += now;
            pump_until(receiver, received_before + sent);
        }
    }
    count_messages(state);
    if (receiver.bytes != static_cast<std::size_t>(receiver.messages) * message_size) {
        state.SkipWithError("a message arrived cut");
    }
    client->stop();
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
