/*
 * Runs Download_mgr against a simulated web server, driving it with a fake clock and recording
 * every listener callback. Each update moves the manager's clock two seconds on, while the actual
 * transfers run in real time; `update_until` keeps updating until a condition holds or a
 * wall-clock bound runs out. The tests then compare the recorded events, the files on disk, the
 * server's request log and whether the downloader library is mapped into the process.
 */
#include "download_mgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/component_registry.h"
#include "silent_server.h"
#include "sim_process.h"
#include "test_support.h"

namespace omra_zast::upd_loader {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using web_service_sim::testing::Sim_process;

// One recorded callback. Progress events keep only id, tag and v1, and the other fields are zero.
struct Event {
    bool finished;
    std::int32_t id;
    std::uint32_t tag;
    std::int32_t code;
    std::int64_t v1;
    std::int64_t v2;
    // Set only for finished events.
    std::size_t requests_seen;  // by the server when the event arrived
};

// Keeps callbacks in arrival order in the public `events`, which the tests read and clear
// directly.
class Recorder final : public IDownload_mgr_event {
public:
    explicit Recorder(std::function<std::size_t()> requests_seen)
        : requests_seen_(std::move(requests_seen)) {}

    // The last four progress values are ignored.
    void on_progress(std::int32_t id,
                     std::uint32_t tag,
                     std::int64_t v1,
                     std::int64_t,
                     std::int64_t,
                     std::int64_t,
                     std::int64_t) override {
        events.push_back({false, id, tag, 0, v1, 0, 0});
    }
    void on_finished(std::int32_t id,
                     std::uint32_t tag,
                     std::int32_t code,
                     std::int64_t v1,
                     std::int64_t v2) override {
        // Sampling the server's request count at each finish lets a test show how many downloads
        // had started by then.
        events.push_back({true, id, tag, code, v1, v2, requests_seen_()});
    }

    std::vector<Event> events;

private:
    std::function<std::size_t()> requests_seen_;
};

// Scans the process's memory map for the downloader library's file name. A match on any line means
// the library is loaded, so the tests can watch it being loaded and unloaded. This relies on
// /proc, so it only works on Linux.
bool library_mapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libquorl.so") != std::string::npos)
            return true;
    }
    return false;
}

class Download_mgr_test : public testing::Test {
protected:
    void SetUp() override { make_manager(VELK_DOWNLOADER_LIBRARY_FILE); }

    // Replaces any earlier manager. The first tick_slow at the current clock starts the manager's
    // timing, so the first update that is due comes 2000 ms later. A failed init ends the calling
    // test through ASSERT_TRUE.
    void make_manager(const fs::path& library_file) {
        manager_ = std::make_unique<Download_mgr>(library_file);
        ASSERT_TRUE(manager_->init());
        manager_->add_listener(recorder_);
        manager_->tick_slow(now_ms_);
    }

    std::int32_t download(const std::string& path,
                          const std::string& file,
                          std::uint32_t tag = 0,
                          int queue = 0) {
        // The URL points at the simulated server and the destination lies in the test's temporary
        // folder.
        return manager_->download(server_.url(path), (temp_.path() / file).string(), tag, queue);
    }

    // One update of the manager, two seconds of its clock later.
    void update() {
        // 2000 ms equals the manager's update interval, so every call to update() is due.
        now_ms_ += 2000;
        manager_->tick_slow(now_ms_);
    }

    // Updates until the condition holds; the loopback transfers get a generous bound.
    bool update_until(const std::function<bool()>& condition, std::chrono::seconds bound = 30s) {
        // The deadline is wall-clock time, because transfers run for real. At 2 ms per pass, a 30
        // s bound can cover thousands of fake-clock updates.
        for (auto deadline = std::chrono::steady_clock::now() + bound;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
            update();
            if (condition())
                return true;
        }
        return false;
    }

    // Returns a pointer into `events`, which is valid only until the next event is pushed.
    const Event* finished_of(std::int32_t id) const {
        for (const Event& event : recorder_->events) {
            if (event.finished && event.id == id)
                return &event;
        }
        return nullptr;
    }

    bool progress_of(std::int32_t id) const {
        for (const Event& event : recorder_->events) {
            if (!event.finished && event.id == id)
                return true;
        }
        return false;
    }

    std::vector<std::int32_t> finish_order() const {
        std::vector<std::int32_t> ids;
        for (const Event& event : recorder_->events) {
            if (event.finished)
                ids.push_back(event.id);
        }
        return ids;
    }

    bool await_finished(std::int32_t id) {
        return update_until([&] { return finished_of(id) != nullptr; });
    }

    // A missing file reads as size 0, the same as an empty one.
    std::uintmax_t size_of(const std::string& file) const {
        std::error_code error;
        const auto size = fs::file_size(temp_.path() / file, error);
        return error ? 0 : size;
    }

    bool requested(const std::string& path) const {
        for (const Json::Value& request : server_.requests()) {
            if (request["path"].asString() == path)
                return true;
        }
        return false;
    }

    // sim_folder_ must come before server_, which is built from its path. manager_ is declared
    // last, so it is destroyed first, before the recorder and server it uses.
    platform::testing::Temp_dir temp_;
    platform::testing::Temp_dir sim_folder_;
    Sim_process server_{
        Sim_process::Options{.folder = sim_folder_.path(), .tls = nullptr, .arguments = {}}};
    // The callback reaches the server through `this`, so it must not outlive the fixture.
    std::shared_ptr<Recorder> recorder_ =
        std::make_shared<Recorder>([this] { return server_.requests().size(); });
    std::unique_ptr<Download_mgr> manager_;
    double now_ms_ = 0;
};

// Only checks that the registry can create the component by its class name and that the result
// implements IDownload_mgr.
TEST_F(Download_mgr_test, registers_under_its_class_name) {
    const auto component = common::Component_registry::instance().create_component("Download_mgr");
    EXPECT_NE(std::dynamic_pointer_cast<IDownload_mgr>(component), nullptr);
}

// With ids first, first+1, first+2, the second download must finish with tag 2, v1 3001 (its size)
// and requests_seen 2. This shows the server had seen only two requests, so the third had not
// started.
TEST_F(Download_mgr_test, downloads_on_one_queue_run_one_after_another) {
    const std::int32_t first = download("/drip/3000/300", "first.bin", 1);
    const std::int32_t second = download("/drip/3001/300", "second.bin", 2);
    const std::int32_t third = download("/drip/3002/300", "third.bin", 3);
    ASSERT_TRUE(await_finished(third));

    EXPECT_EQ(finish_order(), (std::vector{first, second, third}));
    std::int32_t previous_id = first;
    for (const Event& event : recorder_->events) {
        // No event of a download comes before the previous one has ended.
        EXPECT_GE(event.id, previous_id);
        previous_id = event.id;
        if (event.finished) {
            EXPECT_EQ(event.code, 0);
            EXPECT_EQ(event.tag, static_cast<std::uint32_t>(event.id - first + 1));
            EXPECT_EQ(event.v1, 3000 + event.id - first);
            EXPECT_EQ(event.requests_seen, static_cast<std::size_t>(event.id - first + 1));
        }
    }
    EXPECT_EQ(size_of("first.bin"), 3000u);
    EXPECT_EQ(size_of("second.bin"), 3001u);
    EXPECT_EQ(size_of("third.bin"), 3002u);
}

// The slow download is on queue 0 and the quick one on queue 1. Quick finishes first only if the
// two queues really run at the same time.
TEST_F(Download_mgr_test, each_queue_runs_its_own_download) {
    const std::int32_t slow = download("/drip/2000/2000", "slow.bin", 0, 0);
    const std::int32_t quick = download("/bytes/10", "quick.bin", 0, 1);
    ASSERT_TRUE(await_finished(slow));
    EXPECT_EQ(finish_order(), (std::vector{quick, slow}));
}

// SetUp ticked at 0. At 1999 ms no update is due yet, so the task is not created and the library
// stays unloaded. At 2000 ms the update runs and loads it.
TEST_F(Download_mgr_test, updates_come_two_seconds_apart) {
    download("/bytes/10", "file.bin");
    manager_->tick_slow(1999);
    EXPECT_FALSE(library_mapped());
    manager_->tick_slow(2000);
    EXPECT_TRUE(library_mapped());
}

// Being idle gives no due time. Once work is queued, the due time is 0 + 2000 from the SetUp tick.
// The loop allows up to three extra updates for the manager to go idle.
TEST_F(Download_mgr_test, frames_are_wanted_only_while_there_is_work) {
    EXPECT_EQ(manager_->next_tick_due(500), std::nullopt) << "idle: no frame";
    const std::int32_t id = download("/bytes/10", "file.bin");
    EXPECT_EQ(manager_->next_tick_due(500), 2000.0);
    ASSERT_TRUE(await_finished(id));
    // One more update cleans up after the last download; then the manager is idle again.
    for (int i = 0; i < 3 && manager_->next_tick_due(now_ms_); ++i)
        update();
    EXPECT_EQ(manager_->next_tick_due(now_ms_), std::nullopt);
}

// A paused download that is still waiting is passed over: last finishes while paused was never
// requested from the server.
TEST_F(Download_mgr_test, a_paused_waiting_download_is_skipped_until_resumed) {
    const std::int32_t first = download("/drip/1000/500", "first.bin");
    const std::int32_t paused = download("/bytes/20", "paused.bin");
    const std::int32_t last = download("/bytes/30", "last.bin");
    EXPECT_TRUE(manager_->pause(paused));

    ASSERT_TRUE(await_finished(last));
    EXPECT_EQ(finish_order(), (std::vector{first, last}));
    EXPECT_FALSE(requested("/bytes/20"));

    EXPECT_TRUE(manager_->resume(paused));
    ASSERT_TRUE(await_finished(paused));
    EXPECT_EQ(size_of("paused.bin"), 20u);
}

// Five updates are ten fake seconds with no finish while paused. Cancelling must leave neither the
// file nor its ".part" file, and the next download on the queue must still run.
TEST_F(Download_mgr_test, a_running_download_pauses_resumes_and_cancels) {
    const std::int32_t paused = download("/drip/2000/1000", "paused.bin");
    ASSERT_TRUE(update_until([&] { return progress_of(paused); }));
    EXPECT_TRUE(manager_->pause(paused));
    for (int i = 0; i < 5; ++i)
        update();
    EXPECT_EQ(finished_of(paused), nullptr);
    EXPECT_TRUE(manager_->resume(paused));
    ASSERT_TRUE(await_finished(paused));
    EXPECT_EQ(finished_of(paused)->code, 0);
    EXPECT_EQ(size_of("paused.bin"), 2000u);

    const std::int32_t cancelled = download("/drip/2000/2000", "cancelled.bin");
    const std::int32_t next = download("/bytes/10", "next.bin");
    ASSERT_TRUE(update_until([&] { return progress_of(cancelled); }));
    EXPECT_TRUE(manager_->cancel(cancelled));
    ASSERT_TRUE(await_finished(next));
    EXPECT_EQ(finished_of(cancelled), nullptr);
    EXPECT_FALSE(fs::exists(temp_.path() / "cancelled.bin"));
    EXPECT_FALSE(fs::exists(temp_.path() / "cancelled.bin.part"));
}

// `gone` is released right after it is added, so each report goes out while one listener no longer
// exists. recorder_ must still get exactly one finished event.
TEST_F(Download_mgr_test, unknown_ids_are_reported_with_tag_0) {
    auto gone = std::make_shared<Recorder>([] { return 0; });
    manager_->add_listener(gone);
    gone.reset();

    const struct {
        std::function<bool(std::int32_t)> operation;
        std::int32_t code;
    } cases[] = {
        {[this](std::int32_t id) { return manager_->cancel(id); }, cancel_unknown_id},
        {[this](std::int32_t id) { return manager_->pause(id); }, pause_unknown_id},
        {[this](std::int32_t id) { return manager_->resume(id); }, resume_unknown_id},
    };
    for (const auto& c : cases) {
        recorder_->events.clear();
        // 424242 is an id that download() never returned.
        EXPECT_FALSE(c.operation(424242));
        ASSERT_EQ(recorder_->events.size(), 1u);
        const Event& event = recorder_->events.front();
        EXPECT_TRUE(event.finished);
        EXPECT_EQ(event.id, 424242);
        EXPECT_EQ(event.tag, 0u);
        EXPECT_EQ(event.code, c.code);
        EXPECT_EQ(event.v1, 0);
        EXPECT_EQ(event.v2, 0);
    }
}

// The HTTP status becomes the finish code, and neither the file nor its partial file may remain.
TEST_F(Download_mgr_test, a_failed_download_reports_its_error_and_leaves_no_file) {
    const std::int32_t id = download("/status/404", "missing.bin", 7);
    ASSERT_TRUE(await_finished(id));
    EXPECT_EQ(finished_of(id)->tag, 7u);
    EXPECT_EQ(finished_of(id)->code, 404);
    EXPECT_FALSE(fs::exists(temp_.path() / "missing.bin"));
    EXPECT_FALSE(fs::exists(temp_.path() / "missing.bin.part"));
}

// By the time the first finish has been seen the library is unmapped again, and the second
// download must map it afresh and succeed.
TEST_F(Download_mgr_test, the_library_is_released_when_idle_and_loaded_again_for_new_work) {
    EXPECT_FALSE(library_mapped());
    const std::int32_t first = download("/bytes/10", "first.bin");
    update();
    EXPECT_TRUE(library_mapped());
    ASSERT_TRUE(await_finished(first));
    EXPECT_FALSE(library_mapped());

    const std::int32_t second = download("/bytes/10", "second.bin");
    update();
    EXPECT_TRUE(library_mapped());
    ASSERT_TRUE(await_finished(second));
    EXPECT_EQ(finished_of(second)->code, 0);
    EXPECT_EQ(size_of("second.bin"), 10u);
}

// The manager asks for the downloader's own stall time-out, 20 seconds.
TEST_F(Download_mgr_test, a_silent_server_cannot_hold_its_queue) {
    constexpr std::int32_t curl_timed_out = 28;  // libcurl's CURLE_OPERATION_TIMEDOUT
    // The server accepts the connection and never answers.
    const downloader_testing::Silent_server silent(downloader_testing::Silence::no_answer);
    const std::int32_t stalled =
        manager_->download(silent.url("/silent.bin"), (temp_.path() / "silent.bin").string(), 3, 0);
    const std::int32_t next = download("/bytes/10", "next.bin");

    // The bound is larger than the default 30 s because the stall time-out runs in real time,
    // before the next download can even start.
    ASSERT_TRUE(update_until([&] { return finished_of(next) != nullptr; }, 90s));
    EXPECT_EQ(finish_order(), (std::vector{stalled, next}));
    EXPECT_EQ(finished_of(stalled)->code, curl_timed_out);
    EXPECT_EQ(finished_of(next)->code, 0);
    EXPECT_FALSE(fs::exists(temp_.path() / "silent.bin"));
}

// The new manager points at a library file that does not exist. After one update, creating the
// task fails and is reported as create_task_failed, with the caller's tag 5 and no file.
TEST_F(Download_mgr_test, without_the_library_new_downloads_fail_to_be_created) {
    make_manager(temp_.path() / "nowhere" / "quorl.dll");
    const std::int32_t id = download("/bytes/10", "file.bin", 5);
    update();
    const Event* event = finished_of(id);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->tag, 5u);
    EXPECT_EQ(event->code, create_task_failed);
    EXPECT_EQ(event->v1, 0);
    EXPECT_EQ(event->v2, 0);
    EXPECT_FALSE(fs::exists(temp_.path() / "file.bin"));
}

}  // namespace
}  // namespace omra_zast::upd_loader
