/*
 * Tests Mapped_file, which opens or creates a file at a fixed size and maps it so that stores go
 * straight into the file. The fixture gives each test a temporary directory. The helpers store
 * into the mapping through bytes() and check the result with ordinary streams and stat, so each
 * store is judged as the file shows it. The crash and file-size-limit cases run in a Forked_child,
 * so a killed process or a lowered limit stays out of the test runner.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"

namespace platform {
namespace {

using testing::Forked_child;
using testing::Pipe_signal;
using testing::Temp_dir;

// 3145890 is 3145728 (3 MiB) plus 162 bytes, so the last page is only partly used, and the tail
// store checks that the view reaches the very last byte.
constexpr std::size_t file_size = 3145890;  // not a whole number of pages

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void store(const Mapped_file& file, std::size_t offset, const std::string& text) {
    // No bounds check: callers keep offset plus text length within file_size.
    std::memcpy(file.bytes().data() + offset, text.data(), text.size());
}

struct stat status_of(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
}

// No holes: a store into the view can never need a block the disk no longer has.
void expect_fully_allocated(const std::filesystem::path& path) {
    const struct stat status = status_of(path);
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), file_size);
    // st_blocks counts 512-byte units, so blocks × 512 ≥ size means every byte has disk space; a
    // sparse file would show fewer blocks.
    EXPECT_GE(static_cast<std::size_t>(status.st_blocks) * 512, file_size);
}

class MappedFileTest : public ::testing::Test {
protected:
    Temp_dir temp_;
    std::filesystem::path path_ = temp_.path() / "ring.log";
};

// A new file starts zero-filled, with mode 0600 and fully allocated. A store through the view is
// visible to a plain read of the file without any flush.
TEST_F(MappedFileTest, ANewFileIsPrivateFullSizeAndTakesStoresAtOnce) {
    Mapped_file file(path_, file_size);
    ASSERT_TRUE(file.valid()) << file.error().message();
    ASSERT_EQ(file.bytes().size(), file_size);
    EXPECT_TRUE(std::ranges::all_of(file.bytes(), [](std::byte b) { return b == std::byte{0}; }));
    EXPECT_EQ(status_of(path_).st_mode & 0777, 0600u);
    expect_fully_allocated(path_);

    store(file, 0, "head");
    store(file, file_size - 4, "tail");
    const std::string content = read_file(path_);
    EXPECT_EQ(content.substr(0, 4), "head");
    EXPECT_EQ(content.substr(file_size - 4), "tail");
}

TEST_F(MappedFileTest, AnExistingFileIsMadeExactlyTheSizeAndKeepsItsBytes) {
    struct Case {
        const char* what;
        std::size_t size;
        bool sparse;
    };
    // Three starting files: 100 bytes, four times file_size, and exactly file_size but sparse.
    // Each must end up exactly file_size long and allocated, with its first four bytes still
    // "kept".
    for (const Case& existing : {Case{"shorter", 100, false}, Case{"longer", 4 * file_size, false},
                                 Case{"same size with holes", file_size, true}}) {
        SCOPED_TRACE(existing.what);
        std::filesystem::remove(path_);
        std::ofstream(path_, std::ios::binary) << "kept";
        std::filesystem::resize_file(path_, existing.size);  // leaves holes
        if (!existing.sparse) {
            // Rewriting with real data removes the holes that resize_file left, so only the third
            // case starts sparse.
            std::ofstream(path_, std::ios::binary) << "kept" << std::string(existing.size - 4, 'x');
        }

        Mapped_file file(path_, file_size);
        ASSERT_TRUE(file.valid()) << file.error().message();
        EXPECT_EQ(std::memcmp(file.bytes().data(), "kept", 4), 0);
        expect_fully_allocated(path_);
    }
}

TEST_F(MappedFileTest, StoresOutliveAKilledProcess) {
    Pipe_signal stored;
    Forked_child child([&] {
        Mapped_file file(path_, file_size);
        store(file, 1000, "last words");
        stored.notify();
        ::pause();
        return 0;
    });
    ASSERT_TRUE(stored.await(10000));
    ::kill(child.pid(), SIGKILL);
    EXPECT_EQ(child.wait(), -1);

    EXPECT_EQ(read_file(path_).substr(1000, 10), "last words");
}

TEST_F(MappedFileTest, FlushWritesAndTouchSetsOnlyTheLastWriteTime) {
    Mapped_file file(path_, file_size);
    ASSERT_TRUE(file.valid());
    store(file, 0, "flushed");
    EXPECT_TRUE(file.flush()) << file.error().message();

    // Both times are set two days back. touch must then move only the modification time to the
    // last minute, leave the access time alone, and record no error.
    const timespec two_days_ago{::time(nullptr) - 2 * 24 * 3600, 0};
    const timespec old_times[2] = {two_days_ago, two_days_ago};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), old_times, 0), 0);
    EXPECT_TRUE(file.touch()) << file.error().message();
    const struct stat status = status_of(path_);
    EXPECT_GE(status.st_mtim.tv_sec, ::time(nullptr) - 60);
    EXPECT_EQ(status.st_atim.tv_sec, two_days_ago.tv_sec);
    EXPECT_FALSE(file.error());
}

TEST_F(MappedFileTest, FailuresAreReported) {
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::size_t size;
        int error;
    };
    // A directory, a path inside a missing directory and a zero size must each fail with the
    // listed errno. The failed object has an empty view, and both flush and touch return false.
    for (const Case& failing :
         {Case{"a folder", temp_.path(), file_size, EISDIR},
          Case{"in a missing folder", temp_.path() / "none" / "f", 10, ENOENT},
          Case{"of no size", path_, 0, EINVAL}}) {
        SCOPED_TRACE(failing.what);
        Mapped_file file(failing.path, failing.size);
        EXPECT_FALSE(file.valid());
        EXPECT_TRUE(file.bytes().empty());
        EXPECT_EQ(file.error(), std::error_code(failing.error, std::system_category()));
        EXPECT_FALSE(file.flush());
        EXPECT_FALSE(file.touch());
    }
}

// As a full disk would: the blocks cannot be had, so nothing is mapped.
TEST_F(MappedFileTest, AFileThatCannotBeAllocatedIsRefused) {
    Forked_child child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Half of file_size as the limit makes it impossible to allocate the full file.
        const rlimit small{file_size / 2, file_size / 2};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const Mapped_file file(path_, file_size);
        return !file.valid() && file.error().value() == EFBIG ? 0 : 1;
    });
    EXPECT_EQ(child.wait(), 0);
    // The file may have been created, but it must stay shorter than the requested size.
    EXPECT_LT(std::filesystem::file_size(path_), file_size);
}

}  // namespace
}  // namespace platform
