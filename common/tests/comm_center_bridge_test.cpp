/*
 * Tests the C function table that pages use to reach the comm center. One test publishes the
 * table, finds it in shared memory by name and calls a registered service both synchronously and
 * asynchronously; the other calls every entry with null texts. Before each test the fixture points
 * VELK_RUNTIME_DIR at a new temporary directory. Afterwards it removes the shared-memory object
 * and the directory, so the name (js_bridge_name_prefix plus this process's id) starts unused each
 * time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include "comm_center/comm_center.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "sys/shared_memory.h"
#include "text/text_convert.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

// Its own runtime directory gives the test its own shared-memory namespace.
class CommCenterBridge : public testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps separate runs on one machine from sharing a directory and so a
        // shared-memory namespace.
        runtime_dir_ = fs::temp_directory_path() /
                       ("velk_comm_test_" + std::to_string(std::random_device()()));
        fs::create_directory(runtime_dir_);
        ::setenv("VELK_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        name_ = std::string(js_bridge_name_prefix) + std::to_string(platform::current_process_id());
    }
    void TearDown() override {
        // The object outlives its last holder on Linux, unlike the Windows mapping.
        platform::remove_shm_object(name_);
        ::unsetenv("VELK_RUNTIME_DIR");
        fs::remove_all(runtime_dir_);
    }

    fs::path runtime_dir_;
    std::string name_;
};

struct Async_answer {
    std::mutex mutex;
    std::condition_variable done;
    std::string result;
    std::string user_data;
    bool answered = false;
};

// Notified under the lock: the test may destroy the answer as soon as it sees it answered.
void record_answer(void* context, const char* result, const char* user_data) {
    auto* answer = static_cast<Async_answer*>(context);
    std::lock_guard lock(answer->mutex);
    answer->result = result;
    answer->user_data = user_data;
    answer->answered = true;
    answer->done.notify_all();
}

TEST_F(CommCenterBridge, PageHostFindsTheTableByNameAndCallsThroughIt) {
    control_base owner;
    register_service(
        "Srv_bridge_echo",
        [](const std::string& body, std::string& result) { result = "echo " + body; }, &owner);
    ASSERT_TRUE(publish_js_bridge());

    Shared_memory page_host;
    std::u16string name;
    from_utf8(name_, name);
    ASSERT_EQ(page_host.create_or_open(name, true, js_bridge_table_size), 0);
    // The table sits at offset 0 of the mapping, so the page host calls through function pointers
    // read straight from the mapped bytes.
    const auto* table = static_cast<const js_bridge_table*>(page_host.map(0, js_bridge_table_size));
    ASSERT_NE(table, nullptr);

    // The result text is allocated on the bridge's side and is handed back through the table's own
    // free_result.
    char* result = nullptr;
    table->call_service("Srv_bridge_echo", "{}", &result);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "echo {}");
    table->free_result(result);

    Async_answer answer;
    // The answer arrives later through record_answer, with this context and user data. The wait is
    // bounded, so a lost answer fails the test instead of hanging it.
    table->asyn_call_service("Srv_bridge_echo", "[]", &answer, &record_answer, "mine");
    std::unique_lock lock(answer.mutex);
    ASSERT_TRUE(
        answer.done.wait_for(lock, std::chrono::seconds(10), [&] { return answer.answered; }));
    EXPECT_EQ(answer.result, "echo []");
    EXPECT_EQ(answer.user_data, "mine");
}

TEST_F(CommCenterBridge, NullTextsFromAPageAreIgnored) {
    // Taken straight from js_bridge(), without publishing it in shared memory first.
    const js_bridge_table& table = js_bridge();
    char* result = nullptr;
    // Even with no name and no body, the caller gets back an empty string that it must free, not
    // nullptr.
    table.call_service(nullptr, nullptr, &result);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "");
    table.free_result(result);
    // A null result slot is tolerated, and the remaining calls must simply return without
    // crashing.
    table.call_service("Srv_bridge_echo", "{}", nullptr);
    table.register_js_broadcast(nullptr, nullptr, nullptr);
    table.send_broadcast(nullptr, nullptr);
    table.asyn_call_service(nullptr, nullptr, nullptr, nullptr, nullptr);
    table.free_result(nullptr);
}

}  // namespace
}  // namespace omra_zast::common
