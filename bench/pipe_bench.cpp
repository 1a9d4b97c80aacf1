// Messages per second through the pipe, client to server, in 1 KiB framed messages: queued by
// the owner, written by the write thread, read by the connection thread and delivered on the
// main thread. Against it, the same records (a length, then the payload) over a bare
// SOCK_SEQPACKET socket pair between two threads: the ceiling the pipe works under. The goal is
// at least 0.8 of the bare rate: the pipe writes a message's two records in one call and reads
// records in batches, where the bare pair makes a call per record.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "platform/message_queue.h"
#include "platform/thread.h"
#include "tasks/async_task_mgr.h"

namespace {

constexpr std::size_t message_size = 1024;
constexpr std::int64_t messages_per_round = 10000;
constexpr std::uint32_t wait_forever = 0xFFFFFFFF;
// As the pipe asks of its sockets.
constexpr int socket_buffer_size = 1310720;

void count_messages(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * messages_per_round);
    state.SetBytesProcessed(state.iterations() * messages_per_round *
                            static_cast<std::int64_t>(message_size));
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
    const std::string payload(message_size, 'x');
    const unsigned char length[4] = {message_size & 0xFF, message_size >> 8, 0, 0};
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

// The main loop's part: it sleeps until the pipe's threads post what they read, then runs it.
void pump_until(const Receiver& receiver, std::int64_t messages) {
    while (receiver.messages < messages) {
        const std::int64_t before = receiver.messages;
        omra_zast::common::async_task_mgr().run_main_queue();
        if (receiver.messages == before)
            platform::wait_for_message(platform::infinite_wait);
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
    const std::string payload(message_size, 'x');
    for (auto _ : state) {
        const std::int64_t target = receiver.messages + messages_per_round;
        for (std::int64_t i = 0; i < messages_per_round; ++i) {
            client->send(payload);
        }
        pump_until(receiver, target);
    }
    count_messages(state);
    if (receiver.bytes != static_cast<std::size_t>(receiver.messages) * message_size) {
        state.SkipWithError("a message arrived cut");
    }
    client->stop();
    server->stop();
    omra_zast::common::async_task_mgr().run_main_queue();
}

BENCHMARK(BM_BareSocketPair)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseNamedPipe)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
