/*
 * Tests protect_standard_streams in forked children, so closing or redirecting descriptors never
 * touches the test process: closed standard descriptors must be reopened on /dev/null, open ones
 * left alone, and a write to a pipe with no reader must fail with EPIPE rather than end the
 * process.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/debug_output.h"
#include "test_support.h"

namespace platform {
namespace {

using testing::Forked_child;
using testing::Temp_dir;

// Matches by device number against /dev/null, so any descriptor open on that character device
// counts.
bool is_null_device(int fd) {
    struct stat null_device {};
    struct stat status {};
    return ::stat("/dev/null", &null_device) == 0 && ::fstat(fd, &status) == 0 &&
           S_ISCHR(status.st_mode) && status.st_rdev == null_device.st_rdev;
}

// Which standard descriptors a child closes before it protects them.
TEST(StandardStreams, ClosedOnesAreOpenedOnNullSoNoLaterFileTakesThem) {
    const int closed_sets[][3] = {{0, 1, 2}, {2, -1, -1}, {0, 2, -1}, {1, -1, -1}};
    for (const auto& closed : closed_sets) {
        Temp_dir temp;
        const auto log_file = temp.path() / "log.txt";
        Forked_child child([&] {
            for (const int fd : closed) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
            protect_standard_streams();
            // With every standard descriptor taken, open must return at least 3; a lower result
            // means a closed one was left free and the log file took it.
            const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT, 0600);
            if (log <= STDERR_FILENO) {
                return 1;
            }
            output_debug_string("meant for standard error");
            for (const int fd : closed) {
                if (fd >= 0 && !is_null_device(fd)) {
                    return 2;
                }
            }
            return 0;
        });
        EXPECT_EQ(child.wait(), 0) << "closed first: " << closed[0];
        // Debug output meant for standard error must not have reached the log file.
        EXPECT_EQ(std::filesystem::file_size(log_file), 0u);
    }
}

TEST(StandardStreams, OpenOnesAreLeftAsTheyAre) {
    Forked_child child([] {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0 || ::dup2(pipe_ends[1], STDOUT_FILENO) < 0) {
            return 1;
        }
        protect_standard_streams();
        return is_null_device(STDOUT_FILENO) ? 2 : 0;
    });
    EXPECT_EQ(child.wait(), 0);
}

TEST(StandardStreams, AWriteWhoseReaderHasGoneFailsInsteadOfEndingTheProcess) {
    Forked_child child([] {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0 || ::dup2(pipe_ends[1], STDERR_FILENO) < 0) {
            return 1;
        }
        ::close(pipe_ends[0]);
        protect_standard_streams();
        // The debug write comes first and must not end the child either.
        output_debug_string("the reader of standard error is gone");
        return ::write(STDERR_FILENO, "x", 1) == -1 && errno == EPIPE ? 0 : 2;
    });
    EXPECT_EQ(child.wait(), 0) << "a child ended by SIGPIPE reports -1";
}

}  // namespace
}  // namespace platform
