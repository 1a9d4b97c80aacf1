/*
 * Tests Shared_memory on a POSIX system, creating, joining, mapping, closing and refusing named
 * blocks. Each test points VELK_RUNTIME_DIR at a fresh directory and gives its block a random
 * name, so tests never share a block. TearDown removes that directory and this test's block files
 * in /dev/shm. The tests cover mapping at offsets that are not aligned, two creators joining one
 * block, a second create on an open object, opening a missing block, close, and refusing a planted
 * block whose mode is not 0600.
 */
#include "sys/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/runtime_dir.h"
#include "platform/shared_memory.h"
#include "support/log_capture.h"
#include "text/text_convert.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

// Every test gets its own runtime directory, and with it its own shared-memory namespace.
class SharedMemoryTest : public testing::Test {
protected:
    void SetUp() override {
        // One random number makes both the directory and the block name unique, so leftovers from
        // another run cannot collide.
        const std::string unique = std::to_string(std::random_device()());
        runtime_dir_ = fs::temp_directory_path() / ("velk_shm_test_" + unique);
        fs::create_directory(runtime_dir_);
        ::setenv("VELK_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        block_name_ = "velk_test_block_" + unique;
        // Shared_memory takes names in UTF-16, while the /dev/shm cleanup matches on the UTF-8
        // block_name_.
        from_utf8(block_name_, name_);
    }
    void TearDown() override {
        ::unsetenv("VELK_RUNTIME_DIR");
        fs::remove_all(runtime_dir_);
        // Block files outlive the process, so they are deleted here even when a test fails early.
        remove_blocks();
    }

    // A block stays in /dev/shm after its last holder closes it, unlike a Windows mapping.
    void remove_blocks() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
            // Only entries named after this test's block and a dot are removed, so blocks of other
            // tests stay.
            if (entry.path().filename().string().starts_with(block_name_ + ".")) {
                fs::remove(entry.path(), error);
            }
        }
    }

    fs::path runtime_dir_;
    std::string block_name_;
    std::u16string name_;
};

TEST_F(SharedMemoryTest, MapsAnyOffsetFromTheGranularityBelowIt) {
    const std::size_t granularity = platform::allocation_granularity();
    // With 4096-byte pages this is 70000: mapped from 69632 and handed out 368 bytes in.
    const std::uint64_t boundary = 17 * granularity;
    const std::uint64_t offset = boundary + 368;
    const char pattern[] = "velk shared bytes";

    Shared_memory writer;
    // Eighteen granularities leave room past the offset. With 4096-byte pages, 73728 bytes hold
    // 70000 plus the pattern.
    ASSERT_EQ(writer.create_or_open(name_, false, 18 * granularity), 0);
    auto* at_offset = static_cast<char*>(writer.map(offset, sizeof pattern));
    ASSERT_NE(at_offset, nullptr);
    std::memcpy(at_offset, pattern, sizeof pattern);

    // This view starts at the aligned boundary, so the pattern written through the unaligned view
    // must appear 368 bytes into it.
    auto* at_boundary = static_cast<char*>(writer.map(boundary, 368 + sizeof pattern));
    ASSERT_NE(at_boundary, nullptr);
    EXPECT_EQ(std::memcmp(at_boundary + 368, pattern, sizeof pattern), 0);

    Shared_memory reader;
    // Passing true opens an existing block and fails when the block is missing. Size 0 is passed
    // here because the block already exists.
    ASSERT_EQ(reader.create_or_open(name_, true, 0), 0);
    auto* read_back = static_cast<const char*>(reader.map(offset, sizeof pattern));
    ASSERT_NE(read_back, nullptr);
    EXPECT_EQ(std::memcmp(read_back, pattern, sizeof pattern), 0);
}

TEST_F(SharedMemoryTest, CreatingWhatAnotherCreatedJoinsIt) {
    Shared_memory first, second;
    ASSERT_EQ(first.create_or_open(name_, false, 2048), 0);
    ASSERT_EQ(second.create_or_open(name_, false, 2048), 0);

    auto* written = static_cast<char*>(first.map(0, 2048));
    auto* seen = static_cast<const char*>(second.map(0, 2048));
    ASSERT_NE(written, nullptr);
    ASSERT_NE(seen, nullptr);
    written[2047] = 'z';
    EXPECT_EQ(seen[2047], 'z');
}

// An object that already holds a block refuses to create another with error_already_exists and
// keeps its old name and size.
TEST_F(SharedMemoryTest, ASecondCreateOnTheSameObjectChangesNothing) {
    Shared_memory memory;
    ASSERT_EQ(memory.create_or_open(name_, false, 2048), 0);
    EXPECT_EQ(memory.create_or_open(u"another", false, 4096), Shared_memory::error_already_exists);
    EXPECT_TRUE(memory.valid());
    EXPECT_EQ(memory.name(), name_);
    EXPECT_EQ(memory.size(), 2048u);
}

TEST_F(SharedMemoryTest, OpeningAMissingBlockFails) {
    Shared_memory memory;
    EXPECT_NE(memory.create_or_open(name_, true, 2048), 0);
    EXPECT_FALSE(memory.valid());
    EXPECT_EQ(memory.size(), 0u);
    EXPECT_EQ(memory.map(0, 16), nullptr);
}

// unmap ignores pointers it does not know, whether already unmapped or never mapped, and close
// leaves the object empty and reusable.
TEST_F(SharedMemoryTest, CloseReleasesEverything) {
    Shared_memory memory;
    ASSERT_EQ(memory.create_or_open(name_, false, 4096), 0);
    void* kept = memory.map(0, 64);
    void* dropped = memory.map(100, 64);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(dropped, nullptr);
    memory.unmap(dropped);
    memory.unmap(dropped);  // no longer known: ignored
    int local = 0;
    memory.unmap(&local);

    memory.close();
    EXPECT_FALSE(memory.valid());
    EXPECT_EQ(memory.size(), 0u);
    EXPECT_EQ(memory.map(0, 16), nullptr);
    // A closed object may take a mapping again.
    EXPECT_EQ(memory.create_or_open(name_, false, 4096), 0);
}

TEST_F(SharedMemoryTest, ABlockSomeoneElseMadeReadableIsRefusedWithAnErrorLine) {
    const std::string ipc = platform::ipc_name(block_name_);
    // O_EXCL makes the test plant a new block rather than join a leftover one. fchmod then sets
    // mode 0644 exactly, whatever the umask.
    const int planted = ::shm_open(ipc.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(planted, 0);
    ASSERT_EQ(::fchmod(planted, 0644), 0);
    ::close(planted);
    const velk_test::Log_capture log(runtime_dir_, u"shared_memory_test");

    Shared_memory memory;
    // Create must not join the planted block because of its wider mode; it fails and logs the mode
    // it found.
    EXPECT_NE(memory.create_or_open(name_, false, 2048), 0);
    EXPECT_FALSE(memory.valid());
    EXPECT_EQ(memory.map(0, 2048), nullptr);
    const std::string text = log.text();
    EXPECT_NE(text.find("[ERROR]"), std::string::npos) << text;
    EXPECT_NE(text.find("[Shared_memory]create_or_open, " + block_name_ +
                        " refused: has mode 0644, not 0600"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace omra_zast::common
