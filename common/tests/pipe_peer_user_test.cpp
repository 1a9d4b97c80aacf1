// Both ends refuse a peer that runs as another user. The peer runs in a child process that
// becomes the user "nobody", which needs root; elsewhere the tests are skipped.

#include <gtest/gtest.h>
#include <platform/local_socket.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "pipe/base_named_pipe_impl.h"
#include "pipe_test_support.h"

namespace base {
namespace {

using namespace testing;

constexpr int cannot_change_user = 77;
const std::u16string pipe_name = u"D15EA5E";

// Waits for the peer to be dropped by our end: its next read finds the connection gone.
int expect_dropped(const platform::Local_socket& peer) {
    const platform::Io_event never_stopped(platform::Io_event::Mode::manual_reset);
    std::byte buffer[16];
    return peer.receive(buffer, never_stopped).error == EPIPE ? 0 : 3;
}

class PipePeerOfAnotherUser : public Pipe_test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to run the peer as the user nobody; run the test as root "
                            "to cover the check of the peer's user";
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            GTEST_SKIP() << "there is no user nobody to run the peer as";
        }
        nobody_uid_ = nobody->pw_uid;
        nobody_gid_ = nobody->pw_gid;
    }

    std::filesystem::path pipe_file() const { return runtime_dir_ / "brask_base_pipeD15EA5E"; }

    // Starts `body` in a child process that runs as nobody; its alarm ends it should it hang.
    pid_t start_as_nobody(const std::function<int()>& body) const {
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(10);
            if (::setgid(nobody_gid_) != 0 || ::setuid(nobody_uid_) != 0) {
                ::_exit(cannot_change_user);
            }
            ::_exit(body());
        }
        return child;
    }

    // The child's exit status (-1 when it did not exit normally), with the main-thread queue
    // pumped meanwhile.
    static int wait_for(pid_t child) {
        int status = 0;
        if (!pump_until([&] { return ::waitpid(child, &status, WNOHANG) == child; })) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    uid_t nobody_uid_ = 0;
    gid_t nobody_gid_ = 0;
};

TEST_F(PipePeerOfAnotherUser, ServerRefusesTheClientAndWaitsForTheNext) {
    const auto server = create_named_pipe(pipe_name, true, nullptr, true);
    Pipe_events events(*server);
    ASSERT_TRUE(server->start(BaseNamedPipeImpl::wait_forever, false));
    // Open to everyone, so that only the check of the peer's user keeps the client out.
    std::filesystem::permissions(runtime_dir_, std::filesystem::perms::all);
    std::filesystem::permissions(pipe_file(), std::filesystem::perms::all);

    const int child = wait_for(start_as_nobody([&] {
        const auto connected = platform::connect_local_socket(pipe_file());
        return connected.error != 0 ? 2 : expect_dropped(connected.socket);
    }));
    if (child == cannot_change_user) {
        GTEST_SKIP() << "this root may not become the user nobody";
    }
    EXPECT_EQ(child, 0) << "the client of another user was not dropped";
    EXPECT_TRUE(events.connected.empty());

    const auto client = create_named_pipe(pipe_name, false, nullptr, true);
    EXPECT_TRUE(client->start(1000, true));
    ASSERT_TRUE(events.wait_connected());
    EXPECT_EQ(events.connected, std::vector<std::int32_t>{0});
}

TEST_F(PipePeerOfAnotherUser, ClientRefusesTheServerAndTimesOut) {
    // Open to everyone, so that nobody may make its socket file here.
    std::filesystem::permissions(runtime_dir_, std::filesystem::perms::all);
    const pid_t child = start_as_nobody([&] {
        const auto listened = platform::Local_listener::listen(pipe_file());
        const platform::Io_event never_stopped(platform::Io_event::Mode::manual_reset);
        const auto accepted = listened.listener.accept(never_stopped, generous);
        return accepted.socket.valid() ? expect_dropped(accepted.socket) : 2;
    });
    if (!pump_until([&] { return std::filesystem::exists(pipe_file()); }, 5s)) {
        const int status = wait_for(child);
        if (status == cannot_change_user) {
            GTEST_SKIP() << "this root may not become the user nobody";
        }
        FAIL() << "the child made no server; status " << status;
    }

    const auto client = create_named_pipe(pipe_name, false, nullptr, true);
    Pipe_events events(*client);
    EXPECT_FALSE(client->start(1000, true));
    EXPECT_EQ(wait_for(child), 0) << "the server of another user was not dropped";
    ASSERT_TRUE(events.wait_connected());
    EXPECT_EQ(events.connected, std::vector<std::int32_t>{1460});
}

}  // namespace
}  // namespace base
