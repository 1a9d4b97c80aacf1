/*
 * Tests snapshot_process_handler end to end inside a temporary helper folder. add() queues
 * screenshot announcements, and each tick on a 3000 ms grid starts at most one screenshot. Its
 * reading, decoding, decorating and saving run on a worker, and the result returns through the
 * async task manager's main queue. Overlays are drawn only when their MD5 matches the check list,
 * which comes from on_md5_check_list_res or from the download server; otherwise a line goes to
 * standard output and the picture is saved without that overlay. Saved pictures go to the uploader
 * and the on_saved callback, and malformed, mismatched, oversized or excess announcements are
 * dropped.
 */
#include "snapshot/snapshot_process_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bytes/md5.h"
#include "http_client/http_client.h"
#include "sim_process.h"
#include "snapshot_test_support.h"
#include "support/test_support.h"
#include "tasks/async_task_mgr.h"
#include "upload/snapshot_uploader.h"

namespace omra_zast::mira_plugin {
namespace {

namespace fs = std::filesystem;
using namespace velk_snapshot_test;
using velk_plugin_test::Log_capture;

// One capture shared by every test. Each test calls mark() and reads only what was logged since
// then.
Log_capture& log_capture() {
    static Log_capture capture;
    return capture;
}

// The exact standard-output lines for a failed MD5 check of the mask, hero portrait and kill
// banner. The check-list cases pair them up: an empty list prints all three, a wrong hero entry
// only the hero's.
constexpr char mask_failure[] = "阴影蒙版图片的md5校验失败\n";
constexpr char hero_failure[] = "英雄立绘图片的md5校验失败\n";
constexpr char kill_failure[] = "多杀图片的md5校验失败\n";

// A pixel inside the kill banner, and one inside the hero portrait's face circle.
constexpr int banner_x = 760, banner_y = 990;
constexpr int portrait_x = 175, portrait_y = 780;

// A helper folder with the repository's overlays and label table, and a folder of screenshots.
class Snapshot_handler : public testing::Test {
protected:
    // Copies the overlays and the label table into the helper folder and builds a handler with no
    // download server. The output folder helper/snapshot is not created here, so it exists only
    // once something is saved.
    void SetUp() override {
        fs::create_directories(helper_dir() / "assets");
        fs::copy(source_root() / "assets/img", helper_dir() / "assets/img");
        fs::copy_file(source_root() / "assets/snapshot_labels.json",
                      helper_dir() / "assets/snapshot_labels.json");
        fs::create_directories(shots());
        handler_ = std::make_shared<snapshot_process_handler>(environment());
        handler_->Init();
    }
    // The handler is destroyed before registry_ and folder_, which are declared before it, so the
    // registry pointer and the temp folder outlive it.
    void TearDown() override { handler_->UnInit(); }

    // registry points at the fixture's member, so any handler built from this environment must not
    // outlive the fixture.
    Snapshot_environment environment(std::string download_server = {}) {
        Snapshot_environment environment;
        environment.helper_dir = helper_dir();
        environment.registry = &registry_;
        environment.download_server = std::move(download_server);
        return environment;
    }

    fs::path helper_dir() const { return folder_.path() / "helper"; }
    fs::path shots() const { return folder_.path() / "shots"; }
    fs::path output(const std::string& name) const { return helper_dir() / "snapshot" / name; }

    // A screenshot file and its announcement.
    snapshot_info announce(const std::string& name,
                           const std::string& bytes,
                           std::int32_t kill_count = 3,
                           std::string hero = "arin") {
        // The record's MD5 is that of the bytes written, so it matches the file unless a test
        // changes one of them afterwards.
        write_bytes(shots() / name, bytes);
        snapshot_info record;
        record.image_path = (shots() / name).u16string();
        record.image_md5 = common::md5_hex(bytes);
        record.caption = u"漂亮的三杀";
        record.mode_code = "ranked";
        record.map_code = "ember_valley";
        record.hero_code = std::move(hero);
        record.kill_count = kill_count;
        return record;
    }

    // The check list the download server gives for the repository's overlays.
    void take_matching_check_list() {
        // Builds a successful answer listing every .png in the source tree with its real MD5, e.g.
        // {"arin.png":"…","mask.png":"…"}, and passes it straight to the handler without any
        // network.
        http_util::http_res answer;
        answer.http_code = 200;
        std::string members;
        for (const auto& entry : fs::directory_iterator(source_root() / "assets/img")) {
            if (entry.path().extension() != ".png")
                continue;
            members +=
                (members.empty() ? "" : ",") + ("\"" + entry.path().filename().string() + "\":\"" +
                                                *common::file_md5_hex(entry.path()) + "\"");
        }
        answer.rsp_data = "{" + members + "}";
        handler_->on_md5_check_list_res(answer);
    }

    // Runs what the workers hand back to the main thread until the step's screenshot is done.
    void settle() {
        // Pumps the main queue while a screenshot is in progress, up to 30 seconds. The 1 ms sleep
        // keeps the loop from spinning while the worker runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (handler_->decorating() && std::chrono::steady_clock::now() < deadline) {
            common::async_task_mgr().run_main_queue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(handler_->decorating()) << "the screenshot's work did not end";
    }

    void tick_and_settle(double now) {
        handler_->tick(now);
        settle();
    }

    // One step and its work, with what they wrote on standard output.
    std::string step() {
        // Advancing by 3000 ms each time makes every step due, so one call starts the next waiting
        // screenshot and waits until its work ends.
        velk_plugin_test::capture_console();
        now_ += 3000;
        tick_and_settle(now_);
        return velk_plugin_test::captured_console();
    }

    velk_test::Temp_dir folder_;
    common::Component_registry registry_;
    std::shared_ptr<snapshot_process_handler> handler_;
    // Starts at 0, so the first step() ticks at 3000, the first due time.
    double now_ = 0;
};

bool orange(std::uint32_t pixel) {
    // Red above 180, green above 110 and blue below 90; the kill banner's pixel passes this, the
    // synthetic scene without a banner does not.
    return (pixel >> 16 & 0xFF) > 180 && (pixel >> 8 & 0xFF) > 110 && (pixel & 0xFF) < 90;
}

TEST_F(Snapshot_handler, AMatchingScreenshotIsDecoratedSavedAndHandedToTheUploader) {
    take_matching_check_list();
    handler_->add(announce("shot_1.jpg", synthetic_screenshot(1920, 1080)));
    log_capture().mark();
    // Empty output means no overlay failed its MD5 check.
    EXPECT_EQ(step(), "");
    // Handed over once decorated, uploaded at the next step.
    EXPECT_EQ(handler_->uploader()->queued(), 1u);
    step();

    const std::optional<Snapshot_canvas> saved =
        Snapshot_canvas::decode(read_bytes(output("shot_1.jpg")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width(), 1920);
    EXPECT_EQ(saved->height(), 1080);
    EXPECT_TRUE(orange(saved->pixel(banner_x, banner_y)));
    EXPECT_EQ(handler_->queued(), 0u);
    // The uploader accepts only a record whose MD5 is the saved file's and whose type is 3 to 6.
    EXPECT_NE(log_capture().since_mark().find("upload_snapshot, ready to upload shot_1.jpg"),
              std::string::npos)
        << log_capture().since_mark();
}

// Only a picture that reached its file is told of: the statistics page would show nothing.
TEST_F(Snapshot_handler, OnlyASavedPictureIsToldOf) {
    std::vector<snapshot_upload_data> told;
    Snapshot_environment with = environment();
    with.on_saved = [&told](const snapshot_upload_data& snapshot) { told.push_back(snapshot); };
    handler_->UnInit();
    handler_ = std::make_shared<snapshot_process_handler>(with);
    handler_->Init();

    handler_->add(announce("shot_1.jpg", synthetic_screenshot(1920, 1080), 4));
    step();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(fs::path(told[0].snapshot_path), output("shot_1.jpg"));
    EXPECT_EQ(told[0].caption, u"漂亮的三杀");
    EXPECT_EQ(told[0].type, 4);

    // A file where the output folder should be: the save fails.
    fs::remove_all(helper_dir() / "snapshot");
    write_bytes(helper_dir() / "snapshot", "not a folder");
    handler_->add(announce("shot_2.jpg", synthetic_screenshot(1920, 1080)));
    step();
    EXPECT_EQ(told.size(), 1u);
}

// The mask alone darkens the scene there by less than 40 in any channel.
int channel_distance(std::uint32_t a, std::uint32_t b) {
    // The largest absolute difference across the blue, green and red bytes; 0x102030 against
    // 0x152030 gives 5. A distance over 60 at the portrait pixel therefore means the portrait was
    // drawn.
    int distance = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        distance = std::max(distance, std::abs(static_cast<int>(a >> shift & 0xFF) -
                                               static_cast<int>(b >> shift & 0xFF)));
    return distance;
}

TEST_F(Snapshot_handler, OverlaysAreCheckedAgainstTheCheckList) {
    struct Case {
        const char* name;
        std::int32_t kill_count;
        std::string hero;
        bool matching_list;
        const char* hero_entry;  // replaces the hero's entry when set
        std::string output;
        bool banner;
        bool portrait;
    };
    // Only kill counts 3 to 6 get a banner here, and a hero code is matched regardless of case but
    // must name a file in the list. A failed overlay is left out, yet the picture is still saved
    // in every case.
    const Case cases[] = {
        {"empty list", 3, "arin", false, nullptr,
         std::string(mask_failure) + hero_failure + kill_failure, false, false},
        {"matching list", 4, "borok", true, nullptr, "", true, true},
        {"hero entry wrong", 5, "cyra", true, "0123456789abcdef0123456789abcdef", hero_failure,
         true, false},
        {"hero in capitals", 6, "ARIN", true, nullptr, "", true, true},
        {"unknown hero", 3, "nobody", true, nullptr, hero_failure, true, false},
        {"hero names a path", 3, "../img/arin", true, nullptr, hero_failure, true, false},
        {"two kills", 2, "arin", true, nullptr, kill_failure, false, true},
        {"seven kills", 7, "arin", true, nullptr, kill_failure, false, true},
    };
    const Pixels scene = synthetic_scene(1920, 1080);
    int shot = 0;
    for (const Case& c : cases) {
        // Init empties the check list and the queue, so each case starts from nothing.
        handler_->Init();
        if (c.matching_list)
            take_matching_check_list();
        if (c.hero_entry) {
            http_util::http_res answer;
            answer.http_code = 200;
            // A later answer overwrites the same key, so this replaces cyra.png's real MD5 from
            // the matching list.
            answer.rsp_data = "{\"cyra.png\":\"" + std::string(c.hero_entry) + "\"}";
            handler_->on_md5_check_list_res(answer);
        }
        const std::string name = "shot_" + std::to_string(++shot) + ".jpg";
        handler_->add(announce(name, synthetic_screenshot(1920, 1080), c.kill_count, c.hero));
        EXPECT_EQ(step(), c.output) << c.name;

        const std::optional<Snapshot_canvas> saved =
            Snapshot_canvas::decode(read_bytes(output(name)));
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ(orange(saved->pixel(banner_x, banner_y)), c.banner) << c.name;
        EXPECT_EQ(channel_distance(saved->pixel(portrait_x, portrait_y),
                                   scene.at(portrait_x, portrait_y)) > 60,
                  c.portrait)
            << c.name;
    }
}

TEST_F(Snapshot_handler, AScreenshotThatDoesNotDecodeIsTriedFourTimesThenDropped) {
    // The JPEG start bytes make it look like a JPEG, but it does not decode. It stays queued
    // through four steps and is gone after the fifth, with nothing written.
    const std::string garbage = "\xFF\xD8\xFF not really a JPEG";
    handler_->add(announce("broken.jpg", garbage));
    for (int attempt = 1; attempt <= 4; ++attempt) {
        step();
        EXPECT_EQ(handler_->queued(), 1u) << attempt;
    }
    step();
    EXPECT_EQ(handler_->queued(), 0u);
    EXPECT_FALSE(fs::exists(output("broken.jpg")));
}

TEST_F(Snapshot_handler, RecordsThatDoNotMatchTheirFileAreDroppedAtOnceAndSilently) {
    snapshot_info wrong_md5 = announce("a.jpg", synthetic_screenshot(320, 240));
    // Four kinds of record that do not match their file: a different MD5, a deleted file, a folder
    // at the path, and the right digest in capitals. Each is dropped at its first step with no
    // console line.
    wrong_md5.image_md5 = common::md5_hex("something else");
    snapshot_info missing = announce("b.jpg", synthetic_screenshot(320, 240));
    fs::remove(shots() / "b.jpg");
    snapshot_info folder = announce("c.jpg", synthetic_screenshot(320, 240));
    fs::remove(shots() / "c.jpg");
    fs::create_directory(shots() / "c.jpg");
    snapshot_info upper_case_md5 = announce("d.jpg", synthetic_screenshot(320, 240));
    for (char& digit : upper_case_md5.image_md5)
        digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));

    for (const snapshot_info& record : {wrong_md5, missing, folder, upper_case_md5}) {
        handler_->add(record);
        log_capture().mark();
        EXPECT_EQ(step(), "");
        EXPECT_EQ(handler_->queued(), 0u);
        // Only the handler's own lines count: the logger's retention may log from a worker.
        EXPECT_EQ(log_capture().since_mark().find("[snapshot_"), std::string::npos)
            << log_capture().since_mark();
    }
    // Nothing was saved, so the output folder was never created.
    EXPECT_FALSE(fs::exists(helper_dir() / "snapshot"));
}

TEST_F(Snapshot_handler, AFileReplacedAfterAFailedAttemptIsDroppedNotDecorated) {
    // A PNG signature followed by garbage, so the first attempt fails and the record stays queued
    // for another try.
    const std::string garbage = "\x89PNG\r\n\x1A\n broken";
    handler_->add(announce("swap.png", garbage));
    step();
    ASSERT_EQ(handler_->queued(), 1u);
    // The replacement decodes, but its MD5 is no longer the record's, so the retry drops it
    // instead of decorating it.
    write_bytes(shots() / "swap.png", synthetic_screenshot(320, 240));
    step();
    EXPECT_EQ(handler_->queued(), 0u);
    EXPECT_FALSE(fs::exists(output("swap.png")));
}

TEST_F(Snapshot_handler, PngScreenshotsAreDecoratedToo) {
    // mask.png serves as a 1920x1080 PNG screenshot; it is saved under its own name in the output
    // folder.
    handler_->add(announce("shot.png", read_bytes(source_root() / "assets/img/mask.png")));
    step();
    const std::optional<Snapshot_canvas> saved =
        Snapshot_canvas::decode(read_bytes(output("shot.png")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->height(), 1080);
}

TEST_F(Snapshot_handler, TwoRecordsAnnouncedTogetherAreDecoratedThreeSecondsApartInOrder) {
    handler_->add(announce("first.jpg", synthetic_screenshot(640, 1080)));
    handler_->add(announce("second.jpg", synthetic_screenshot(640, 1080)));
    velk_plugin_test::capture_console();
    // Steps fall on the 3000 ms grid: nothing before 3000, the first screenshot at 3000, and the
    // second not before 6000, even with ticks at 4000 and 5999.
    EXPECT_EQ(handler_->next_step_due(10), 3000.0);
    tick_and_settle(2999);
    EXPECT_FALSE(fs::exists(output("first.jpg")));
    tick_and_settle(3000);
    EXPECT_TRUE(fs::exists(output("first.jpg")));
    EXPECT_FALSE(fs::exists(output("second.jpg")));
    EXPECT_EQ(handler_->next_step_due(3000), 6000.0);
    tick_and_settle(4000);
    tick_and_settle(5999);
    EXPECT_FALSE(fs::exists(output("second.jpg")));
    tick_and_settle(6000);
    EXPECT_TRUE(fs::exists(output("second.jpg")));
    // Ends the console capture; this test does not check the captured text.
    velk_plugin_test::captured_console();
}

// The main thread only takes the screenshot off the queue and picks the overlays: a step
// returns before the file is read, and the work's result comes back through the main queue.
TEST_F(Snapshot_handler, AScreenshotIsReadDecodedAndSavedOffTheMainThread) {
    take_matching_check_list();
    handler_->add(announce("big.jpg", synthetic_screenshot(3840, 2160)));
    handler_->add(announce("next.jpg", synthetic_screenshot(640, 480)));
    velk_plugin_test::capture_console();
    // tick returns while the 3840x2160 screenshot is still being worked on, before its file
    // exists.
    handler_->tick(3000);
    EXPECT_TRUE(handler_->decorating());
    EXPECT_FALSE(fs::exists(output("big.jpg")));
    // One screenshot at a time: a step meanwhile leaves the next one waiting.
    handler_->tick(6000);
    EXPECT_EQ(handler_->queued(), 1u);
    settle();
    velk_plugin_test::captured_console();
    const std::optional<Snapshot_canvas> saved =
        Snapshot_canvas::decode(read_bytes(output("big.jpg")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width(), 3840);
    EXPECT_EQ(handler_->uploader()->queued(), 1u);
}

TEST_F(Snapshot_handler, TheWaitingAnnouncementsAreBoundedAndTheOldestGoFirst) {
    // most_waiting is 16, per the logged message. With 19 announced, shot_1 to shot_3 are dropped.
    // A drop is logged only when the running count reaches a power of two, so the third drop
    // writes nothing.
    const std::size_t bound = snapshot_process_handler::most_waiting;
    const std::string picture = synthetic_screenshot(64, 48);
    log_capture().mark();
    for (std::size_t shot = 1; shot <= bound + 3; ++shot)
        handler_->add(announce("shot_" + std::to_string(shot) + ".jpg", picture));
    EXPECT_EQ(handler_->queued(), bound);
    const std::string log = log_capture().since_mark();
    EXPECT_NE(log.find("queue full (16), dropped the oldest announcement: shot_1.jpg, 1 dropped"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("shot_2.jpg, 2 dropped in all"), std::string::npos) << log;
    EXPECT_EQ(log.find("shot_3.jpg"), std::string::npos) << "only powers of two are logged";

    step();
    // The oldest remaining announcement, shot_4, is the one decorated first.
    EXPECT_FALSE(fs::exists(output("shot_3.jpg")));
    EXPECT_TRUE(fs::exists(output("shot_4.jpg")));
}

// A file beyond the bound is neither read nor retried. The decoder ignores what follows a
// JPEG's end, so both files would decode.
TEST_F(Snapshot_handler, AScreenshotFileLargerThanTheBoundIsDroppedUnread) {
    struct Case {
        const char* name;
        std::uintmax_t size;
        bool decorated;
    };
    const Case cases[] = {
        {"at_the_bound", largest_screenshot_file, true},
        {"one_byte_over", largest_screenshot_file + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = synthetic_screenshot(64, 48);
        // Padding with zero bytes sets the file size exactly to the bound or one byte past it
        // (33554432 or 33554433 per the log line).
        bytes.resize(c.size);
        handler_->add(announce(std::string(c.name) + ".jpg", bytes));
        log_capture().mark();
        step();
        EXPECT_EQ(handler_->queued(), 0u);
        EXPECT_EQ(fs::exists(output(std::string(c.name) + ".jpg")), c.decorated);
        const std::string dropped =
            "screenshot dropped, one_byte_over.jpg holds 33554433 bytes, over 33554432";
        EXPECT_EQ(log_capture().since_mark().find(dropped) != std::string::npos, !c.decorated)
            << log_capture().since_mark();
    }
}

TEST_F(Snapshot_handler, StepsAreWantedOnlyWhilePicturesWaitAndAtOnceAfterAQuietSpell) {
    // Nothing waits, so no step is wanted. Once a picture arrives after a long quiet spell, the
    // step is due at the current time rather than at a later grid point.
    EXPECT_EQ(handler_->next_step_due(100), std::nullopt);
    handler_->add(announce("late.jpg", synthetic_screenshot(640, 1080)));
    EXPECT_EQ(handler_->next_step_due(60000), 60000.0);
    velk_plugin_test::capture_console();
    tick_and_settle(60000);
    velk_plugin_test::captured_console();
    EXPECT_TRUE(fs::exists(output("late.jpg")));
}

TEST_F(Snapshot_handler, TheCheckListTakesTheStringMembersOfASuccessfulAnswer) {
    struct Case {
        const char* name;
        std::int32_t status;
        std::int32_t http_code;
        std::string body;
        std::map<std::string, std::string> list;
        const char* log_line;
    };
    // Only string values of a top-level object are kept; other values are skipped and a non-object
    // yields an empty list. Malformed or 2000-deep JSON logs the exception line, and a failed
    // status or HTTP code logs the failure with the URL, code and body.
    const Case cases[] = {
        {"members",
         0,
         200,
         R"({"mask.png":"aa","kill_3.png":"bb"})",
         {{"kill_3.png", "bb"}, {"mask.png", "aa"}},
         nullptr},
        {"other kinds skipped",
         0,
         200,
         R"({"mask.png":1,"a.png":null,"b.png":{"x":"y"},"c.png":["d"],"e.png":"ee"})",
         {{"e.png", "ee"}},
         nullptr},
        {"not an object", 0, 200, R"(["mask.png","aa"])", {}, nullptr},
        {"not JSON", 0, 200, "<html>", {}, "onGameFlowRsp, exception: "},
        {"too deep",
         0,
         200,
         std::string(2000, '[') + std::string(2000, ']'),
         {},
         "onGameFlowRsp, exception: "},
        {"HTTP 404",
         0,
         404,
         R"({"mask.png":"aa"})",
         {},
         "on_md5_check_list_res, failed, status:0, url:http://dl.test/x, http_code:404, "
         "err_msg:{\"mask.png\""},
        {"time-out",
         3,
         0,
         "",
         {},
         "on_md5_check_list_res, failed, status:3, url:http://dl.test/x, http_code:0"},
    };
    for (const Case& c : cases) {
        // Resets the list before each case, so each expected list comes from that case's answer
        // alone.
        handler_->Init();
        http_util::http_res answer;
        answer.status = c.status;
        answer.http_code = c.http_code;
        answer.rsp_data = c.body;
        answer.url = "http://dl.test/x";
        log_capture().mark();
        handler_->on_md5_check_list_res(answer);
        EXPECT_EQ(handler_->md5_check_list(), c.list) << c.name;
        if (c.log_line) {
            EXPECT_NE(log_capture().since_mark().find(c.log_line), std::string::npos)
                << c.name << "\n"
                << log_capture().since_mark();
        }
    }
}

TEST_F(Snapshot_handler, AnswersAddToTheListAndInitEmptiesIt) {
    http_util::http_res answer;
    answer.http_code = 200;
    answer.rsp_data = R"({"mask.png":"aa"})";
    handler_->on_md5_check_list_res(answer);
    answer.rsp_data = R"({"mask.png":"cc","hero.png":"bb"})";
    handler_->on_md5_check_list_res(answer);
    // The second answer adds hero.png and overwrites mask.png's value, while earlier keys stay
    // unless overwritten.
    EXPECT_EQ(handler_->md5_check_list(),
              (std::map<std::string, std::string>{{"hero.png", "bb"}, {"mask.png", "cc"}}));
    // Queued only so the next check can show that Init also empties the waiting announcements.
    handler_->add(announce("x.jpg", "x"));
    handler_->Init();
    EXPECT_TRUE(handler_->md5_check_list().empty());
    EXPECT_EQ(handler_->queued(), 0u);
}

TEST_F(Snapshot_handler, TheCheckListIsFetchedFromTheDownloadServer) {
    ASSERT_TRUE(http_util::get_http_client().init());
    const fs::path list = folder_.path() / "md5_check.json";
    write_bytes(list, R"({"mask.png":"0123","kill_3.png":"4567"})");
    // A simulated web service in a child process serves the list file, so the request goes through
    // the real HTTP client.
    web_service_sim::testing::Sim_process server(
        {.folder = folder_.path(), .arguments = {"--md5-check-list", list.string()}});
    auto handler = std::make_shared<snapshot_process_handler>(environment(server.url()));
    handler->Init();
    handler->get_md5_check_list();
    // The answer arrives asynchronously; pump_until runs the main queue until the list has
    // entries.
    ASSERT_TRUE(velk_plugin_test::pump_until([&] { return !handler->md5_check_list().empty(); }));
    EXPECT_EQ(handler->md5_check_list(),
              (std::map<std::string, std::string>{{"kill_3.png", "4567"}, {"mask.png", "0123"}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    // Exactly one GET, to the fixed check-list path on the download server.
    EXPECT_EQ(requests[0]["path"], "/hobr/zast/ostrel_helper/img/md5_check.json");
    // This handler is separate from the fixture's, so it is uninitialised here.
    handler->UnInit();
}

TEST_F(Snapshot_handler, WithoutADownloadServerTheRequestDoesNotStart) {
    log_capture().mark();
    // The fixture's environment has an empty download server, so starting the request fails and
    // logs instead of sending anything.
    handler_->get_md5_check_list();
    EXPECT_NE(log_capture().since_mark().find("get_md5_check_list, start httptask fail"),
              std::string::npos);
}

}  // namespace
}  // namespace omra_zast::mira_plugin
