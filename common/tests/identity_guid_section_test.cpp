#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "identity/guid_section.h"
#include "identity/hdd_fetcher.h"
#include "identity/machine_sources.h"
#include "platform/runtime_dir.h"
#include "platform/shared_memory.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

const Machine_guid computed{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Every test gets its own runtime directory, and with it its own shared-memory namespace.
class GuidSectionTest : public testing::Test {
protected:
    void SetUp() override {
        runtime_dir_ = fs::temp_directory_path() /
                       ("velk_guid_section_" + std::to_string(std::random_device()()));
        fs::create_directory(runtime_dir_);
        ::setenv("VELK_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    }
    void TearDown() override {
        platform::remove_shm_object(".KWGuid");
        ::unsetenv("VELK_RUNTIME_DIR");
        fs::remove_all(runtime_dir_);
    }

    fs::path runtime_dir_;
};

// A computation slow enough in steps for the other callers to arrive while it runs.
Machine_guid counted_compute(std::atomic<int>& calls) {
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
    for (auto& result : results) {
        threads.emplace_back([&] {
            Guid_section section;
            result = section.get([&] { return counted_compute(calls); });
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(calls, 1);
    for (const auto& result : results) {
        EXPECT_EQ(result, computed);
    }
}

TEST_F(GuidSectionTest, ManyProcessesComputeOnce) {
    const fs::path marks = runtime_dir_ / "computed";
    std::vector<pid_t> children;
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
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::ifstream stream(marks);
    int lines = 0;
    for (std::string line; std::getline(stream, line);) {
        ++lines;
    }
    EXPECT_EQ(lines, 1);
    Guid_section later;
    EXPECT_EQ(later.get([] { return Machine_guid{}; }), computed);
}

TEST_F(GuidSectionTest, AnObjectThatIsNotOursIsNotUsed) {
    const std::string name = platform::ipc_name(".KWGuid");
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ASSERT_EQ(::ftruncate(fd, Guid_section::size), 0);
    ::close(fd);
    Guid_section section;
    EXPECT_FALSE(section.is_shared());
    EXPECT_EQ(section.get([] { return computed; }), computed);
}

TEST(IdentitySourcesTest, NoDiskAnswerLeavesTheDiskOut) {
    const fs::path empty = fs::temp_directory_path() / "velk_no_block_devices";
    const Machine_sources sources = read_machine_sources(CMacFetcher(), CHddFetcher(empty));
    EXPECT_FALSE(sources.disk);
    EXPECT_EQ(sources.disk_text(), "");
    EXPECT_EQ(hashes_of(sources).disk, "");
    EXPECT_EQ(sources.count_read(), sources.processor_brand.empty() ? 1 : 2);
    EXPECT_EQ(sources.mac_text().size(), 12u);
}

}  // namespace
}  // namespace omra_zast::common
