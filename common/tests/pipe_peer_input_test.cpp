// The pipe against a peer written with the bare socket calls, which can send what no endpoint of
// ours would: the records on the wire, and bad input that must neither crash nor block the pipe.

#include <gtest/gtest.h>
#include <platform/local_socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "pipe/base_named_pipe_impl.h"
#include "pipe_test_support.h"

namespace base {
namespace {

using namespace testing;
using Records = std::vector<std::string>;

const std::u16string pipe_name = u"C0FFEE";

// A 4-byte little-endian length record.
std::string length_record(std::uint32_t length) {
    std::string record(4, '\0');
    for (int i = 0; i < 4; ++i) {
        record[i] = static_cast<char>(length >> (8 * i));
    }
    return record;
}

class PipeAgainstRawPeer : public Pipe_test {
protected:
    std::filesystem::path pipe_file() const { return runtime_dir_ / "brask_base_pipeC0FFEE"; }

    // Our server, and a bare client connected to it.
    void start_server(bool framed) {
        pipe_ = create_named_pipe(pipe_name, true, nullptr, framed);
        events_.emplace(*pipe_);
        ASSERT_TRUE(pipe_->start(BaseNamedPipeImpl::wait_forever, false));
        connect_peer();
        ASSERT_TRUE(events_->wait_connected());
    }

    void connect_peer() {
        auto connected = platform::connect_local_socket(pipe_file());
        ASSERT_EQ(connected.error, 0);
        peer_ = std::move(connected.socket);
    }

    void send_records(const Records& records) {
        for (const std::string& record : records) {
            ASSERT_EQ(peer_.send(std::as_bytes(std::span(record)), stop_).error, 0);
        }
    }

    std::string receive_record() {
        std::vector<std::byte> buffer(BaseNamedPipeImpl::max_message_size);
        const platform::Io_result received = peer_.receive(buffer, stop_);
        EXPECT_EQ(received.error, 0);
        return std::string(reinterpret_cast<const char*>(buffer.data()), received.size);
    }

    std::shared_ptr<BaseNamedPipe> pipe_;
    std::optional<Pipe_events> events_;
    platform::Local_socket peer_;
    const platform::Io_event stop_{platform::Io_event::Mode::manual_reset};
};

struct Peer_input {
    const char* name;
    bool framed;
    Records records;
    std::optional<std::int32_t> end;  // the disconnected reason, or nothing: the pipe stays
    Records delivered;
};

const Peer_input peer_inputs[] = {
    {"LargestLengthIsTaken",
     true,
     {length_record(131072), patterned(131072)},
     std::nullopt,
     {patterned(131072)}},
    {"LengthOverTheLimit", true, {length_record(131073)}, 1364, {}},
    {"ZeroLengthIsDropped", true, {length_record(0), "", length_record(3), "abc"}, {}, {"abc"}},
    {"PayloadLongerThanAnnounced", true, {length_record(3), "abcdef"}, 234, {}},
    {"PayloadShorterThanAnnouncedIsTaken", true, {length_record(5), "abc"}, {}, {"abc"}},
    {"LengthRecordTooShort", true, {"ab"}, 1364, {}},
    {"LengthRecordTooLong", true, {"abcdefgh"}, 234, {}},
    {"LargestRecordIsTaken", false, {patterned(131072)}, std::nullopt, {patterned(131072)}},
    {"RecordOverTheLimit", false, {patterned(131073)}, 234, {}},
    {"EmptyRecordIsDropped", false, {"", "abc"}, std::nullopt, {"abc"}},
};

class PipeBadInput : public PipeAgainstRawPeer, public ::testing::WithParamInterface<Peer_input> {};

INSTANTIATE_TEST_SUITE_P(Cases,
                         PipeBadInput,
                         ::testing::ValuesIn(peer_inputs),
                         [](const auto& info) { return info.param.name; });

TEST_P(PipeBadInput, EndsTheConnectionOrDropsTheMessageAsTheInputDeserves) {
    const Peer_input& input = GetParam();
    start_server(input.framed);
    send_records(input.records);
    if (input.end) {
        ASSERT_TRUE(events_->wait_disconnected());
        EXPECT_EQ(events_->disconnected, std::vector<std::int32_t>{*input.end});
        EXPECT_TRUE(events_->messages.empty());
        // The server goes on to the next client.
        connect_peer();
        ASSERT_TRUE(events_->wait_connected(2));
        EXPECT_EQ(events_->connected.back(), 0);
        return;
    }
    // A message after the input shows that the connection stayed.
    send_records(input.framed ? Records{length_record(4), "next"} : Records{"next"});
    Records expected = input.delivered;
    expected.push_back("next");
    ASSERT_TRUE(events_->wait_messages(expected.size()));
    EXPECT_TRUE(events_->messages == expected);
    EXPECT_TRUE(events_->disconnected.empty());
}

TEST_F(PipeAgainstRawPeer, FramedMessageIsALengthRecordThenThePayload) {
    for (const bool framed : {true, false}) {
        auto listened = platform::Local_listener::listen(pipe_file());
        ASSERT_EQ(listened.error, 0);
        const auto client = create_named_pipe(pipe_name, false, nullptr, framed);
        Pipe_events events(*client);
        ASSERT_TRUE(client->start(1000, true));
        auto accepted = listened.listener.accept(stop_, generous);
        ASSERT_TRUE(accepted.socket.valid());
        peer_ = std::move(accepted.socket);

        client->send("hello");
        if (framed) {
            EXPECT_EQ(receive_record(), length_record(5));
        }
        EXPECT_EQ(receive_record(), "hello");
        send_records(framed ? Records{length_record(5), "world"} : Records{"world"});
        ASSERT_TRUE(events.wait_messages(1));
        EXPECT_EQ(events.messages, Records{"world"});
    }
}

// Grows each message on its way out and shrinks it back on its way in, so the wire shows which
// way it was applied and that the length record counts the bytes written.
void bracketing_codec(std::string& output, const char* input, std::size_t length, int direction) {
    const std::string_view text(input, length);
    output = direction == 1 ? "<" + std::string(text) + ">"
                            : std::string(text.substr(1, text.size() - 2));
}

TEST_F(PipeAgainstRawPeer, CodecRunsBeforeWritingAndAfterReading) {
    auto listened = platform::Local_listener::listen(pipe_file());
    ASSERT_EQ(listened.error, 0);
    const auto client = create_named_pipe(pipe_name, false, bracketing_codec, true);
    Pipe_events events(*client);
    ASSERT_TRUE(client->start(1000, true));
    auto accepted = listened.listener.accept(stop_, generous);
    ASSERT_TRUE(accepted.socket.valid());
    peer_ = std::move(accepted.socket);

    client->send("out");
    EXPECT_EQ(receive_record(), length_record(5));
    EXPECT_EQ(receive_record(), "<out>");
    send_records({length_record(4), "<in>"});
    ASSERT_TRUE(events.wait_messages(1));
    EXPECT_EQ(events.messages, Records{"in"});
}

TEST_F(PipeAgainstRawPeer, PeerSilentAfterTheLengthDoesNotHoldUpStop) {
    start_server(true);
    send_records({length_record(100)});
    pump_for(100ms);
    const auto started = std::chrono::steady_clock::now();
    pipe_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    pump_for(50ms);
    EXPECT_TRUE(events_->disconnected.empty()) << "a stop is no broken connection";
}

TEST_F(PipeAgainstRawPeer, PeerLeavingAfterTheLengthBreaksThePipe) {
    start_server(true);
    send_records({length_record(100)});
    peer_ = platform::Local_socket();
    ASSERT_TRUE(events_->wait_disconnected());
    EXPECT_EQ(events_->disconnected, std::vector<std::int32_t>{109});
}

// The loop reads a length in one pass and its payload in a later one.
TEST_F(PipeAgainstRawPeer, PayloadComingAfterTheLoopReadItsLengthIsDelivered) {
    start_server(true);
    send_records({length_record(5), "first", length_record(6)});
    ASSERT_TRUE(events_->wait_messages(1));
    pump_for(50ms);
    send_records({"second"});
    ASSERT_TRUE(events_->wait_messages(2));
    EXPECT_EQ(events_->messages, (Records{"first", "second"}));
}

// The peer leaves once the loop has read a length whose payload never comes: the part read is
// dropped and the connection ends.
TEST_F(PipeAgainstRawPeer, PeerLeavingMidMessageEndsTheConnection) {
    start_server(true);
    send_records({length_record(5), "first", length_record(100)});
    ASSERT_TRUE(events_->wait_messages(1));
    pump_for(50ms);
    peer_ = platform::Local_socket();
    ASSERT_TRUE(events_->wait_disconnected());
    EXPECT_EQ(events_->disconnected, std::vector<std::int32_t>{109});
    EXPECT_EQ(events_->messages, Records{"first"});
}

}  // namespace
}  // namespace base
