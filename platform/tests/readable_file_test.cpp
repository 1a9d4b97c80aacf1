/*
 * Tests open_readable_file, which gives a descriptor and size or, on failure, nullopt with the
 * errno value in the error code. Also tests that Owned_fd::release hands over a descriptor without
 * closing it.
 */
#include "platform/readable_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "test_support.h"

namespace platform {
namespace {

using testing::Temp_dir;

TEST(Readable_file, AFileOpensForReadingWithItsSize) {
    const Temp_dir temp;
    const auto path = temp.path() / "picture.jpg";
    std::ofstream(path, std::ios::binary) << "0123456789";

    std::error_code error;
    std::optional<Readable_file> file = open_readable_file(path, error);
    ASSERT_TRUE(file);
    EXPECT_FALSE(error);
    // The size matches the ten bytes written, and the descriptor reads from the start.
    EXPECT_EQ(file->size, 10u);
    // Four zeroed bytes, so three read bytes still leave a terminating NUL for EXPECT_STREQ.
    char first[4] = {};
    EXPECT_EQ(::read(file->fd.get(), first, 3), 3);
    EXPECT_STREQ(first, "012");
}

TEST(Readable_file, AMissingFileAndAFolderAreRefusedWithTheirReason) {
    const Temp_dir temp;
    // Each path with the errno value the error code must carry: ENOENT for a missing file, EISDIR
    // for a folder.
    const std::pair<std::filesystem::path, int> cases[] = {
        {temp.path() / "missing.jpg", ENOENT},
        {temp.path(), EISDIR},
    };
    for (const auto& [path, reason] : cases) {
        std::error_code error;
        EXPECT_FALSE(open_readable_file(path, error)) << path;
        EXPECT_EQ(error.value(), reason) << path;
    }
}

TEST(Owned_fd, AReleasedDescriptorIsLeftOpenForItsNewOwner) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const Owned_fd write_end(pipe_ends[1]);
    int released = -1;
    {
        Owned_fd read_end(pipe_ends[0]);
        // release returns the descriptor and leaves read_end invalid, so leaving the scope does
        // not close it; the read below proves it is still open.
        released = read_end.release();
        EXPECT_FALSE(read_end.valid());
    }
    EXPECT_EQ(released, pipe_ends[0]);
    EXPECT_EQ(::write(write_end.get(), "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(released, &byte, 1), 1);
    ::close(released);
}

}  // namespace
}  // namespace platform
