// Many pipes served by one thread's loop: every connection gets its messages whole and in
// order, and a connection that bursts does not keep the loop from the others.

#include <gtest/gtest.h>
#include <platform/local_socket.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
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

// Index 0 gives u"L00PA" and index 15 gives u"L00PP". It must stay in step with the socket file
// name built in bare_client_of.
std::u16string name_of(std::size_t index) {
    return u"L00P" + std::u16string(1, static_cast<char16_t>(u'A' + index));
}

class PipeLoop : public Pipe_test {
protected:
    // The events sit behind a unique_ptr, so an Endpoint can move into a vector while its
    // Pipe_events object stays where it was built on the pipe.
    struct Endpoint {
        std::shared_ptr<BaseNamedPipe> pipe;
        std::unique_ptr<Pipe_events> events;
    };

    static Endpoint make_endpoint(std::size_t index, bool is_server) {
        Endpoint endpoint{create_named_pipe(name_of(index), is_server, nullptr, true), nullptr};
        endpoint.events = std::make_unique<Pipe_events>(*endpoint.pipe);
        return endpoint;
    }

    // Starts our framed server of the given index, and a bare client of it that has written
    // `messages`.
    platform::Local_socket bare_client_of(std::size_t index,
                                          const Endpoint& server,
                                          const Messages& messages) {
        // The server must be listening before the bare client can connect to its socket file.
        EXPECT_TRUE(server.pipe->start(wait_forever, false));
        // The pipe's socket file is the prefix plus the pipe name, so index 1 gives
        // brask_base_pipeL00PB.
        const std::string file =
            "brask_base_pipeL00P" + std::string(1, static_cast<char>('A' + index));
        auto connected = platform::connect_local_socket(runtime_dir_ / file);
        EXPECT_EQ(connected.error, 0);
        // Every message is written as a length record and then its payload, all before returning.
        // They wait unread in the socket until the loop is pumped.
        for (const std::string& message : messages) {
            const Frame_length_record length = encode_frame_length(message.size());
            EXPECT_EQ(connected.socket.send(length, stop_).error, 0);
            EXPECT_EQ(connected.socket.send(std::as_bytes(std::span(message)), stop_).error, 0);
        }
        // Returned so the connection stays open for as long as the caller keeps the socket.
        return std::move(connected.socket);
    }

    // Never set, so no send or receive here is cut short.
    const platform::Io_event stop_{platform::Io_event::Mode::manual_reset};
};

TEST_F(PipeLoop, SixteenConnectionsBothWaysKeepTheirMessagesInOrder) {
    constexpr std::size_t pairs = 16;
    constexpr std::size_t messages_each = 200;
    std::vector<Endpoint> servers;
    std::vector<Endpoint> clients;
    for (std::size_t i = 0; i < pairs; ++i) {
        servers.push_back(make_endpoint(i, true));
        clients.push_back(make_endpoint(i, false));
        ASSERT_TRUE(servers[i].pipe->start(wait_forever, false));
        ASSERT_TRUE(clients[i].pipe->start(1000, true));
    }
    std::vector<Messages> sent(pairs);
    for (std::size_t n = 0; n < messages_each; ++n) {
        for (std::size_t i = 0; i < pairs; ++i) {
            // Sizes run from 1 to 4096 and are never zero, since empty bodies are dropped. For n=2
            // and i=3, 74+303=377 gives 378 bytes filled with char 5.
            sent[i].push_back(patterned(1 + (n * 37 + i * 101) % 4096, static_cast<char>(n + i)));
            // The same message goes both ways, so sent[i] checks both directions.
            ASSERT_TRUE(clients[i].pipe->send(sent[i].back()));
            ASSERT_TRUE(servers[i].pipe->send(sent[i].back()));
        }
    }
    // Drives the single loop until every one of the 32 endpoints has all its messages.
    ASSERT_TRUE(pump_until([&] {
        for (std::size_t i = 0; i < pairs; ++i) {
            if (servers[i].events->messages.size() < messages_each ||
                clients[i].events->messages.size() < messages_each) {
                return false;
            }
        }
        return true;
    }));
    for (std::size_t i = 0; i < pairs; ++i) {
        EXPECT_TRUE(servers[i].events->messages == sent[i]) << i;
        EXPECT_TRUE(clients[i].events->messages == sent[i]) << i;
        // No connection broke under the load.
        EXPECT_TRUE(servers[i].events->disconnected.empty()) << i;
    }
}

TEST_F(PipeLoop, ABurstOnOneConnectionDoesNotHoldUpAnother) {
    const Endpoint bursting = make_endpoint(0, true);
    const Endpoint quiet = make_endpoint(1, true);
    // Far beyond a pass's bound, and still within what the socket holds unread.
    constexpr std::size_t burst = 8 * BaseNamedPipeImpl::max_messages_per_pass;
    // The whole burst is queued before the quiet peer connects.
    const platform::Local_socket burst_peer = bare_client_of(0, bursting, Messages(burst, "b"));
    const platform::Local_socket quiet_peer = bare_client_of(1, quiet, {"hello"});
    ASSERT_TRUE(pump_until([&] { return !quiet.events->messages.empty(); }));
    EXPECT_EQ(quiet.events->messages, Messages{"hello"});
    // The quiet message arrived while the burst was still unfinished, so passes are bounded per
    // connection.
    EXPECT_LT(bursting.events->messages.size(), burst);
    // The rest of the burst still arrives in later passes.
    ASSERT_TRUE(bursting.events->wait_messages(burst));
}

}  // namespace
}  // namespace base
