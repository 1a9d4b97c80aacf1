// The staged helper runs, a second copy gives up at once, and SIGTERM ends the first
// cleanly after the two-second exit delay. A lock that cannot be taken for another reason
// is an error, never taken for a second copy.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "log_file_reader.h"
#include "logging/ec_key.h"
#include "support/helper_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::Child_process;

constexpr char lock_failure[] = "the single-instance lock cannot be taken";

// The lines of the helper's text log, read with a key given to it in brask.cfg.
class Readable_log {
public:
    explicit Readable_log(const fs::path& helper_dir) : helper_dir_(helper_dir) {
        std::ofstream(helper_dir / "brask.cfg")
            << "[log]\npeer_key0=" << base::to_hex(key_.public_bytes().value()) << "\n";
    }

    std::vector<log_reader::Log_entry> entries() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(helper_dir_ / "log", error)) {
            if (entry.path().filename().string().starts_with("lumora.velk_helper."))
                return log_reader::read_log_file(entry.path(), &key_).entries;
        }
        return {};
    }

private:
    fs::path helper_dir_;
    base::Ec_key key_ = base::Ec_key::generate().value();
};

class Staged_helper : public testing::Test {
protected:
    velk_test::Helper_sandbox sandbox_;
};

TEST_F(Staged_helper, SecondCopyGivesUpAndSigtermEndsTheFirstAfterTheExitDelay) {
    Child_process first(sandbox_.helper_options("first"));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(first.running()) << first.standard_error();

    Child_process second(sandbox_.helper_options("second"));
    EXPECT_EQ(second.wait_for_exit(5s), 0);
    EXPECT_TRUE(first.running());

    const auto signalled = std::chrono::steady_clock::now();
    first.send_signal(SIGTERM);
    EXPECT_EQ(first.wait_for_exit(10s), 0);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 6s);
}

TEST_F(Staged_helper, ANewCopyStartsOnceTheFirstHasEnded) {
    {
        Child_process first(sandbox_.helper_options("first"));
        std::this_thread::sleep_for(500ms);
        first.send_signal(SIGKILL);
        first.wait_for_exit(5s);
    }
    Child_process next(sandbox_.helper_options("next"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(next.running()) << "the lock of a killed helper must be released";
    next.send_signal(SIGINT);
    EXPECT_EQ(next.wait_for_exit(10s), 0);
}

// Only another copy holding the lock means "give up quietly"; a runtime directory that is
// refused says nothing about another copy.
TEST_F(Staged_helper, ARefusedRuntimeDirectoryEndsTheStartWithAnError) {
    const velk_test::Temp_dir xdg_runtime_dir;
    const fs::path open_velk_dir = xdg_runtime_dir.path() / "velk";
    fs::create_directory(open_velk_dir);
    ASSERT_EQ(::chmod(open_velk_dir.c_str(), 0755), 0);
    const struct {
        const char* what;
        bool needs_root;
        std::function<void(const velk_test::Helper_sandbox&, Child_process::Options&)> refuse;
    } cases[] = {
        {"open to others", false,
         [&](const velk_test::Helper_sandbox&, Child_process::Options& options) {
             options.env["VELK_RUNTIME_DIR"] = "";  // empty counts as unset
             options.env["XDG_RUNTIME_DIR"] = xdg_runtime_dir.path().string();
         }},
        {"another user's", true,
         [](const velk_test::Helper_sandbox& sandbox, Child_process::Options&) {
             ASSERT_EQ(::chown(sandbox.runtime_dir().c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& c : cases) {
        if (c.needs_root && ::geteuid() != 0)
            continue;  // only root can give a folder to someone else
        velk_test::Helper_sandbox sandbox;
        const Readable_log log(sandbox.helper_dir());
        auto options = sandbox.helper_options();
        c.refuse(sandbox, options);

        Child_process helper(options);
        const auto status = helper.wait_for_exit(10s);
        ASSERT_TRUE(status) << c.what << ": the helper runs on";
        EXPECT_NE(*status, 0) << c.what;
        EXPECT_NE(helper.standard_error().find(std::string("ERROR: ") + lock_failure),
                  std::string::npos)
            << c.what << ": " << helper.standard_error();
        const auto entries = log.entries();
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [](const auto& entry) {
                                    return entry.header && entry.header->level == 5 &&
                                           entry.text.find(lock_failure) != std::string::npos;
                                }))
            << c.what << ": no ERROR line in the log";
    }
}

}  // namespace
