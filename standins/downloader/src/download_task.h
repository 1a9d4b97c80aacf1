#pragma once

// One task of the downloader: its URL, its destination and, while it runs, the transfer that
// writes "<destination>.part", renamed to the destination only when the download is complete.

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace quorl_library {

// Without a bound of its own a transfer gets this one: no server, silent from the connection
// on or stalled mid-body, may hold its task (and the caller's queue behind it) for ever.
inline constexpr std::uint32_t default_stall_seconds = 20;

struct Transfer_limits {
    std::uint32_t bytes_per_second = 0;  // 0: no limit
    // Seconds without a connection, or with less than a byte a second, before the transfer
    // fails; 0: default_stall_seconds.
    std::uint32_t stall_seconds = 0;
};

struct Task_progress {
    std::int64_t done = 0;
    std::int64_t total = 0;  // 0 when the server did not say
    std::int64_t speed = 0;  // bytes per second on average
};

struct Task_result {
    std::int32_t error_code = 0;
    std::int64_t bytes = 0;
    std::int64_t http_status = 0;
};

class Download_task {
public:
    Download_task(std::string url, std::filesystem::path destination);
    ~Download_task();
    Download_task(const Download_task&) = delete;
    Download_task& operator=(const Download_task&) = delete;

    // Prepares a transfer from the first byte into a fresh partial file. False when the file
    // cannot be created or libcurl refuses the transfer.
    bool begin(const Transfer_limits& limits);
    // The running transfer's handle, or null.
    CURL* easy() const { return easy_.get(); }
    // Drops the transfer and what it received. The caller has taken the handle out of its
    // multi handle.
    void abandon();
    // Ends the transfer with libcurl's result: the destination appears on success only.
    Task_result complete(CURLcode result);

    Task_progress progress() const;
    // Whether bytes arrived since the last call.
    bool take_progress_change();

private:
    struct Easy_cleanup {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    struct File_close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* task);
    bool configure(const Transfer_limits& limits);
    std::int32_t keep_file();
    void remove_part_file() const;
    std::filesystem::path part_path() const;

    const std::string url_;
    const std::filesystem::path destination_;
    std::unique_ptr<CURL, Easy_cleanup> easy_;
    std::unique_ptr<std::FILE, File_close> file_;
    std::int64_t bytes_ = 0;
    std::int64_t reported_bytes_ = 0;
};

}  // namespace quorl_library
