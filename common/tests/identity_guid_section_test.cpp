/*
 * Tests Guid_section, which lets threads and processes share one machine GUID computation through
 * a named shared-memory object: the first caller of get runs the function it is given and
 * publishes the result, and later callers read that published value. SetUp points VELK_RUNTIME_DIR
 * at a fresh directory so each test resolves its own object name, and TearDown removes the object
 * before that directory goes. The tests count how often the computation runs across threads and
 * forked children. They also kill a claimer in mid-computation, stall an owner behind a pipe, and
 * check when the object disappears. A last test checks that read_machine_sources leaves the disk
 * out when no block device is found.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "identity/guid_section.h"
#include "identity/hdd_fetcher.h"
#include "identity/machine_sources.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"
#include "platform/shared_memory.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

// The value every compute function here returns; later get calls whose own function returns a
// different value show that the published value is read and nothing is recomputed.
const Machine_guid computed{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Every test gets its own runtime directory, and with it its own shared-memory namespace.
class GuidSectionTest : public testing::Test {
protected:
    void SetUp() override {
        // A random suffix keeps concurrent runs apart, and setenv with overwrite 1 replaces any
        // inherited VELK_RUNTIME_DIR.
        runtime_dir_ = fs::temp_directory_path() /
                       ("velk_guid_section_" + std::to_string(std::random_device()()));
        fs::create_directory(runtime_dir_);
        ::setenv("VELK_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    }
    void TearDown() override {
        // Removed while VELK_RUNTIME_DIR is still set, so the name resolves in this test's
        // namespace and not in a default one.
        platform::remove_shm_object(".KWGuid");
        ::unsetenv("VELK_RUNTIME_DIR");
        fs::remove_all(runtime_dir_);
    }

    fs::path runtime_dir_;
};

// A computation slow enough in steps for the other callers to arrive while it runs.
Machine_guid counted_compute(std::atomic<int>& calls) {
    // The count rises before the yields, so a second caller that started computing during the loop
    // would leave calls at 2 or more.
    ++calls;
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    return computed;
}

TEST_F(GuidSectionTest, ManyThreadsComputeOnce) {
    std::atomic<int> calls = 0;
    std::vector<Machine_guid> results(16);
    std::vector<std::thread> threads;
    // Each thread builds its own Guid_section on the same object, and each lambda writes only its
    // own element of results, so the threads need no lock between them.
    for (auto& result : results) {
        threads.emplace_back([&] {
            Guid_section section;
            result = section.get([&] { return counted_compute(calls); });
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Exactly one of the sixteen threads ran the computation; the other fifteen got its value.
    EXPECT_EQ(calls, 1);
    for (const auto& result : results) {
        EXPECT_EQ(result, computed);
    }
}

TEST_F(GuidSectionTest, ManyProcessesComputeOnce) {
    const fs::path marks = runtime_dir_ / "computed";
    std::vector<pid_t> children;
    // A child appends its pid to the marks file only when its compute function runs, so the file's
    // line count is the number of computations across all six processes.
    for (int i = 0; i < 6; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            Guid_section section;
            const Machine_guid guid = section.get([&] {
                std::ofstream(marks, std::ios::app) << ::getpid() << "\n";
                return computed;
            });
            ::_exit(section.is_shared() && guid == computed ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        // A child exits 0 only if its section attached to the shared object and it got the
        // computed value.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::ifstream stream(marks);
    int lines = 0;
    for (std::string line; std::getline(stream, line);) {
        ++lines;
    }
    EXPECT_EQ(lines, 1);
    // A fresh section in the parent must read the children's published value, because its own
    // function would return something else.
    Guid_section later;
    EXPECT_EQ(later.get([] { return Machine_guid{}; }), computed);
}

TEST_F(GuidSectionTest, AnObjectThatIsNotOursIsNotUsed) {
    const std::string name = platform::ipc_name(".KWGuid");
    // Creates the object by hand, with the right size and mode 0644 (fchmod overrides the umask)
    // but without Guid_section's own setup; O_EXCL makes the test fail rather than reuse an
    // existing object.
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ASSERT_EQ(::ftruncate(fd, Guid_section::size), 0);
    ::close(fd);
    Guid_section section;
    // The section refuses to attach, yet get still answers with the locally computed value.
    EXPECT_FALSE(section.is_shared());
    EXPECT_EQ(section.get([] { return computed; }), computed);
}

// Waits for a forked child and tells whether it exited with 0.
bool exited_cleanly(pid_t child) {
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool section_exists() {
    // Opened read-only only to test whether the object exists; the descriptor is closed at once.
    const int fd = ::shm_open(platform::ipc_name(".KWGuid").c_str(), O_RDONLY, 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

// One byte through a pipe, between a child and the test.
struct Pipe_signal {
    // The pipe is made before fork, so parent and child both hold both ends; await blocks until a
    // byte arrives and answers false on end of file or error.
    Pipe_signal() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe_signal() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void notify() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    bool await() {
        char byte = 0;
        return ::read(fds[0], &byte, 1) == 1;
    }
    int fds[2] = {-1, -1};
};

TEST_F(GuidSectionTest, AClaimLeftByAKilledProcessIsTakenOver) {
    const pid_t claimer = ::fork();
    // The claimer dies by SIGKILL inside its compute function, so its claim is never completed.
    if (claimer == 0) {
        Guid_section section;
        section.get([]() -> Machine_guid {
            ::raise(SIGKILL);  // as the launcher may end the helper
            return {};
        });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(claimer, &status, 0), claimer);
    // WIFSIGNALED separates death by the signal from the _exit(1) that would follow a return.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The later child arms alarm(5) before calling get; waiting out the dead claimer would end it
    // by SIGALRM, and exited_cleanly would fail.
    const pid_t later = ::fork();
    if (later == 0) {
        // Well inside the longest wait: only a take-over answers in time.
        ::alarm(5);
        Guid_section section;
        ::_exit(section.get([] { return computed; }) == computed ? 0 : 1);
    }
    ASSERT_TRUE(exited_cleanly(later));
    Guid_section now;
    EXPECT_EQ(now.get([] { return Machine_guid{}; }), computed) << "the take-over published it";
}

TEST_F(GuidSectionTest, AProcessStillComputingIsWaitedForOnlySoLong) {
    Pipe_signal claimed;
    Pipe_signal may_finish;
    const pid_t owner = ::fork();
    if (owner == 0) {
        Guid_section section;
        section.get([&] {
            claimed.notify();
            may_finish.await();
            return computed;
        });
        ::_exit(0);
    }
    // Waiting for the byte ensures the owner holds the claim before the impatient child starts.
    ASSERT_TRUE(claimed.await());
    const pid_t impatient = ::fork();
    if (impatient == 0) {
        ::alarm(5);
        const Machine_guid here{9, 9, 9};
        // With a 200 ms wait the impatient child gives up on the owner and answers with its own
        // value, here.
        Guid_section section(std::chrono::milliseconds(200));
        ::_exit(section.get([&] { return here; }) == here ? 0 : 1);
    }
    EXPECT_TRUE(exited_cleanly(impatient)) << "it computed the GUID itself";

    may_finish.notify();
    EXPECT_TRUE(exited_cleanly(owner));
    Guid_section after;
    // The impatient child's value was never published; the owner's value is what later readers
    // get.
    EXPECT_EQ(after.get([] { return Machine_guid{}; }), computed) << "the owner's GUID stands";
}

TEST_F(GuidSectionTest, TheSectionGoesWithTheLastProcessThatHasIt) {
    // The helper ends through terminate_current_process, so whatever that does at process end
    // applies to the object.
    const auto helper_run = [] {
        const pid_t helper = ::fork();
        if (helper == 0) {
            Guid_section section;
            section.get([] { return computed; });
            platform::terminate_current_process(0);
        }
        return exited_cleanly(helper);
    };
    {
        Guid_section still_here;
        ASSERT_TRUE(helper_run());
        // still_here keeps a holder in this process after the helper ends, so the object survives.
        EXPECT_TRUE(section_exists()) << "this process still has it";
    }
    // Runs this process's end-of-process removal by hand, after still_here is gone, so the object
    // goes with it.
    platform::remove_shm_objects_marked_for_process_end();
    EXPECT_FALSE(section_exists());

    // With no section held here the helper is the only holder, and the object is gone once it
    // ends.
    ASSERT_TRUE(helper_run());
    EXPECT_FALSE(section_exists()) << "its only process has ended";
}

TEST(IdentitySourcesTest, NoDiskAnswerLeavesTheDiskOut) {
    const fs::path empty = fs::temp_directory_path() / "velk_no_block_devices";
    // The fetcher is pointed at a directory that is never created, so no disk answers and
    // count_read counts the address plus the processor brand if one was read.
    const Machine_sources sources = read_machine_sources(CMacFetcher(), CHddFetcher(empty));
    EXPECT_FALSE(sources.disk);
    EXPECT_EQ(sources.disk_text(), "");
    EXPECT_EQ(hashes_of(sources).disk, "");
    EXPECT_EQ(sources.count_read(), sources.processor_brand.empty() ? 1 : 2);
    // Twelve characters for the six address bytes, whether the address came from an adapter or
    // from the fixed fallback.
    EXPECT_EQ(sources.mac_text().size(), 12u);
}

}  // namespace
}  // namespace omra_zast::common
