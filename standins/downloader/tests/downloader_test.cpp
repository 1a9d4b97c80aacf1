/*
 * Tests the downloader library through its exported create and release functions, loaded at run
 * time the way a host would load them. Each test starts tasks against a local simulated web server
 * (Sim_process) or a Silent_server, then drives every transfer by calling Run in a polling loop,
 * since events arrive only from inside Run. The Recorder observer keeps the progress and finish
 * events, which the tests then check together with the files on disk. The checks are that a
 * destination appears only after success and that no ".part" file is left after a failure, a stop
 * or a delete.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"
#include "quorl/tiny_downloader.h"
#include "silent_server.h"
#include "sim_process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using web_service_sim::testing::Sim_process;

// The arguments of one OnFinished call, kept in the order the calls arrived.
struct Finished {
    std::int32_t task_id;
    std::int32_t error_code;
    std::int64_t bytes;
    std::int64_t http_status;
};

// Keeps only the done and total values of each progress call and ignores the other arguments; the
// tests read these vectors directly between Run calls.
struct Recorder final : quorl::ITinyDownloaderEvent {
    void OnProgress(std::int32_t,
                    std::intptr_t,
                    std::int64_t done,
                    std::int64_t,
                    std::int64_t total,
                    std::int64_t,
                    std::int64_t) override {
        done_values.push_back(done);
        last_total = total;
    }
    void OnFinished(std::int32_t task_id,
                    std::intptr_t,
                    std::int32_t error_code,
                    std::int64_t bytes,
                    std::int64_t http_status) override {
        finished.push_back({task_id, error_code, bytes, http_status});
    }

    std::vector<std::int64_t> done_values;
    std::int64_t last_total = -1;
    std::vector<Finished> finished;
};

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string content_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Downloader_test : public testing::Test {
protected:
    void SetUp() override {
        // An assertion failing here ends SetUp with downloader_ still null, so TearDown skips the
        // release.
        ASSERT_TRUE(library_.load(VELK_DOWNLOADER_LIBRARY_FILE)) << library_.error();
        const auto create =
            library_.function<quorl::CreateTinyDownloader_fn>("_CreateTinyDownloader@0");
        release_ = library_.function<quorl::ReleaseTinyDownloader_fn>("_ReleaseTinyDownloader@4");
        ASSERT_NE(create, nullptr);
        ASSERT_NE(release_, nullptr);
        downloader_ = create();
        ASSERT_NE(downloader_, nullptr);
        downloader_->AddObserver(&recorder_);
        // Every test starts from these settings; the stall test raises the stall timeout itself.
        downloader_->SetMaxConnections(8);
        downloader_->SetSpeedLimit(0);
        downloader_->SetStallTimeout(0);
    }

    // Releases through the library's own function, and does so before library_ and recorder_ are
    // destroyed, because members outlive TearDown.
    void TearDown() override {
        if (downloader_ != nullptr)
            release_(downloader_);
    }

    // The extra CreateTask arguments are all zero. EXPECT rather than ASSERT lets the test carry
    // on, so a failed create returns -1 here.
    std::int32_t start(const std::string& url, const fs::path& destination) {
        const std::int32_t task_id =
            downloader_->CreateTask(url.c_str(), destination.c_str(), 0, 0, 0);
        EXPECT_NE(task_id, -1);
        EXPECT_NE(downloader_->StartTask(task_id), 0);
        return task_id;
    }

    // Runs the downloader until the condition holds; the loopback transfers get a generous
    // bound.
    bool run_until(const std::function<bool()>& condition) {
        // Calls Run, then checks the condition, pausing 2 ms between rounds. Returning false on
        // timeout makes the caller's ASSERT fail instead of the test hanging.
        for (auto deadline = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
            downloader_->Run();
            if (condition())
                return true;
        }
        return false;
    }

    // Uses at least, not exactly, so an extra event does not keep the loop running to the
    // deadline.
    bool await_finished(std::size_t count) {
        return run_until([&] { return recorder_.finished.size() >= count; });
    }

    platform::testing::Temp_dir temp_;
    platform::testing::Temp_dir sim_folder_;
    // Declared after sim_folder_ because members are built in declaration order, and its folder
    // must already exist.
    Sim_process server_{
        Sim_process::Options{.folder = sim_folder_.path(), .tls = nullptr, .arguments = {}}};
    platform::Dynamic_library library_;
    quorl::ReleaseTinyDownloader_fn release_ = nullptr;
    quorl::ITinyDownloader* downloader_ = nullptr;
    Recorder recorder_;
};

// One transfer checked end to end: the finish event, progress that only grows and ends at the full
// size, the content, and the ".part" file gone.
TEST_F(Downloader_test, a_download_appears_at_its_destination_only_when_complete) {
    const fs::path destination = temp_.path() / "file.bin";
    const std::int32_t task_id = start(server_.url("/drip/100000/500"), destination);

    ASSERT_TRUE(await_finished(1));
    const Finished& end = recorder_.finished.front();
    EXPECT_EQ(end.task_id, task_id);
    EXPECT_EQ(end.error_code, 0);
    EXPECT_EQ(end.bytes, 100000);
    EXPECT_EQ(end.http_status, 200);
    ASSERT_FALSE(recorder_.done_values.empty());
    // Non-decreasing: equal neighbouring values pass, but any step backwards fails.
    EXPECT_TRUE(std::is_sorted(recorder_.done_values.begin(), recorder_.done_values.end()));
    EXPECT_EQ(recorder_.done_values.back(), 100000);
    EXPECT_EQ(recorder_.last_total, 100000);

    const std::string content = content_of(destination);
    ASSERT_EQ(content.size(), 100000u);
    EXPECT_EQ(content.substr(0, 12), "012345678901");
    EXPECT_FALSE(fs::exists(temp_.path() / "file.bin.part"));
}

// For HTTP failures the error code is the status itself, as with 404 and 503; for transport
// failures it is a CURLcode. Clearing finished each round makes front() the current case's event,
// even though the destination is reused.
TEST_F(Downloader_test, a_failed_download_leaves_no_file) {
    const struct {
        std::string url;
        std::int32_t error_code;
    } cases[] = {
        {server_.url("/status/404"), 404},
        {server_.url("/status/503"), 503},
        {"http://127.0.0.1:1/closed", CURLE_COULDNT_CONNECT},
        {"file:///etc/hostname", CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const auto& c : cases) {
        recorder_.finished.clear();
        const fs::path destination = temp_.path() / "failed.bin";
        start(c.url, destination);
        ASSERT_TRUE(await_finished(1)) << c.url;
        EXPECT_EQ(recorder_.finished.front().error_code, c.error_code) << c.url;
        EXPECT_FALSE(fs::exists(destination)) << c.url;
        EXPECT_FALSE(fs::exists(temp_.path() / "failed.bin.part")) << c.url;
    }
}

// A stop must remove the partial file at once and report no finish. A restart of the same id must
// then fetch all 10000 bytes, not append to what came before.
TEST_F(Downloader_test, a_stopped_download_leaves_nothing_and_starts_again_from_the_first_byte) {
    const fs::path destination = temp_.path() / "slow.bin";
    const fs::path part = temp_.path() / "slow.bin.part";
    const std::int32_t task_id = start(server_.url("/drip/10000/1000"), destination);
    // Waiting for the first progress event ensures the transfer is under way, so the ".part" file
    // exists before the stop.
    ASSERT_TRUE(run_until([&] { return !recorder_.done_values.empty(); }));
    EXPECT_TRUE(fs::exists(part));

    EXPECT_NE(downloader_->StopTask(task_id), 0);
    EXPECT_FALSE(fs::exists(part));
    // Twenty Run rounds give any late finish event a chance to arrive; none may come for a stopped
    // task.
    for (int i = 0; i < 20; ++i)
        downloader_->Run();
    EXPECT_TRUE(recorder_.finished.empty());

    EXPECT_NE(downloader_->StartTask(task_id), 0);
    ASSERT_TRUE(await_finished(1));
    EXPECT_EQ(recorder_.finished.front().error_code, 0);
    // A file of exactly 10000 bytes shows that the restart did not append to the bytes received
    // before the stop.
    EXPECT_EQ(content_of(destination).size(), 10000u);
    EXPECT_FALSE(fs::exists(part));
}

// Each kind of silence, from no connection through no answer to a cut-off answer, must end in
// CURLE_OPERATION_TIMEDOUT and leave no files. Each server is destroyed at the end of its round.
TEST_F(Downloader_test, a_silent_server_fails_its_download_after_the_stall_time_out) {
    using downloader_testing::Silence;
    downloader_->SetStallTimeout(1);
    for (const Silence silence :
         {Silence::no_connection, Silence::no_answer, Silence::half_an_answer}) {
        const downloader_testing::Silent_server server(silence);
        recorder_.finished.clear();
        const fs::path destination = temp_.path() / "silent.bin";
        start(server.url("/file.bin"), destination);
        ASSERT_TRUE(await_finished(1)) << static_cast<int>(silence);
        EXPECT_EQ(recorder_.finished.front().error_code, CURLE_OPERATION_TIMEDOUT)
            << static_cast<int>(silence);
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_FALSE(fs::exists(temp_.path() / "silent.bin.part"));
    }
}

// Refusals answer 0 from StartTask, StopTask and DeleteTask, and -1 from CreateTask. An empty URL
// or an empty destination is refused at creation.
TEST_F(Downloader_test, unknown_and_deleted_tasks_are_refused) {
    EXPECT_EQ(downloader_->StartTask(99), 0);
    EXPECT_EQ(downloader_->StopTask(99), 0);
    EXPECT_EQ(downloader_->DeleteTask(99), 0);
    EXPECT_EQ(downloader_->CreateTask("", "x", 0, 0, 0), -1);
    EXPECT_EQ(downloader_->CreateTask(server_.url("/bytes/1").c_str(), "", 0, 0, 0), -1);

    const std::string url = server_.url("/bytes/10");
    const std::string unwritable = (temp_.path() / "no" / "such" / "folder").string();
    // A destination inside a folder that does not exist passes CreateTask, but StartTask then
    // refuses it.
    const std::int32_t stuck = downloader_->CreateTask(url.c_str(), unwritable.c_str(), 0, 0, 0);
    EXPECT_EQ(downloader_->StartTask(stuck), 0);

    const std::int32_t task_id = start(url, temp_.path() / "deleted.bin");
    // A deleted task cannot be started again, and it reports no finish or partial file even after
    // twenty Run rounds.
    EXPECT_NE(downloader_->DeleteTask(task_id), 0);
    EXPECT_EQ(downloader_->StartTask(task_id), 0);
    for (int i = 0; i < 20; ++i)
        downloader_->Run();
    EXPECT_TRUE(recorder_.finished.empty());
    EXPECT_FALSE(fs::exists(temp_.path() / "deleted.bin.part"));
}

}  // namespace
