/*
 * Exercises the local-socket layer end to end: Io_event signalling, record-preserving sends and
 * receives between a listener and a client, batch transfer through Record_batch, and the life
 * cycle of the listener's socket file. Most tests build a pair with the LocalSocket fixture's
 * connect_pair, which listens, connects and then accepts, and they share one manual-reset stop
 * event that a test sets to end waits in other threads. Blocking calls run in std::async tasks and
 * are collected with wait_for(generous), so a fault fails an assertion instead of hanging. The
 * SmallSendBuffer fixture wraps a raw socketpair with a reduced send buffer, so that a batch has
 * to be sent in several steps.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::Forked_child;
using testing::Temp_dir;

// Generous: a fault makes a wait fail instead of hanging the test.
constexpr auto generous = 10s;

// Builds a record of `size` copies of one byte; a size of zero gives an empty vector, which the
// tests send as a zero-length record.
std::vector<std::byte> bytes_of(std::size_t size, char fill) {
    return std::vector<std::byte>(size, static_cast<std::byte>(fill));
}

// A manual-reset event stays signaled once set. Before the set, a zero wait times out at once;
// after one set, both a zero wait and an unbounded wait (nullopt) return signaled.
TEST(IoEvent, ManualResetStaysSet) {
    const Io_event event(Io_event::Mode::manual_reset);
    ASSERT_TRUE(event.valid());
    EXPECT_EQ(event.wait(0ms), Wait_result::timed_out);
    event.set();
    EXPECT_EQ(event.wait(0ms), Wait_result::signaled);
    EXPECT_EQ(event.wait(std::nullopt), Wait_result::signaled);
}

// A counting event gives one signaled wait per set: two sets give two successful zero waits, and
// the third wait times out.
TEST(IoEvent, CountingGivesOneWaitPerSet) {
    const Io_event event(Io_event::Mode::counting);
    event.set();
    event.set();
    EXPECT_EQ(event.wait(0ms), Wait_result::signaled);
    EXPECT_EQ(event.wait(0ms), Wait_result::signaled);
    EXPECT_EQ(event.wait(0ms), Wait_result::timed_out);
}

// When both the event and the stop are set, wait_or_stop reports the event first. Once its single
// count is used up, the still-set stop ends the next unbounded wait with stopped.
TEST(IoEvent, EventWinsOverStopAndStopEndsTheWait) {
    const Io_event event(Io_event::Mode::counting);
    const Io_event stop(Io_event::Mode::manual_reset);
    stop.set();
    event.set();
    EXPECT_EQ(event.wait_or_stop(stop, std::nullopt), Wait_result::signaled);
    EXPECT_EQ(event.wait_or_stop(stop, std::nullopt), Wait_result::stopped);
}

// Only the lower bound is checked: the wait must last at least 50 ms. No upper bound is asserted,
// so a slow machine cannot fail the test.
TEST(IoEvent, TimesOutNoSoonerThanItsLimit) {
    const Io_event event(Io_event::Mode::counting);
    const Io_event stop(Io_event::Mode::manual_reset);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(event.wait_or_stop(stop, 50ms), Wait_result::timed_out);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
}

TEST(IoEvent, WakesAThreadWaitingWithoutLimit) {
    const Io_event event(Io_event::Mode::counting);
    auto waited = std::async(std::launch::async, [&] { return event.wait(std::nullopt); });
    // The 20 ms sleep lets the task enter its unbounded wait before set is called, so the test
    // covers waking a waiter that is already blocked.
    std::this_thread::sleep_for(20ms);
    event.set();
    ASSERT_EQ(waited.wait_for(generous), std::future_status::ready);
    EXPECT_EQ(waited.get(), Wait_result::signaled);
}

// Members are declared in dependency order: path_ is built from dir_.path(), so dir_ must come
// first. Because members are destroyed in reverse order, the sockets and the listener go before
// the temporary directory.
class LocalSocket : public ::testing::Test {
protected:
    // A listener and one connection to it: client first, then the server's end.
    void connect_pair() {
        // Order matters here. The listener must exist before connect, and accept runs after
        // connect, so it finds a pending connection and returns signaled without waiting out
        // `generous`.
        auto listened = Local_listener::listen(path_);
        ASSERT_EQ(listened.error, 0);
        listener_ = std::move(listened.listener);
        auto connected = connect_local_socket(path_);
        ASSERT_EQ(connected.error, 0);
        client_ = std::move(connected.socket);
        auto accepted = listener_.accept(stop_, generous);
        ASSERT_EQ(accepted.wait, Wait_result::signaled);
        ASSERT_TRUE(accepted.socket.valid());
        server_ = std::move(accepted.socket);
    }

    Temp_dir dir_;
    const std::filesystem::path path_ = dir_.path() / "pipe";
    const Io_event stop_{Io_event::Mode::manual_reset};
    Local_listener listener_;
    Local_socket client_;
    Local_socket server_;
};

TEST_F(LocalSocket, RecordsKeepTheirBoundariesBothWays) {
    connect_pair();
    // The sizes cover one byte, an empty record and a 128 KiB record, and each is sent in both
    // directions.
    for (const std::size_t size : {std::size_t{1}, std::size_t{0}, std::size_t{131072}}) {
        for (auto [from, to] : {std::pair{&client_, &server_}, std::pair{&server_, &client_}}) {
            const auto record = bytes_of(size, 'r');
            const Io_result sent = from->send(record, stop_);
            ASSERT_EQ(sent.error, 0);
            EXPECT_EQ(sent.size, size);
            // The buffer is one byte larger than the largest record, so a whole record must never
            // come back marked truncated.
            std::vector<std::byte> buffer(131072 + 1);
            const Io_result received = to->receive(buffer, stop_);
            ASSERT_EQ(received.error, 0);
            EXPECT_FALSE(received.truncated);
            EXPECT_EQ(received.size, size);
        }
    }
}

// Two records of 10 and 3 bytes are read through a 4-byte buffer. The first comes back as 4 bytes
// with truncated set, and its other 6 bytes are dropped rather than returned by the next receive,
// which yields the 3-byte record whole.
TEST_F(LocalSocket, LongerRecordIsCutAndTheNextStaysWhole) {
    connect_pair();
    client_.send(bytes_of(10, 'a'), stop_);
    client_.send(bytes_of(3, 'b'), stop_);
    std::vector<std::byte> buffer(4);
    const Io_result cut = server_.receive(buffer, stop_);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.size, 4u);
    const Io_result next = server_.receive(buffer, stop_);
    EXPECT_FALSE(next.truncated);
    EXPECT_EQ(next.size, 3u);
}

// Both ends live in this process, so each end's view of its peer's user must equal
// current_user_id.
TEST_F(LocalSocket, BothEndsSeeTheSameUser) {
    connect_pair();
    EXPECT_EQ(client_.peer_user_id(), current_user_id());
    EXPECT_EQ(server_.peer_user_id(), current_user_id());
}

TEST_F(LocalSocket, GonePeerReadsAndWritesAsBrokenAfterQueuedRecords) {
    connect_pair();
    client_.send(bytes_of(5, 'x'), stop_);
    // Assigning a default Local_socket closes the client end. The 5-byte record already queued
    // must still be delivered, and only after it do receive and send report EPIPE.
    client_ = Local_socket();
    std::vector<std::byte> buffer(16);
    const Io_result queued = server_.receive(buffer, stop_);
    EXPECT_EQ(queued.error, 0);
    EXPECT_EQ(queued.size, 5u);
    EXPECT_EQ(server_.receive(buffer, stop_).error, EPIPE);
    EXPECT_EQ(server_.send(bytes_of(1, 'x'), stop_).error, EPIPE);
}

TEST_F(LocalSocket, StopEndsABlockedReadAndAFullWrite) {
    connect_pair();
    // Nothing comes to the client, and nobody reads the server's side: the client's writes fill
    // its queue and then wait.
    auto reading = std::async(std::launch::async, [&] {
        std::vector<std::byte> buffer(16);
        return client_.receive(buffer, stop_).wait;
    });
    // Sends 64 KiB records until a send ends other than signaled with no error, and returns that
    // wait result. Nobody reads the server side, so the loop should end only through the stop.
    auto writing = std::async(std::launch::async, [&] {
        for (;;) {
            const Io_result sent = client_.send(bytes_of(65536, 'w'), stop_);
            if (sent.wait != Wait_result::signaled || sent.error != 0) {
                return sent.wait;
            }
        }
    });
    // The 50 ms pause lets the writer fill the queue and both tasks block before the stop is set.
    // The stop is manual-reset, so one set ends both waits.
    std::this_thread::sleep_for(50ms);
    stop_.set();
    ASSERT_EQ(writing.wait_for(generous), std::future_status::ready);
    EXPECT_EQ(writing.get(), Wait_result::stopped);
    ASSERT_EQ(reading.wait_for(generous), std::future_status::ready);
    EXPECT_EQ(reading.get(), Wait_result::stopped);
}

TEST_F(LocalSocket, ShutDownWakesAReadInAnotherThread) {
    connect_pair();
    auto reading = std::async(std::launch::async, [&] {
        std::vector<std::byte> buffer(16);
        return server_.receive(buffer, stop_).error;
    });
    std::this_thread::sleep_for(20ms);
    // shut_down, called from this thread, must wake the receive blocked in the task, which then
    // reports EPIPE instead of waiting for data that never comes.
    server_.shut_down();
    ASSERT_EQ(reading.wait_for(generous), std::future_status::ready);
    EXPECT_EQ(reading.get(), EPIPE);
}

// Records of distinct sizes and fillings, so that a loss, a cut or a swap shows.
std::vector<std::vector<std::byte>> numbered_records(const std::vector<std::size_t>& sizes) {
    std::vector<std::vector<std::byte>> records;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The fill byte cycles through 'a' to 'z' by index; for example, index 27 gets 'b'.
        records.push_back(bytes_of(sizes[i], static_cast<char>('a' + i % 26)));
    }
    return records;
}

// Returns read-only views into `records`, so the caller must keep the vectors alive while the
// spans are in use; the sending tasks do this by capturing `records` by reference.
std::vector<std::span<const std::byte>> spans_of(
    const std::vector<std::vector<std::byte>>& records) {
    return {records.begin(), records.end()};
}

// Reads batches until `count` records came, or the connection ends.
std::vector<std::vector<std::byte>> receive_in_batches(const Local_socket& socket,
                                                       const Io_event& stop,
                                                       std::size_t count,
                                                       std::chrono::milliseconds pause = 0ms) {
    // Four slots of 131072 bytes, the largest record size the tests send, so no record is expected
    // to be cut.
    Record_batch batch(4, 131072);
    std::vector<std::vector<std::byte>> received;
    while (received.size() < count) {
        // The pause runs before each call and makes the reader slower than the sender. With the
        // default of zero there is no delay.
        std::this_thread::sleep_for(pause);
        const Batch_result taken = socket.receive_records(batch, stop);
        EXPECT_EQ(taken.records, batch.size());
        // Records are copied out before the next call reuses the batch. They are kept even from a
        // call that also ended with an error, because a batch can carry queued records together
        // with the peer's leaving.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            EXPECT_FALSE(batch.truncated(i));
            received.emplace_back(batch.record(i).begin(), batch.record(i).end());
        }
        // A stop, timeout or error ends the loop. The caller may then hold fewer than `count`
        // records, and its comparison fails instead of looping forever.
        if (taken.wait != Wait_result::signaled || taken.error != 0) {
            break;
        }
    }
    return received;
}

TEST_F(LocalSocket, BatchesKeepRecordsWholeAndInOrderBothWays) {
    connect_pair();
    // Empty, tiny and 128 KiB records are mixed, so four-slot batches must split the 12 records
    // over several calls and keep their order.
    const auto records = numbered_records({4, 1024, 0, 131072, 1, 4, 0, 65536, 7, 3, 131072, 2});
    for (auto [from, to] : {std::pair{&client_, &server_}, std::pair{&server_, &client_}}) {
        // Sending runs in its own task because the whole batch may not fit the socket's queue, so
        // send_records can block until the reader below drains it.
        auto sending = std::async(std::launch::async,
                                  [&] { return from->send_records(spans_of(records), stop_); });
        const auto received = receive_in_batches(*to, stop_, records.size());
        ASSERT_EQ(sending.wait_for(generous), std::future_status::ready);
        const Batch_result sent = sending.get();
        EXPECT_EQ(sent.error, 0);
        EXPECT_EQ(sent.records, records.size());
        EXPECT_TRUE(received == records);
    }
}

TEST_F(LocalSocket, BatchCutsARecordLongerThanItsSlotAndKeepsTheNext) {
    connect_pair();
    client_.send(bytes_of(10, 'a'), stop_);
    client_.send(bytes_of(3, 'b'), stop_);
    // Two slots of 4 bytes: the 10-byte record fills slot 0, cut to 4 bytes, and the 3-byte record
    // lands whole in slot 1.
    Record_batch batch(2, 4);
    ASSERT_EQ(server_.receive_records(batch, stop_).records, 2u);
    EXPECT_TRUE(batch.truncated(0));
    EXPECT_EQ(batch.record(0).size(), 4u);
    EXPECT_FALSE(batch.truncated(1));
    EXPECT_EQ(batch.record(1).size(), 3u);
}

TEST_F(LocalSocket, BatchBringsTheQueuedRecordsAndThenThePeersLeaving) {
    connect_pair();
    const auto records = numbered_records({5, 6});
    ASSERT_EQ(client_.send_records(spans_of(records), stop_).records, 2u);
    client_ = Local_socket();
    Record_batch batch(8, 16);
    // One receive_records call is expected to return both queued records and the peer's EPIPE
    // together; later receives and sends then also report EPIPE.
    const Batch_result taken = server_.receive_records(batch, stop_);
    EXPECT_EQ(taken.records, 2u);
    EXPECT_EQ(taken.error, EPIPE);
    EXPECT_EQ(server_.receive_records(batch, stop_).error, EPIPE);
    EXPECT_EQ(server_.send_records(spans_of(records), stop_).error, EPIPE);
}

// A socket pair whose sender has little room: a batch of records cannot go in one call.
class SmallSendBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        // Builds a connected pair without a listener; SOCK_SEQPACKET keeps record boundaries, as
        // the listener's connections do.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
        // With a 16384-byte send buffer, 64 records of 3000 bytes (192000 bytes in all) cannot all
        // be queued at once.
        const int small = 16384;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        sender_ = Local_socket(Owned_fd(fds[0]));
        receiver_ = Local_socket(Owned_fd(fds[1]));
        // The raw descriptor is kept after ownership moves to receiver_, so receiver_has_records
        // can poll it; it is valid only while receiver_ holds it.
        receiver_fd_ = fds[1];
    }

    bool receiver_has_records() const {
        pollfd watched{receiver_fd_, POLLIN, 0};
        // A zero-timeout poll: true only if a record is ready right now, and nothing is read.
        return ::poll(&watched, 1, 0) == 1;
    }

    const Io_event stop_{Io_event::Mode::manual_reset};
    Local_socket sender_;
    Local_socket receiver_;
    int receiver_fd_ = -1;
};

TEST_F(SmallSendBuffer, PartialBatchIsFinishedInOrderForASlowReader) {
    const auto records = numbered_records(std::vector<std::size_t>(64, 3000));
    auto sending = std::async(std::launch::async,
                              [&] { return sender_.send_records(spans_of(records), stop_); });
    // The first records went and the rest wait for room.
    std::this_thread::sleep_for(50ms);
    // After 50 ms, the first records must have arrived while the sender is still waiting for room.
    EXPECT_TRUE(receiver_has_records());
    EXPECT_EQ(sending.wait_for(0ms), std::future_status::timeout);
    // Reading with a 2 ms pause per batch makes the sender wait for room again and again and
    // resume where it stopped. Equality with `records` shows that no record was lost, cut or
    // reordered.
    const auto received = receive_in_batches(receiver_, stop_, records.size(), 2ms);
    ASSERT_EQ(sending.wait_for(generous), std::future_status::ready);
    EXPECT_EQ(sending.get().records, records.size());
    EXPECT_TRUE(received == records);
}

TEST_F(SmallSendBuffer, StopEndsABatchWaitingForRoom) {
    const auto records = numbered_records(std::vector<std::size_t>(64, 3000));
    auto sending = std::async(std::launch::async,
                              [&] { return sender_.send_records(spans_of(records), stop_); });
    std::this_thread::sleep_for(50ms);
    stop_.set();
    ASSERT_EQ(sending.wait_for(generous), std::future_status::ready);
    const Batch_result sent = sending.get();
    EXPECT_EQ(sent.wait, Wait_result::stopped);
    // The stopped batch must report a count strictly between zero and 64: some records went before
    // the queue filled, and the rest never did.
    EXPECT_GT(sent.records, 0u);
    EXPECT_LT(sent.records, records.size());
}

TEST_F(LocalSocket, SocketFileIsPrivateAndGoesWithItsListener) {
    connect_pair();
    struct stat status {};
    // lstat looks at the path itself, so the check is on the socket file, which must have
    // permission bits of exactly 0600.
    ASSERT_EQ(::lstat(path_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Replacing the listener with a default one destroys it, and the socket file must go with it.
    listener_ = Local_listener();
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LocalSocket, AcceptTimesOutOrStops) {
    auto listened = Local_listener::listen(path_);
    ASSERT_EQ(listened.error, 0);
    // With no client, a 30 ms accept times out; once the stop is set, an unbounded accept ends
    // with stopped instead of blocking.
    EXPECT_EQ(listened.listener.accept(stop_, 30ms).wait, Wait_result::timed_out);
    stop_.set();
    EXPECT_EQ(listened.listener.accept(stop_, std::nullopt).wait, Wait_result::stopped);
}

TEST_F(LocalSocket, StaleSocketFileOfADeadServerIsReplaced) {
    // A server that ends without cleaning up leaves its file behind.
    Forked_child dead_server([&] {
        auto listened = Local_listener::listen(path_);
        ::_exit(listened.error == 0 ? 0 : 1);
        return 1;
    });
    ASSERT_EQ(dead_server.wait(), 0);
    ASSERT_TRUE(std::filesystem::exists(path_));
    EXPECT_EQ(connect_local_socket(path_).error, ECONNREFUSED);
    connect_pair();
}

TEST_F(LocalSocket, LiveServerOrForeignFileIsNeverTouched) {
    auto live = Local_listener::listen(path_);
    ASSERT_EQ(live.error, 0);
    // A second listen on a path with a live listener fails with EADDRINUSE, and the first listener
    // still accepts connections.
    EXPECT_EQ(Local_listener::listen(path_).error, EADDRINUSE);
    EXPECT_EQ(connect_local_socket(path_).error, 0) << "the live server still has its file";

    const std::filesystem::path plain_file = dir_.path() / "plain";
    std::ofstream(plain_file) << "kept";
    // A regular file at the path also gives EADDRINUSE, and its content must be left as it was.
    EXPECT_EQ(Local_listener::listen(plain_file).error, EADDRINUSE);
    std::string content;
    std::ifstream(plain_file) >> content;
    EXPECT_EQ(content, "kept");
}

TEST_F(LocalSocket, NoServerOrTooLongAName) {
    EXPECT_EQ(connect_local_socket(path_).error, ENOENT);
    // A final component of 120 characters alone exceeds the 108-byte sun_path of a Linux socket
    // address, so both connect and listen must report ENAMETOOLONG.
    const std::filesystem::path too_long = dir_.path() / std::string(120, 'n');
    EXPECT_EQ(connect_local_socket(too_long).error, ENAMETOOLONG);
    EXPECT_EQ(Local_listener::listen(too_long).error, ENAMETOOLONG);
}

}  // namespace
}  // namespace platform
