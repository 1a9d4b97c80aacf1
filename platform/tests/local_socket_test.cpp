#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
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

std::vector<std::byte> bytes_of(std::size_t size, char fill) {
    return std::vector<std::byte>(size, static_cast<std::byte>(fill));
}

TEST(IoEvent, ManualResetStaysSet) {
    const Io_event event(Io_event::Mode::manual_reset);
    ASSERT_TRUE(event.valid());
    EXPECT_EQ(event.wait(0ms), Wait_result::timed_out);
    event.set();
    EXPECT_EQ(event.wait(0ms), Wait_result::signaled);
    EXPECT_EQ(event.wait(std::nullopt), Wait_result::signaled);
}

TEST(IoEvent, CountingGivesOneWaitPerSet) {
    const Io_event event(Io_event::Mode::counting);
    event.set();
    event.set();
    EXPECT_EQ(event.wait(0ms), Wait_result::signaled);
    EXPECT_EQ(event.wait(0ms), Wait_result::signaled);
    EXPECT_EQ(event.wait(0ms), Wait_result::timed_out);
}

TEST(IoEvent, EventWinsOverStopAndStopEndsTheWait) {
    const Io_event event(Io_event::Mode::counting);
    const Io_event stop(Io_event::Mode::manual_reset);
    stop.set();
    event.set();
    EXPECT_EQ(event.wait_or_stop(stop, std::nullopt), Wait_result::signaled);
    EXPECT_EQ(event.wait_or_stop(stop, std::nullopt), Wait_result::stopped);
}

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
    std::this_thread::sleep_for(20ms);
    event.set();
    ASSERT_EQ(waited.wait_for(generous), std::future_status::ready);
    EXPECT_EQ(waited.get(), Wait_result::signaled);
}

class LocalSocket : public ::testing::Test {
protected:
    // A listener and one connection to it: client first, then the server's end.
    void connect_pair() {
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
    for (const std::size_t size : {std::size_t{1}, std::size_t{0}, std::size_t{131072}}) {
        for (auto [from, to] : {std::pair{&client_, &server_}, std::pair{&server_, &client_}}) {
            const auto record = bytes_of(size, 'r');
            const Io_result sent = from->send(record, stop_);
            ASSERT_EQ(sent.error, 0);
            EXPECT_EQ(sent.size, size);
            std::vector<std::byte> buffer(131072 + 1);
            const Io_result received = to->receive(buffer, stop_);
            ASSERT_EQ(received.error, 0);
            EXPECT_FALSE(received.truncated);
            EXPECT_EQ(received.size, size);
        }
    }
}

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

TEST_F(LocalSocket, BothEndsSeeTheSameUser) {
    connect_pair();
    EXPECT_EQ(client_.peer_user_id(), current_user_id());
    EXPECT_EQ(server_.peer_user_id(), current_user_id());
}

TEST_F(LocalSocket, GonePeerReadsAndWritesAsBrokenAfterQueuedRecords) {
    connect_pair();
    client_.send(bytes_of(5, 'x'), stop_);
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
    auto writing = std::async(std::launch::async, [&] {
        for (;;) {
            const Io_result sent = client_.send(bytes_of(65536, 'w'), stop_);
            if (sent.wait != Wait_result::signaled || sent.error != 0) {
                return sent.wait;
            }
        }
    });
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
    server_.shut_down();
    ASSERT_EQ(reading.wait_for(generous), std::future_status::ready);
    EXPECT_EQ(reading.get(), EPIPE);
}

TEST_F(LocalSocket, SocketFileIsPrivateAndGoesWithItsListener) {
    connect_pair();
    struct stat status {};
    ASSERT_EQ(::lstat(path_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    listener_ = Local_listener();
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LocalSocket, AcceptTimesOutOrStops) {
    auto listened = Local_listener::listen(path_);
    ASSERT_EQ(listened.error, 0);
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
    EXPECT_EQ(Local_listener::listen(path_).error, EADDRINUSE);
    EXPECT_EQ(connect_local_socket(path_).error, 0) << "the live server still has its file";

    const std::filesystem::path plain_file = dir_.path() / "plain";
    std::ofstream(plain_file) << "kept";
    EXPECT_EQ(Local_listener::listen(plain_file).error, EADDRINUSE);
    std::string content;
    std::ifstream(plain_file) >> content;
    EXPECT_EQ(content, "kept");
}

TEST_F(LocalSocket, NoServerOrTooLongAName) {
    EXPECT_EQ(connect_local_socket(path_).error, ENOENT);
    const std::filesystem::path too_long = dir_.path() / std::string(120, 'n');
    EXPECT_EQ(connect_local_socket(too_long).error, ENAMETOOLONG);
    EXPECT_EQ(Local_listener::listen(too_long).error, ENAMETOOLONG);
}

}  // namespace
}  // namespace platform
