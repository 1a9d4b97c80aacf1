#include "sys/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace omra_zast::common {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t line_bytes = 10;  // "line 0001" and its newline

std::string numbered_line(int number) {
    std::string digits = std::to_string(number);
    return "line " + std::string(4 - digits.size(), '0') + digits;
}

// A pipe whose reader has not read yet: its buffer is full, so the next write waits for it.
class Stuck_pipe {
public:
    Stuck_pipe() {
        // As in the helper: a write to a pipe without a reader fails instead of ending us.
        ::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        read_end_ = ends[0];
        write_end_ = ends[1];
        fill();
    }
    ~Stuck_pipe() {
        close_reader();
        ::close(write_end_);
    }
    Stuck_pipe(const Stuck_pipe&) = delete;
    Stuck_pipe& operator=(const Stuck_pipe&) = delete;

    int write_end() const { return write_end_; }
    void close_reader() {
        if (read_end_ >= 0)
            ::close(read_end_);
        read_end_ = -1;
    }
    // The next `size` bytes written after what filled the pipe.
    std::string read(std::size_t size) {
        read_exactly(std::exchange(filled_, 0));
        return read_exactly(size);
    }

private:
    // Byte by byte at the end, so that not even a short line fits.
    void fill() {
        ::fcntl(write_end_, F_SETFL, O_NONBLOCK);
        const std::string page(4096, 'x');
        for (ssize_t put; (put = ::write(write_end_, page.data(), page.size())) > 0;)
            filled_ += static_cast<std::size_t>(put);
        while (::write(write_end_, "x", 1) == 1)
            ++filled_;
        ::fcntl(write_end_, F_SETFL, 0);
    }
    std::string read_exactly(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t got = 0; got < size;) {
            const ssize_t part = ::read(read_end_, bytes.data() + got, size - got);
            if (part <= 0)
                throw std::runtime_error("the pipe ended early");
            got += static_cast<std::size_t>(part);
        }
        return bytes;
    }

    int read_end_ = -1;
    int write_end_ = -1;
    std::size_t filled_ = 0;
};

TEST(Console_output, LinesBeyondTheBoundAreDroppedAndCountedWhileTheOlderOnesKeepTheirTurn) {
    Stuck_pipe pipe;
    Console_output output(pipe.write_end(), 6 * line_bytes + line_bytes / 2);
    for (int number = 0; number < 9; ++number)
        output.write_line(numbered_line(number));
    EXPECT_EQ(output.dropped_lines(), 3u);

    EXPECT_EQ(pipe.read(6 * line_bytes),
              "line 0000\nline 0001\nline 0002\nline 0003\nline 0004\nline 0005\n");
    ASSERT_TRUE(output.flush(30s));
    output.write_line(numbered_line(9));
    EXPECT_EQ(pipe.read(line_bytes), "line 0009\n") << "room again once the reader has read";
    EXPECT_EQ(output.dropped_lines(), 3u);
}

TEST(Console_output, ALineLargerThanTheWholeBoundIsDropped) {
    Stuck_pipe pipe;
    Console_output output(pipe.write_end(), 100);
    output.write_line(std::string(100, 'a'));  // 101 bytes with its newline
    output.write_line(std::string(99, 'b'));
    EXPECT_EQ(output.dropped_lines(), 1u);
    EXPECT_EQ(pipe.read(100), std::string(99, 'b') + "\n");
}

TEST(Console_output, AFlushGivesUpOnAReaderThatDoesNotRead) {
    Stuck_pipe pipe;
    Console_output output(pipe.write_end());
    output.write_line("waits for ever");
    EXPECT_FALSE(output.flush(100ms));
    pipe.close_reader();  // lets the writer end with the test
}

TEST(Console_output, LinesToAReaderThatHasGoneAreCountedAsDroppedAndNothingElseHappens) {
    Stuck_pipe pipe;
    pipe.close_reader();
    Console_output output(pipe.write_end());
    for (int number = 0; number < 1000; ++number)
        output.write_line(numbered_line(number));
    EXPECT_TRUE(output.flush(30s));
    EXPECT_EQ(output.dropped_lines(), 1000u);
}

}  // namespace
}  // namespace omra_zast::common
