// Shared-memory objects outlive a helper that was killed: its page table and UI host block
// (named after its process id), the plugin's record and the machine-GUID section. The next
// helper in the same namespace removes what the killed one left, and a helper that ends
// normally leaves nothing behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime_dir.h"
#include "support/helper_sandbox.h"

namespace {

using namespace std::chrono_literals;
using velk_test::await_output_line;
using velk_test::Child_process;

constexpr char record_name[] = "LA{5A61C0DF-B322-41E3-9641-1B82F48C80F9}";
constexpr char pid_line[] = "helper started pid=";

const std::vector<std::string> key_info_steps = {
    "wait sys_standby",
    R"(send sys_key_info_set {"data":{"lumora_id":"123456789","login_type":1,)"
    R"("account_id":"sim_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})",
    "wait sys_plugin_ready",
};

class Shared_memory_leftovers : public testing::Test {
protected:
    // Object names carry a namespace taken from the runtime directory.
    void SetUp() override { setenv("VELK_RUNTIME_DIR", sandbox_.runtime_dir().c_str(), 1); }
    void TearDown() override { unsetenv("VELK_RUNTIME_DIR"); }

    // The objects of this sandbox's namespace in /dev/shm, as the helper names them.
    std::set<std::string> objects() const {
        const std::string sample = platform::ipc_name("x");
        const std::string name_space = sample.substr(sample.rfind('.'));
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
            const std::string file = entry.path().filename().string();
            if (file.ends_with(name_space))
                names.insert(file.substr(0, file.size() - name_space.size()));
        }
        return names;
    }

    // Each run's output goes to a folder of its own, named `run`.
    std::unique_ptr<Child_process> start_launcher(const std::string& run,
                                                  std::vector<std::string> steps) {
        steps.insert(steps.begin(), key_info_steps.begin(), key_info_steps.end());
        Child_process::Options options = sandbox_.launcher_options(steps);
        options.output_directory += "_" + run;
        auto launcher = std::make_unique<Child_process>(options);
        EXPECT_TRUE(await_output_line(*launcher, "recv sys_plugin_ready"))
            << launcher->standard_output() << launcher->standard_error();
        return launcher;
    }

    static int helper_pid(const Child_process& launcher) {
        for (const auto& line :
             velk_test::lines_starting_with(launcher.standard_output(), pid_line))
            return std::stoi(line.substr(sizeof pid_line - 1));
        return -1;
    }

    velk_test::Helper_sandbox sandbox_;
};

TEST_F(Shared_memory_leftovers, AKilledHelpersObjectsGoAtTheNextStartAndANormalEndLeavesNone) {
    auto killed = start_launcher("killed", {"sleep 60000"});
    const int killed_pid = helper_pid(*killed);
    ASSERT_GT(killed_pid, 0) << killed->standard_output();
    const std::string page_table = "comm_center" + std::to_string(killed_pid);
    const std::string ui_block = std::to_string(killed_pid) + "PLIM_Share_Mem";
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    while (!objects().contains(".KWGuid") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    const std::set<std::string> left = objects();
    ASSERT_EQ(left, (std::set<std::string>{page_table, ui_block, record_name, ".KWGuid"}));
    ASSERT_EQ(kill(killed_pid, SIGKILL), 0);
    killed.reset();
    EXPECT_EQ(objects(), left) << "nobody removes what a killed helper had";

    auto next = start_launcher("next", {"send sys_zast_exits"});
    const std::set<std::string> while_running = objects();
    EXPECT_FALSE(while_running.contains(page_table));
    EXPECT_FALSE(while_running.contains(ui_block));
    ASSERT_TRUE(await_output_line(*next, "helper exit status 0", 20s))
        << next->standard_output() << next->standard_error();
    EXPECT_EQ(objects(), std::set<std::string>{});
}

}  // namespace
