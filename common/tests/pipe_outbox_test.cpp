// What the pipe holds for a peer and what it keeps from it: a connection's outbox stays within
// its bound and never reaches the next connection, and a peer that floods is read at most a
// pass's bound at a time.

#include <gtest/gtest.h>
#include <platform/local_socket.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "pipe/base_named_pipe_impl.h"
#include "pipe/message_reader.h"
#include "pipe/outbox.h"
#include "pipe/pipe_error.h"
#include "pipe_test_support.h"
#include "platform/message_queue.h"
#include "tasks/async_task_mgr.h"

namespace base {
namespace {

using namespace testing;
using Messages = std::vector<std::string>;

const std::u16string pipe_name = u"0B0C5";
// A ticket reply's size.
constexpr std::size_t reply_size = 516;

struct Bound_case {
    const char* name;
    std::size_t message_size;
    std::size_t fits;  // messages the outbox takes before it refuses one
};

class OutboxBound : public ::testing::TestWithParam<Bound_case> {};

INSTANTIATE_TEST_SUITE_P(
    BySizes,
    OutboxBound,
    ::testing::Values(Bound_case{"SmallMessagesByCount", 16, Outbox::max_messages},
                      Bound_case{"LargestMessagesByBytes", BaseNamedPipeImpl::max_message_size,
                                 Outbox::max_bytes / BaseNamedPipeImpl::max_message_size}),
    [](const auto& info) { return info.param.name; });

TEST_P(OutboxBound, RefusesTheMessageBeyondItsBoundAndTakesAgainOnceDrained) {
    Outbox outbox;
    for (std::size_t i = 0; i < GetParam().fits; ++i) {
        ASSERT_TRUE(outbox.push(std::string(GetParam().message_size, 'm'), false)) << i;
    }
    EXPECT_FALSE(outbox.push(std::string(GetParam().message_size, 'x'), false));
    EXPECT_FALSE(outbox.push(std::string(1, 'u'), true));
    EXPECT_EQ(outbox.size(), GetParam().fits);
    EXPECT_EQ(outbox.take_front(8).size(), 8u);
    EXPECT_TRUE(outbox.push(std::string(GetParam().message_size, 'y'), false));
}

TEST(Outbox, UrgentMessagesGoInFront) {
    Outbox outbox;
    ASSERT_TRUE(outbox.push("first", false));
    ASSERT_TRUE(outbox.push("second", false));
    ASSERT_TRUE(outbox.push("urgent", true));
    EXPECT_EQ(outbox.take_front(8), (Messages{"urgent", "first", "second"}));
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(outbox.bytes(), 0u);
}

// Our framed server, as the game pipe is, against bare clients.
class PipeOutbox : public Pipe_test {
protected:
    std::filesystem::path pipe_file() const { return runtime_dir_ / "brask_base_pipe0B0C5"; }

    void start_server() { ASSERT_TRUE(server_->start(BaseNamedPipeImpl::wait_forever, false)); }

    platform::Local_socket connect_peer() {
        auto connected = platform::connect_local_socket(pipe_file());
        EXPECT_EQ(connected.error, 0);
        return std::move(connected.socket);
    }

    void send_to_server(const platform::Local_socket& peer, const std::string& message) {
        const Frame_length_record length = encode_frame_length(message.size());
        ASSERT_EQ(peer.send(length, stop_).error, 0);
        ASSERT_EQ(peer.send(std::as_bytes(std::span(message)), stop_).error, 0);
    }

    // The next framed message; empty when the connection ended instead.
    std::string receive_from_server(const platform::Local_socket& peer) {
        std::vector<std::byte> buffer(BaseNamedPipeImpl::max_message_size);
        const platform::Io_result length = peer.receive(buffer, stop_);
        if (length.error != 0) {
            return {};
        }
        const platform::Io_result payload = peer.receive(buffer, stop_);
        return std::string(reinterpret_cast<const char*>(buffer.data()), payload.size);
    }

    const platform::Io_event stop_{platform::Io_event::Mode::manual_reset};
    std::shared_ptr<BaseNamedPipe> server_ = create_named_pipe(pipe_name, true, nullptr, true);
    Pipe_events events_{*server_};
};

TEST_F(PipeOutbox, APeerThatDoesNotReadIsDisconnectedOnceItsOutboxIsFull) {
    start_server();
    const platform::Local_socket peer = connect_peer();
    ASSERT_TRUE(events_.wait_connected());
    // More than the outbox and the socket together hold: the peer reads none of it.
    constexpr std::size_t outbox_replies = Outbox::max_bytes / reply_size;
    constexpr std::size_t attempts = outbox_replies * 2;
    std::size_t accepted = 0;
    while (accepted < attempts && server_->send(std::string(reply_size, 'r'))) {
        ++accepted;
    }
    EXPECT_LT(accepted, attempts);
    EXPECT_GE(accepted, outbox_replies);
    ASSERT_TRUE(events_.wait_disconnected());
    EXPECT_EQ(events_.disconnected, std::vector<std::int32_t>{pipe_error::outbox_full});

    // The server goes on to the next client, which gets only what is sent to it.
    const platform::Local_socket next = connect_peer();
    ASSERT_TRUE(events_.wait_connected(2));
    ASSERT_TRUE(server_->send("for the next"));
    EXPECT_EQ(receive_from_server(next), "for the next");
}

TEST_F(PipeOutbox, WhatAConnectionLeftUnwrittenIsNotWrittenOnTheNext) {
    start_server();
    {
        const platform::Local_socket first = connect_peer();
        ASSERT_TRUE(events_.wait_connected());
        // More than the socket holds, so most of it is still queued when the peer leaves.
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(server_->send(patterned(65536, static_cast<char>(i))));
        }
    }
    ASSERT_TRUE(events_.wait_disconnected());
    const platform::Local_socket second = connect_peer();
    ASSERT_TRUE(events_.wait_connected(2));
    ASSERT_TRUE(server_->send("for the second"));
    EXPECT_EQ(receive_from_server(second), "for the second");
}

// The owner answers each request as it is delivered, as the pipes' owners do.
class Answering_owner {
public:
    explicit Answering_owner(BaseNamedPipe& pipe) {
        pipe.data_signal().connect(this, &Answering_owner::on_data);
    }

private:
    void on_data(std::shared_ptr<BaseNamedPipe> pipe, const std::string& request) {
        pipe->send("answer to " + request);
    }
};

// The owner answers a request of a peer that has gone, and been followed by another, before the
// pipe read anything of either: the answer is dropped, not written to the newcomer.
TEST_F(PipeOutbox, AnAnswerToAPeerThatHasGoneIsNotWrittenToTheNext) {
    const Answering_owner owner(*server_);
    start_server();
    {
        const platform::Local_socket first = connect_peer();
        send_to_server(first, "ask");
        first.shut_down();
    }
    const platform::Local_socket second = connect_peer();
    ASSERT_TRUE(events_.wait_connected(2));
    EXPECT_EQ(events_.messages, Messages{"ask"});
    EXPECT_EQ(events_.disconnected, std::vector<std::int32_t>{pipe_error::broken_pipe});
    ASSERT_TRUE(server_->send("for the second"));
    EXPECT_EQ(receive_from_server(second), "for the second");
}

TEST_F(PipeOutbox, BeforeAConnectionAMessageBeyondTheBoundIsDropped) {
    const auto client = create_named_pipe(pipe_name, false, nullptr, true);
    for (std::size_t i = 0; i < Outbox::max_messages; ++i) {
        ASSERT_TRUE(client->send("m")) << i;
    }
    EXPECT_FALSE(client->send("one too many"));
}

// The peer writes far more than a pass's bound as fast as it can: a pass of the loop hands the
// owner the bound and no more, the peer waits on its writes meanwhile, and everything arrives in
// order as the passes go on.
TEST_F(PipeOutbox, APeerThatFloodsIsReadAPassesBoundAtATime) {
    start_server();
    const platform::Local_socket peer = connect_peer();
    ASSERT_TRUE(events_.wait_connected());
    constexpr int flood = 3000;
    auto flooding = std::async(std::launch::async, [&] {
        for (int i = 0; i < flood; ++i) {
            send_to_server(peer, std::to_string(i));
        }
    });
    // Time for the socket to fill, and for the new connection to be served.
    std::this_thread::sleep_for(300ms);
    platform::dispatch_wait_sources(500);
    EXPECT_EQ(events_.messages.size(), BaseNamedPipeImpl::max_messages_per_pass);

    ASSERT_TRUE(events_.wait_messages(flood));
    ASSERT_EQ(flooding.wait_for(generous), std::future_status::ready);
    for (int i = 0; i < flood; ++i) {
        ASSERT_EQ(events_.messages[i], std::to_string(i));
    }
}

// The peer reads, but more slowly than the owner writes: what the socket and the outbox cannot
// hold closes the connection, and the peer has had everything before that, in order.
TEST_F(PipeOutbox, APeerThatDoesNotKeepUpIsDisconnectedAfterWhatItRead) {
    start_server();
    const platform::Local_socket peer = connect_peer();
    ASSERT_TRUE(events_.wait_connected());
    pump_for(200ms);  // the connection is served from now on
    auto reading = std::async(std::launch::async, [&] {
        std::vector<std::string> read;
        for (std::string message = receive_from_server(peer); !message.empty();
             message = receive_from_server(peer)) {
            read.push_back(message.substr(0, message.find(' ')));
            std::this_thread::sleep_for(100us);
        }
        return read;
    });
    std::size_t accepted = 0;
    while (server_->send(std::to_string(accepted) + std::string(reply_size, ' '))) {
        ++accepted;
    }
    ASSERT_TRUE(events_.wait_disconnected());
    EXPECT_EQ(events_.disconnected, std::vector<std::int32_t>{pipe_error::outbox_full});
    ASSERT_EQ(reading.wait_for(generous), std::future_status::ready);
    const std::vector<std::string> read = reading.get();
    EXPECT_LT(read.size(), accepted);
    for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i], std::to_string(i));
    }
}

}  // namespace
}  // namespace base
