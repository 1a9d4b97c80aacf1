#pragma once

// The process's console lines: diagnostic text on standard output for whoever watches it. A
// thread of their own writes them, so that a reader that is slow, stuck or gone never holds
// up the thread that has something to show, and a failed write ends nothing.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace omra_zast::common {

class Console_output {
public:
    // What the lines not yet taken by the reader may hold, in bytes (each line with its
    // newline): room for bursts of thousands of short lines and several large ones.
    static constexpr std::size_t default_capacity = 256 * 1024;

    // Writes to `fd`, which it neither owns nor closes.
    explicit Console_output(int fd, std::size_t capacity = default_capacity);
    // Waits for the line being written: a reader that never reads holds it for ever, which is
    // why the process-wide output is never destroyed.
    ~Console_output();
    Console_output(const Console_output&) = delete;
    Console_output& operator=(const Console_output&) = delete;

    // Queues `line` and a newline. A line that does not fit beside the ones still waiting is
    // dropped and counted (the older lines keep their turn); so is every line of a write that
    // fails. Never blocks on the reader, never throws.
    void write_line(std::string_view line);

    // Waits at most `limit` for every queued line to be written (or dropped by a failed write);
    // true when none is left. Logs how many lines were dropped in all, if any.
    bool flush(std::chrono::milliseconds limit);

    std::uint64_t dropped_lines() const;

private:
    void write_loop(std::stop_token stop);
    void write_batch(const std::string& batch);
    void count_failed_batch(std::string_view rest, int error);
    void report_dropped_run();

    const int fd_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable_any work_or_stop_;
    std::condition_variable written_;
    std::string pending_;
    std::size_t in_flight_ = 0;  // bytes the writer has taken and not finished
    std::uint64_t dropped_ = 0;
    std::uint64_t dropped_run_ = 0;  // dropped since the buffer last took a line
    bool write_failure_logged_ = false;
    std::jthread writer_;  // last: it starts once everything above is ready
};

// Standard output, written through one writer for the whole process. Created at the first
// use and never destroyed: no exit waits for a stuck reader.
Console_output& console_output();

}  // namespace omra_zast::common
