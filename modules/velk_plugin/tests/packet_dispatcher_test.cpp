/*
 * Exercises CPacketDispatcher, the helper's end of the game's local socket pipe, with the game
 * played by the game simulator's codec over a seqpacket connection. The fixture registers the
 * browser opener, a recording opener and a snapshot handler before Init, in the order the handlers
 * are then called. The dispatcher handles the game's messages in the main loop, so tests pump the
 * wait sources and the main-thread queue while they wait. settle relies on messages being handled
 * in arrival order: it sends a uniquely named sync link, waits until the recorder sees it, then
 * erases its traces. Beyond that, tests check per-command handling, console echo and log lines,
 * size limits, handler order, reconnects, and that a peer of another user is dropped.
 */
#include "game_link/packet_dispatcher.h"

#include <gtest/gtest.h>
#include <platform/local_socket.h>
#include <platform/message_queue.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "game_codec.h"
#include "game_link.h"
#include "game_link/game_messages.h"
#include "login_mgr/mask_ticket.h"
#include "snapshot/snapshot_process_handler.h"
#include "support/fake_components.h"
#include "support/test_support.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast {
namespace {

using namespace std::chrono_literals;
using velk_plugin_test::Fake_login_mgr;
using velk_plugin_test::Fake_mediator;

// Generous: a fault makes a wait fail instead of hanging the test.
constexpr auto generous = 10s;

velk_plugin_test::Log_capture& log_capture() {
    static velk_plugin_test::Log_capture capture;
    // The dispatcher's pipe events are logged at TRACE.
    base::logger().set_level(0);
    return capture;
}

// Runs passes of the main loop (its wait sources, then the main-thread queue) until `done` or
// the limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = generous) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        platform::dispatch_wait_sources(500);
        common::async_task_mgr().run_main_queue();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

// Writes down every page the game asked for, in the order the handlers were called.
class Recording_opener final : public IPC_SartoEvent {
public:
    Recording_opener(std::string name, std::vector<std::string>& calls)
        : name_(std::move(name)), calls_(calls) {}
    void OnOpenLumoraBrowser(const std::string& url) override {
        // Each call is recorded as "name url".
        calls_.push_back(name_ + " " + url);
    }

private:
    std::string name_;
    std::vector<std::string>& calls_;
};

// The helper's side as the plugin sets it up, with the game played by the game simulator's
// codec on a socket of its own.
class GameLink : public testing::Test {
protected:
    GameLink() {
        log_capture();
        ::setenv("VELK_RUNTIME_DIR", runtime_dir_.path().c_str(), 1);
        common::async_task_mgr().run_main_queue();
        mediator_ = velk_plugin_test::add_component<Fake_mediator>(registry_, "zast_mediator");
        // Handlers are called in the order they are added: the browser opener, which sends the
        // mediator command, then the recorder named "last".
        dispatcher_.add_browser_link_handler(browser_);
        dispatcher_.add_browser_link_handler(recorder_);
        dispatcher_.set_snapshot_handler(snapshots_);
    }
    ~GameLink() override {
        // The game's connection is closed before the dispatcher is uninitialised.
        game_.reset();
        dispatcher_.UnInit();
        ::unsetenv("VELK_RUNTIME_DIR");
    }

    void add_login_mgr() {
        velk_plugin_test::add_component<Fake_login_mgr>(registry_, "login_mgr");
    }

    void start_and_connect() {
        ASSERT_EQ(dispatcher_.Init(), 0);
        connect_game();
    }

    void connect_game() {
        game_ = game_sim::connect_to_helper(generous);
        ASSERT_TRUE(game_) << "the dispatcher does not listen";
        // A successful connect is not enough; the dispatcher must also report the link as up.
        ASSERT_TRUE(pump_until([&] { return dispatcher_.connected(); }));
    }

    void send(const std::string& message) { ASSERT_TRUE(game_->send_message(message)); }

    // Returns once the dispatcher has handled everything sent before: messages are handled
    // in the order they came.
    void settle() {
        // The counter makes each sync link unique, e.g. "sync:1" then "sync:2", so an earlier one
        // cannot satisfy the wait.
        const std::string url = "sync:" + std::to_string(++syncs_);
        send(game_sim::encode_browser_link(url));
        ASSERT_TRUE(pump_until([&] { return !calls_.empty() && calls_.back() == "last " + url; }));
        // The sync link's record and its mediator command are removed, so tests see only what
        // their own messages caused.
        calls_.pop_back();
        std::erase_if(mediator_->commands, [&](const auto& command) {
            return command.body.find(url) != std::string::npos;
        });
    }

    // The next message from the dispatcher, with the main-thread queue pumped meanwhile.
    std::optional<std::string> receive(std::chrono::milliseconds limit = generous) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            platform::dispatch_wait_sources(500);
            common::async_task_mgr().run_main_queue();
            // Each pass waits only 5 ms for a message, so the main loop keeps running between
            // tries.
            auto received = game_->receive_message(5ms);
            if (received.status == seqpacket::Connection::Receive_status::message)
                return std::move(received.payload);
        }
        return std::nullopt;
    }

    std::string log_since_mark() { return log_capture().since_mark(); }
    std::filesystem::path pipe_file() const {
        // The socket file the dispatcher listens on inside the runtime dir.
        return runtime_dir_.path() / "brask_base_pipeC22842E78EB446FA85C9F9A0598584F6";
    }

    velk_test::Temp_dir runtime_dir_;
    velk_test::Temp_dir helper_dir_;
    common::Component_registry registry_;
    std::shared_ptr<Fake_mediator> mediator_;
    // Declared after registry_, so the registry it is given already exists.
    CPacketDispatcher dispatcher_{registry_};
    std::shared_ptr<helper_plugin_browser> browser_ =
        std::make_shared<helper_plugin_browser>(registry_);
    std::vector<std::string> calls_;
    std::shared_ptr<Recording_opener> recorder_ =
        std::make_shared<Recording_opener>("last", calls_);
    std::shared_ptr<mira_plugin::snapshot_process_handler> snapshots_ =
        std::make_shared<mira_plugin::snapshot_process_handler>(
            mira_plugin::Snapshot_environment{helper_dir_.path(), &registry_, {}, {}, {}});
    std::optional<seqpacket::Connection> game_;
    int syncs_ = 0;
};

// A complete screenshot announcement used by the tests that send snapshot info.
const game_sim::Screenshot_announcement screenshot{
    u"/tmp/shot.jpg", "mode_1", "map_1", "hero_1", "0123456789abcdef0123456789abcdef", "双杀", 2};

TEST_F(GameLink, EveryMessageOfTheGameIsHandledAndEchoed) {
    add_login_mgr();
    start_and_connect();
    log_capture().mark();
    velk_plugin_test::capture_console();

    send(game_sim::encode_snapshot_info(screenshot));
    send(game_sim::encode_browser_link("https://lumora.example/page?a=1"));
    send(game_sim::encode_test_msg(-17));
    send(game_sim::encode_req_login_ticket());
    // The ticket reply is read before settle, which waits only for the sync link's handling.
    const auto reply = receive();
    settle();
    const std::string echoed = velk_plugin_test::captured_console();

    // Each of the four messages was handled: one snapshot queued, one link forwarded and one
    // ticket answered.
    EXPECT_EQ(snapshots_->queued(), 1u);
    // One command only, because settle erased the one sent for the sync link.
    ASSERT_EQ(mediator_->commands.size(), 1u);
    EXPECT_EQ(mediator_->commands[0].cmd, "open_lumora_link");
    EXPECT_EQ(
        mediator_->commands[0].body,
        "{\"type\":\"open_web\",\"url\":\"https://lumora.example/page?a=1\",\"use_ozlogin\":0}\n");
    EXPECT_EQ(mediator_->commands[0].param, 0u);
    ASSERT_TRUE(reply);
    // A ticket reply is 516 bytes with command id 5, carrying the login manager's cookie header.
    EXPECT_EQ(reply->size(), 516u);
    const game_sim::Decoded decoded = game_sim::decode(*reply);
    EXPECT_EQ(decoded.command_id, 5);
    EXPECT_EQ(decoded.ticket_header, Fake_login_mgr::cookie_header);

    const std::string masked = login_mgr::mask_ticket(Fake_login_mgr::cookie_header);
    // The console echoes each message in arrival order, with the ticket shown only in masked form,
    // and the sync link last.
    EXPECT_EQ(echoed,
              "管道收到截图消息\n"
              "管道收到打开Lumora浏览器消息，URL：https://lumora.example/page?a=1\n"
              "管道收到测试消息：-17\n"
              "管道收到请求登录票据消息\n"
              "得到登录票据：" +
                  masked +
                  "\n"
                  "成功发送给dll\n"
                  "管道收到打开Lumora浏览器消息，URL：sync:1\n");
    EXPECT_EQ(echoed.find("TICKET-1"), std::string::npos) << "the ticket was echoed unmasked";
    const std::string log = log_since_mark();
    EXPECT_NE(log.find("recv LUMORA_BROWSER_LINK msg, url: https://lumora.example/page?a=1"),
              std::string::npos);
    EXPECT_NE(log.find("OpenLumoraBrowser, send open_lumora_link to zast success"),
              std::string::npos);
    EXPECT_NE(log.find("send login ticket to dll success"), std::string::npos);
}

struct Size_case {
    const char* name;
    std::size_t size;
    bool handled;
    const char* log_line;
};

// 1028 bytes is the largest message taken and 1029 is refused; under 4 bytes there is no whole
// command id.
const Size_case size_cases[] = {
    {"largest accepted", 1028, true, nullptr},
    {"one byte too large", 1029, false, "OnPipeData, receive data size is too large"},
    {"three bytes", 3, false, "OnPipeData, receive data without command id, size:3"},
    {"one byte", 1, false, "OnPipeData, receive data without command id, size:1"},
};

// Adds the size cases to the GameLink fixture.
class GameLinkSizes : public GameLink, public testing::WithParamInterface<Size_case> {};

// A test message padded or cut to the size: echoed only when the dispatcher takes it.
TEST_P(GameLinkSizes, MessagesAreTakenUpTo1028Bytes) {
    const Size_case& c = GetParam();
    start_and_connect();
    log_capture().mark();
    std::string message = game_sim::encode_test_msg(99);
    // Padding with 'x' keeps the command id; cutting to 3 or 1 bytes cuts the id itself.
    message.resize(c.size, 'x');
    velk_plugin_test::capture_console();
    send(message);
    settle();
    const std::string echoed = velk_plugin_test::captured_console();
    EXPECT_EQ(echoed.find("管道收到测试消息：99") != std::string::npos, c.handled) << echoed;
    if (c.log_line) {
        EXPECT_NE(log_since_mark().find(c.log_line), std::string::npos);
    }
    // A refused message does not close the connection.
    EXPECT_TRUE(dispatcher_.connected()) << "the link stays up";
}

INSTANTIATE_TEST_SUITE_P(Sizes, GameLinkSizes, testing::ValuesIn(size_cases), [](const auto& info) {
    std::string name = info.param.name;
    // gtest allows only letters, digits and underscores in parameter names, so spaces become
    // underscores.
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

TEST_F(GameLink, EmptyMessageIsLoggedAndDropped) {
    log_capture().mark();
    // Called directly without Init, with a null buffer and an empty span.
    dispatcher_.OnPipeData(nullptr, {});
    EXPECT_NE(log_since_mark().find("OnPipeData, receive data is null"), std::string::npos);
}

TEST_F(GameLink, MalformedScreenshotsAreQueuedFromTheBytesThereAre) {
    start_and_connect();
    const std::string whole = game_sim::encode_snapshot_info(screenshot);
    std::string without_nuls = whole;
    // Overwrites the 256 bytes from offset 260 with 'z', so that field has no terminating NUL.
    without_nuls.replace(260, 256, 256, 'z');
    send(whole.substr(0, 300));
    send(whole.substr(0, 5));
    send(without_nuls);
    // Command id 1 on its own, with no body; the count of four below shows it is queued as a
    // screenshot too.
    send(game_sim::encode_command(1));
    settle();
    // A cut, tiny, unterminated or bodiless announcement is still queued, from whatever bytes
    // came.
    EXPECT_EQ(snapshots_->queued(), 4u);
}

TEST_F(GameLink, UnknownCommandIsLoggedAndChangesNothing) {
    start_and_connect();
    log_capture().mark();
    velk_plugin_test::capture_console();
    send(game_sim::encode_command(7));
    settle();
    const std::string echoed = velk_plugin_test::captured_console();
    EXPECT_NE(
        log_since_mark().find("[velk_plugin][CPacketDispatcher] unknown packet, command id: 7"),
        std::string::npos);
    // Only the sync link is echoed; command 7 adds no echo line of its own.
    EXPECT_EQ(echoed, "管道收到打开Lumora浏览器消息，URL：sync:1\n");
    EXPECT_EQ(snapshots_->queued(), 0u);
    EXPECT_TRUE(mediator_->commands.empty());
    // No reply arrives within 100 ms.
    EXPECT_FALSE(receive(100ms)) << "nothing is sent back";
}

TEST_F(GameLink, TicketRequestWithoutLoginManagerIsNotAnswered) {
    start_and_connect();
    log_capture().mark();
    velk_plugin_test::capture_console();
    send(game_sim::encode_req_login_ticket());
    settle();
    const std::string echoed = velk_plugin_test::captured_console();
    // Without a login manager the console shows the request and then a failure line, and no ticket
    // is sent.
    EXPECT_NE(echoed.find("管道收到请求登录票据消息\n获取登录态失败\n"), std::string::npos)
        << echoed;
    EXPECT_NE(log_since_mark().find("handle REQ_LOGIN_TICKET msg, query login fail"),
              std::string::npos);
    EXPECT_FALSE(receive(100ms));
}

TEST_F(GameLink, EmptyLinkReachesTheOpenerWhichSendsNothing) {
    start_and_connect();
    log_capture().mark();
    // An empty URL is still passed to the handlers; the opener logs it and sends no command.
    send(game_sim::encode_browser_link(""));
    settle();
    EXPECT_NE(log_since_mark().find("OnOpenLumoraBrowser, url is null"), std::string::npos);
    EXPECT_TRUE(mediator_->commands.empty());
}

TEST_F(GameLink, LinkHandlersAreCalledInOrderAndGoneOnesSkipped) {
    auto first = std::make_shared<Recording_opener>("first", calls_);
    auto gone = std::make_shared<Recording_opener>("gone", calls_);
    auto after = std::make_shared<Recording_opener>("after", calls_);
    // Registered after the fixture's opener and recorder.
    dispatcher_.add_browser_link_handler(first);
    dispatcher_.add_browser_link_handler(gone);
    dispatcher_.add_browser_link_handler(after);
    // Dropping the only owning pointer leaves gone to be skipped, so the dispatcher does not keep
    // it alive.
    gone.reset();
    start_and_connect();
    send(game_sim::encode_browser_link("https://x.example/"));
    // calls_ receives "last", "first" and "after"; the fixture's browser opener records nothing.
    ASSERT_TRUE(pump_until([&] { return calls_.size() >= 3; }));
    EXPECT_EQ(calls_,
              (std::vector<std::string>{"last https://x.example/", "first https://x.example/",
                                        "after https://x.example/"}));
}

TEST_F(GameLink, LinkWithoutMediatorIsLogged) {
    common::Component_registry empty;
    // An opener on an empty registry cannot find a mediator, so it only logs.
    helper_plugin_browser opener(empty);
    log_capture().mark();
    opener.OnOpenLumoraBrowser("https://x.example/");
    EXPECT_NE(log_since_mark().find("OpenLumoraBrowser, query zast fail"), std::string::npos);
}

// The link follows a game that leaves and comes back; that the plugin tells only a connected
// game of a settings change is the plugin's own test.
TEST_F(GameLink, AGameThatReconnectsIsEchoedAndReachedAgain) {
    start_and_connect();
    velk_plugin_test::capture_console();
    game_->shut_down();
    // The disconnect must be seen before reconnecting, so both console lines appear in order.
    ASSERT_TRUE(pump_until([&] { return !dispatcher_.connected(); }));
    game_.reset();
    connect_game();
    const std::string echoed = velk_plugin_test::captured_console();
    EXPECT_EQ(echoed, "管道断开链接\n管道建立链接\n");

    const std::string notice = game_messages::encode_setting_changed();
    ASSERT_TRUE(dispatcher_.send(notice.data(), notice.size()));
    const auto received = receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(game_sim::decode(*received).command_id, 6);
    // The settings notice is 4 bytes, just the command id 6.
    EXPECT_EQ(received->size(), 4u);
}

TEST_F(GameLink, SendWithoutPipeFails) {
    const char notice[4] = {6, 0, 0, 0};
    // Before Init there is no pipe, so sending fails.
    EXPECT_FALSE(dispatcher_.send(notice, sizeof notice));
}

// The child exits with this code when it cannot change user, so the test skips rather than fails.
constexpr int cannot_change_user = 77;

// A peer that connects as `user`, asks for the ticket and exits with 0 when it is dropped
// without an answer. It runs in a child process whose alarm ends it should it hang; the child never
// returns into the test.
pid_t fork_peer_as(const passwd& user,
                   const std::filesystem::path& pipe_file,
                   const std::string& request) {
    // The parent returns at once with the child's pid; the rest runs only in the child, which ends
    // through _exit.
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::alarm(10);
    // The group is set first, because once the user is no longer root the process may not change
    // its group.
    if (::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
        ::_exit(cannot_change_user);
    const auto connected = platform::connect_local_socket(pipe_file);
    // Exit 2 means the child could not connect at all.
    if (connected.error != 0)
        ::_exit(2);
    const platform::Io_event never(platform::Io_event::Mode::manual_reset);
    // A 4-byte length with only its low byte set, so requests must be shorter than 256 bytes.
    const unsigned char length[4] = {static_cast<unsigned char>(request.size()), 0, 0, 0};
    connected.socket.send(std::as_bytes(std::span(length)), never);
    connected.socket.send(std::as_bytes(std::span(request)), never);
    std::byte buffer[1024];
    // Dropped with the request unread, the connection is reset (or ends) without a message.
    const auto read = connected.socket.receive(buffer, never);
    const bool dropped = read.error == EPIPE || read.error == ECONNRESET;
    ::_exit(dropped && read.size == 0 ? 0 : 3);
}

// The ticket goes only to a game of the helper's own user: the transport drops a peer of
// another user before the dispatcher hears of it. Needs root to run the peer as nobody.
TEST_F(GameLink, PeerOfAnotherUserNeverGetsTheTicket) {
    const passwd* nobody = ::getpwnam("nobody");
    // Running as nobody needs root and that user, so the test skips otherwise.
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and a user nobody to run the peer as another user";
    add_login_mgr();
    ASSERT_EQ(dispatcher_.Init(), 0);
    // The socket file must exist before its mode can be changed.
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(pipe_file()); }));
    // Open to everyone, so that only the check of the peer's user keeps it out.
    std::filesystem::permissions(runtime_dir_.path(), std::filesystem::perms::all);
    std::filesystem::permissions(pipe_file(), std::filesystem::perms::all);

    const pid_t child = fork_peer_as(*nobody, pipe_file(), game_sim::encode_req_login_ticket());
    int status = 0;
    // waitpid with WNOHANG runs inside the pump, so the dispatcher keeps serving the pipe while
    // the child runs.
    ASSERT_TRUE(pump_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == cannot_change_user)
        GTEST_SKIP() << "this root may not become the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the peer of another user was not dropped";
    // The dropped peer never counted as a connection.
    EXPECT_FALSE(dispatcher_.connected());

    // The pipe still serves the game of our own user.
    connect_game();
    send(game_sim::encode_req_login_ticket());
    const auto reply = receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(game_sim::decode(*reply).ticket_header, Fake_login_mgr::cookie_header);
}

}  // namespace
}  // namespace omra_zast
