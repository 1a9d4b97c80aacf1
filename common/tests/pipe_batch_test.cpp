// The pipe under load: bursts of messages of every size that its batched reads and one-call
// writes must carry whole and in order, a peer too slow to take a whole message at once, and a
// stop while the loop waits for room to write.

#include <gtest/gtest.h>
#include <platform/local_socket.h>

#include <cerrno>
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
#include "pipe_test_support.h"

namespace base {
namespace {

using namespace testing;
using Messages = std::vector<std::string>;

constexpr std::uint32_t wait_forever = BaseNamedPipeImpl::wait_forever;
constexpr std::size_t largest = BaseNamedPipeImpl::max_message_size;
const std::u16string pipe_name = u"BA7C4ED";

// Sizes from one byte to the largest, mixed so that small and large messages meet in a batch.
Messages mixed_messages(std::size_t count, char seed) {
    const std::size_t sizes[] = {1, 1024, largest, 7, 65536, 4, 300, largest - 1, 2};
    Messages messages;
    for (std::size_t i = 0; i < count; ++i) {
        messages.push_back(patterned(sizes[i % std::size(sizes)], static_cast<char>(seed + i)));
    }
    return messages;
}

class PipeBatch : public Pipe_test {
protected:
    std::filesystem::path pipe_file() const { return runtime_dir_ / "brask_base_pipeBA7C4ED"; }

    // A client pipe of ours connected to a bare peer that reads when the test says.
    std::shared_ptr<BaseNamedPipe> client_of_raw_peer() {
        auto listened = platform::Local_listener::listen(pipe_file());
        EXPECT_EQ(listened.error, 0);
        listener_ = std::move(listened.listener);
        auto client = create_named_pipe(pipe_name, false, nullptr, true);
        EXPECT_TRUE(client->start(1000, true));
        auto accepted = listener_.accept(stop_, generous);
        EXPECT_TRUE(accepted.socket.valid());
        peer_ = std::move(accepted.socket);
        return client;
    }

    std::string receive_record() {
        std::vector<std::byte> buffer(largest + 1);
        const platform::Io_result received = peer_.receive(buffer, stop_);
        EXPECT_EQ(received.error, 0);
        return std::string(reinterpret_cast<const char*>(buffer.data()), received.size);
    }

    platform::Local_listener listener_;
    platform::Local_socket peer_;
    const platform::Io_event stop_{platform::Io_event::Mode::manual_reset};
};

TEST_F(PipeBatch, BurstsOfMixedSizesCrossWholeAndInOrderBothWays) {
    const auto server = create_named_pipe(pipe_name, true, nullptr, true);
    const auto client = create_named_pipe(pipe_name, false, nullptr, true);
    Pipe_events server_events(*server);
    Pipe_events client_events(*client);
    ASSERT_TRUE(server->start(wait_forever, false));
    ASSERT_TRUE(client->start(1000, true));
    ASSERT_TRUE(server_events.wait_connected());

    const Messages to_server = mixed_messages(300, 'c');
    const Messages to_client = mixed_messages(300, 's');
    for (std::size_t i = 0; i < to_server.size(); ++i) {
        ASSERT_TRUE(client->send(to_server[i]));
        ASSERT_TRUE(server->send(to_client[i]));
    }
    ASSERT_TRUE(server_events.wait_messages(to_server.size()));
    ASSERT_TRUE(client_events.wait_messages(to_client.size()));
    // Compared whole, so that a failure does not print megabytes.
    EXPECT_TRUE(server_events.messages == to_server);
    EXPECT_TRUE(client_events.messages == to_client);
    EXPECT_TRUE(server_events.disconnected.empty());
}

TEST_F(PipeBatch, EmptyBodiesInABurstAreDroppedAndTheRestArrives) {
    const auto server = create_named_pipe(pipe_name, true, nullptr, true);
    Pipe_events events(*server);
    ASSERT_TRUE(server->start(wait_forever, false));
    auto connected = platform::connect_local_socket(pipe_file());
    ASSERT_EQ(connected.error, 0);
    peer_ = std::move(connected.socket);
    ASSERT_TRUE(events.wait_connected());

    // Written before the pipe reads, so that its receives take many records at a time.
    const Messages messages = mixed_messages(40, 'e');
    std::vector<std::vector<std::byte>> records;
    for (const std::string& message : messages) {
        for (const std::string& body : {std::string(), message}) {
            const Frame_length_record length = encode_frame_length(body.size());
            records.emplace_back(length.begin(), length.end());
            const auto bytes = std::as_bytes(std::span(body));
            records.emplace_back(bytes.begin(), bytes.end());
        }
    }
    const std::vector<std::span<const std::byte>> spans(records.begin(), records.end());
    auto sending = std::async(std::launch::async, [&] { return peer_.send_records(spans, stop_); });
    ASSERT_TRUE(events.wait_messages(messages.size()));
    ASSERT_EQ(sending.wait_for(generous), std::future_status::ready);
    EXPECT_EQ(sending.get().records, records.size());
    EXPECT_TRUE(events.messages == messages);
    EXPECT_TRUE(events.disconnected.empty());
}

TEST_F(PipeBatch, SlowPeerGetsEveryLengthThenItsPayloadInOrder) {
    const auto client = client_of_raw_peer();
    // Larger together than the socket holds: a write often finds room for a length
    // record and not for its payload.
    const Messages messages = mixed_messages(60, 'p');
    for (const std::string& message : messages) {
        ASSERT_TRUE(client->send(message));
    }
    std::this_thread::sleep_for(50ms);
    for (const std::string& message : messages) {
        std::this_thread::sleep_for(1ms);
        const Frame_length_record length = encode_frame_length(message.size());
        ASSERT_EQ(receive_record(),
                  std::string(reinterpret_cast<const char*>(length.data()), length.size()));
        ASSERT_TRUE(receive_record() == message);
    }
}

TEST_F(PipeBatch, StopEndsAWriteThatWaitsForRoom) {
    const auto client = client_of_raw_peer();
    for (const std::string& message : mixed_messages(60, 'w')) {
        ASSERT_TRUE(client->send(message));
    }
    // The peer reads nothing: the loop is waiting for room by now.
    pump_for(50ms);
    client->stop();
    // The peer finds the end after what went out, instead of waiting for more.
    std::vector<std::byte> buffer(largest + 1);
    platform::Io_result received;
    do {
        received = peer_.receive(buffer, stop_);
    } while (received.error == 0);
    EXPECT_EQ(received.error, EPIPE);
}

}  // namespace
}  // namespace base
