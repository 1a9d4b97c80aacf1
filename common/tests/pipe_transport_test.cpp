// The pipe between two of its own endpoints: round trips, the queue, the lifecycle, time-outs
// and the server's socket file.

#include <gtest/gtest.h>
#include <platform/local_socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "pipe/base_named_pipe_impl.h"
#include "pipe_test_support.h"

namespace base {
namespace {

using namespace testing;
using Messages = std::vector<std::string>;

constexpr std::uint32_t wait_forever = BaseNamedPipeImpl::wait_forever;
// Every pipe in these tests uses this name, so a server and a client made in one test always meet.
// Each test's own runtime directory keeps the file apart from other tests.
const std::u16string pipe_name = u"B54F0C1E2D3A";

std::shared_ptr<BaseNamedPipe> make_pipe(bool is_server, bool framed) {
    return create_named_pipe(pipe_name, is_server, nullptr, framed);
}

using PipeEndpoint = Pipe_test;

// Runs each test framed and unframed, with a server and a client made up front. The members must
// keep this order, as each Pipe_events binds to a pipe declared above it.
class PipeBetweenEndpoints : public Pipe_test, public ::testing::WithParamInterface<bool> {
protected:
    // GetParam is already set when the fixture is built, which lets the member initializers below
    // call it.
    bool framed() const { return GetParam(); }

    // The server starts without waiting. With true, the client's start returns only once it has
    // connected or its 1000 ms have passed, as the time-out test shows by timing it. Both
    // connected codes come through the main-thread queue, hence the waits.
    void connect_both() {
        ASSERT_TRUE(server_->start(wait_forever, false));
        ASSERT_TRUE(client_->start(1000, true));
        ASSERT_TRUE(server_events_.wait_connected());
        ASSERT_TRUE(client_events_.wait_connected());
        EXPECT_EQ(server_events_.connected, std::vector<std::int32_t>{0});
        EXPECT_EQ(client_events_.connected, std::vector<std::int32_t>{0});
    }

    std::shared_ptr<BaseNamedPipe> server_ = make_pipe(true, framed());
    std::shared_ptr<BaseNamedPipe> client_ = make_pipe(false, framed());
    Pipe_events server_events_{*server_};
    Pipe_events client_events_{*client_};
};

INSTANTIATE_TEST_SUITE_P(FramedAndUnframed,
                         PipeBetweenEndpoints,
                         ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Framed" : "Unframed"; });

TEST_P(PipeBetweenEndpoints, RoundTripsBothWaysAtTheSmallestAndLargestSizes) {
    connect_both();
    // 1 and 131072 bytes are the bounds send accepts (131073 is refused), and each size goes both
    // ways through both send overloads.
    const Messages messages = {patterned(1, 'a'), patterned(131072, 'b'), patterned(1, 'c')};
    for (const std::string& message : messages) {
        EXPECT_TRUE(client_->send(message));
        EXPECT_TRUE(server_->send(message.data(), message.size()));
    }
    ASSERT_TRUE(server_events_.wait_messages(messages.size()));
    ASSERT_TRUE(client_events_.wait_messages(messages.size()));
    // Compared whole, so that a failure does not print 128 KiB.
    EXPECT_TRUE(server_events_.messages == messages);
    EXPECT_TRUE(client_events_.messages == messages);
    EXPECT_TRUE(server_->is_connected());
    EXPECT_TRUE(client_->is_connected());
}

TEST_P(PipeBetweenEndpoints, MessagesQueuedBeforeTheConnectionGoOutUrgentFirst) {
    client_->send("first");
    client_->send("second");
    // Sent before either end starts, so all three are queued; the urgent one overtakes the two
    // queued before it.
    client_->send(std::string("urgent"), true);
    connect_both();
    ASSERT_TRUE(server_events_.wait_messages(3));
    EXPECT_EQ(server_events_.messages, (Messages{"urgent", "first", "second"}));
}

TEST_P(PipeBetweenEndpoints, ServerServesTheNextClientAfterOneLeaves) {
    connect_both();
    client_->send("one");
    ASSERT_TRUE(server_events_.wait_messages(1));
    // Dropping the only reference closes the client. The server must report code 109 and keep
    // listening for the next client.
    client_.reset();
    ASSERT_TRUE(server_events_.wait_disconnected());
    EXPECT_EQ(server_events_.disconnected, std::vector<std::int32_t>{109});

    // A new client under the same name; the server's connected list grows to {0, 0}, and its
    // messages keep the first client's as well.
    const auto next_client = make_pipe(false, framed());
    Pipe_events next_events(*next_client);
    ASSERT_TRUE(next_client->start(1000, true));
    next_client->send("two");
    server_->send("back");
    ASSERT_TRUE(server_events_.wait_messages(2));
    ASSERT_TRUE(next_events.wait_messages(1));
    EXPECT_EQ(server_events_.connected, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(server_events_.messages, (Messages{"one", "two"}));
    EXPECT_EQ(next_events.messages, Messages{"back"});
}

TEST_P(PipeBetweenEndpoints, ClientThatLosesItsServerReportsItOnceAndStays) {
    connect_both();
    // The client reports the loss only once and then stays down: a client connects once, so a
    // second start is refused.
    server_->stop();
    ASSERT_TRUE(client_events_.wait_disconnected());
    EXPECT_EQ(client_events_.disconnected, std::vector<std::int32_t>{109});
    EXPECT_FALSE(client_->is_connected());
    EXPECT_FALSE(client_->start(1000, false)) << "a client connects once";
}

TEST_P(PipeBetweenEndpoints, StartsOnceAndStopsOnce) {
    connect_both();
    EXPECT_FALSE(client_->start(1000, false));
    EXPECT_FALSE(server_->start(wait_forever, false));
    server_->stop();
    // A second stop has no effect, and a stopped client cannot be started again.
    server_->stop();
    client_->stop();
    EXPECT_FALSE(client_->start(1000, false));
}

// The pipe is never started, so valid sends are only queued. The empty string and 131073 bytes are
// refused, as are a null pointer with a size and a real pointer with size 0.
TEST_F(PipeEndpoint, SendTakesOneToMaximumBytes) {
    const auto pipe = make_pipe(false, true);
    const std::string largest(131072, 'x');
    EXPECT_TRUE(pipe->send("x"));
    EXPECT_TRUE(pipe->send(largest));
    EXPECT_TRUE(pipe->send(largest.data(), largest.size()));
    EXPECT_FALSE(pipe->send(std::string()));
    EXPECT_FALSE(pipe->send(std::string(131073, 'x')));
    EXPECT_FALSE(pipe->send(nullptr, 4));
    EXPECT_FALSE(pipe->send(largest.data(), 0));
    EXPECT_FALSE(pipe->send(std::string(131073, 'x').data(), 131073));
}

// Creation accepts the empty name; the problem only shows as a failed start.
TEST_F(PipeEndpoint, EmptyNameMakesAPipeThatDoesNotStart) {
    const auto pipe = create_named_pipe(u"", true, nullptr, true);
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(pipe->start(0, false));
}

TEST_F(PipeEndpoint, StoppedPipeDoesNotStart) {
    const auto pipe = make_pipe(true, true);
    pipe->stop();
    EXPECT_FALSE(pipe->start(wait_forever, false));
}

// With no server, start(1000, true) blocks for the whole time-out, checked as at least 900 ms and
// under 5 s; connected then reports 1460.
TEST_F(PipeEndpoint, ClientWithoutServerTimesOutAfterAboutASecond) {
    const auto client = make_pipe(false, true);
    Pipe_events events(*client);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->start(1000, true));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
    ASSERT_TRUE(events.wait_connected());
    EXPECT_EQ(events.connected, std::vector<std::int32_t>{1460});
    EXPECT_FALSE(client->is_connected());
}

TEST_F(PipeEndpoint, ServerWithoutClientTimesOut) {
    const auto server = make_pipe(true, true);
    Pipe_events events(*server);
    // The server's start succeeds at once; only after 100 ms with no client does connected report
    // 1460, the same code as the client's time-out.
    ASSERT_TRUE(server->start(100, false));
    ASSERT_TRUE(events.wait_connected());
    EXPECT_EQ(events.connected, std::vector<std::int32_t>{1460});
}

TEST_F(PipeEndpoint, EventsOfAPipeThatIsGoneAreDropped) {
    auto server = make_pipe(true, true);
    const auto client = make_pipe(false, true);
    Pipe_events server_events(*server);
    ASSERT_TRUE(server->start(wait_forever, false));
    ASSERT_TRUE(client->start(1000, true));
    client->send("late");
    // Connected and the message are posted to the main thread by now, but not delivered.
    std::this_thread::sleep_for(300ms);
    server.reset();
    pump_for(100ms);
    EXPECT_TRUE(server_events.connected.empty());
    EXPECT_TRUE(server_events.messages.empty());
}

TEST_F(PipeEndpoint, ServerFileIsNamedAfterThePipeAndGoesAtStop) {
    const auto server = make_pipe(true, true);
    // The file name is the fixed prefix plus the pipe name, in the directory Pipe_test sets in
    // VELK_RUNTIME_DIR.
    const std::filesystem::path file = runtime_dir_ / "brask_base_pipeB54F0C1E2D3A";
    ASSERT_TRUE(server->start(wait_forever, false));
    EXPECT_TRUE(std::filesystem::is_socket(file));
    server->stop();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PipeEndpoint, SecondServerFailsAndTheLiveOneKeepsServing) {
    const auto live = make_pipe(true, true);
    Pipe_events live_events(*live);
    ASSERT_TRUE(live->start(wait_forever, false));
    // The second server is a temporary that fails because the file is in use. Its failure must not
    // remove the live server's file, so the client still reaches the live server, which sees
    // exactly one connection.
    EXPECT_FALSE(make_pipe(true, true)->start(wait_forever, false));

    const auto client = make_pipe(false, true);
    ASSERT_TRUE(client->start(1000, true));
    client->send("still here");
    ASSERT_TRUE(live_events.wait_messages(1));
    EXPECT_EQ(live_events.messages, Messages{"still here"});
    EXPECT_EQ(live_events.connected, std::vector<std::int32_t>{0}) << "one client, no other";
    EXPECT_TRUE(live_events.disconnected.empty());
}

TEST_F(PipeEndpoint, StaleFileOfADeadServerIsReplaced) {
    const std::filesystem::path file = runtime_dir_ / "brask_base_pipeB54F0C1E2D3A";
    // The child binds the file and leaves through _exit, so no destructor of the copied process
    // runs, and the socket file stays with no listener behind it.
    const pid_t dead_server = ::fork();
    if (dead_server == 0) {
        // Ends without cleaning up, as a server that crashed.
        const auto listened = platform::Local_listener::listen(file);
        ::_exit(listened.error == 0 ? 0 : 1);
    }
    int status = 0;
    // Exit status 0 proves the child's listen succeeded, so the file is a stale socket and not
    // simply missing.
    ASSERT_EQ(::waitpid(dead_server, &status, 0), dead_server);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::is_socket(file));

    const auto server = make_pipe(true, true);
    Pipe_events events(*server);
    // The new server must replace the stale file instead of failing as it does against a live one,
    // and a client then connects with code 0.
    ASSERT_TRUE(server->start(wait_forever, false));
    const auto client = make_pipe(false, true);
    EXPECT_TRUE(client->start(1000, true));
    ASSERT_TRUE(events.wait_connected());
    EXPECT_EQ(events.connected, std::vector<std::int32_t>{0});
}

}  // namespace
}  // namespace base
