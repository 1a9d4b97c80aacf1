#pragma once

// The downloader library ("quorl.dll"): downloads by task id, driven by the caller's periodic
// call on the caller's thread, reporting through the observers' callbacks.

#include <cstdint>

namespace quorl {

// Error codes of OnFinished besides libcurl's own results (1 to 99) and HTTP statuses of 400
// and above.
inline constexpr std::int32_t error_file_write = 1001;  // the partial file could not be kept

// Called from inside ITinyDownloader::Run only.
class ITinyDownloaderEvent {
public:
    // done: bytes received; total: bytes announced by the server, 0 when it did not say;
    // speed: bytes per second on average. The ignored values are 0.
    virtual void OnProgress(std::int32_t task_id,
                            std::intptr_t ignored,
                            std::int64_t done,
                            std::int64_t zero1,
                            std::int64_t total,
                            std::int64_t zero2,
                            std::int64_t speed) = 0;
    // error_code: 0 when the destination file is complete. bytes: bytes received;
    // http_status: the server's last status, 0 when none arrived.
    virtual void OnFinished(std::int32_t task_id,
                            std::intptr_t ignored,
                            std::int32_t error_code,
                            std::int64_t bytes,
                            std::int64_t http_status) = 0;

protected:
    ~ITinyDownloaderEvent() = default;
};

// The older callback shape some downloader builds use; this library does not call it.
class IDownloadCallBack {
public:
    enum Event_type : std::int32_t { progress = 3, success = 4 };

    virtual void OnDownloadEvent(void* context,
                                 std::int32_t task_id,
                                 std::int32_t type,
                                 const std::int64_t* data) = 0;
    virtual void OnDownloadFailed(std::int32_t task_id, std::int32_t error_code) = 0;
    virtual void OnDownloadReserved(std::int32_t task_id) = 0;

protected:
    ~IDownloadCallBack() = default;
};

class ITinyDownloader {
public:
    // Transfers open at once across all tasks.
    virtual void SetMaxConnections(std::uint32_t count) = 0;
    // Bytes per second per transfer; 0: no limit.
    virtual void SetSpeedLimit(std::uint32_t bytes_per_second) = 0;
    // A transfer that gets no connection, or less than a byte a second, for this many seconds
    // fails; 0: the library's default, 20 seconds. Every transfer has such a bound.
    virtual void SetStallTimeout(std::uint32_t seconds) = 0;
    // A task downloads `url` into `destination` once started; the file appears only when the
    // download is complete. Answers the task id, -1 on failure. The last three values are
    // ignored.
    virtual std::int32_t CreateTask(const char* url,
                                    const char* destination,
                                    std::uint32_t,
                                    std::uint32_t,
                                    std::uint32_t) = 0;
    // The following answer nonzero on success; an unknown id fails.
    virtual std::int32_t DeleteTask(std::int32_t task_id) = 0;
    // Abandons a transfer in progress and what it received.
    virtual std::int32_t StopTask(std::int32_t task_id) = 0;
    // Starts the download from its first byte, also after a stop or an end.
    virtual std::int32_t StartTask(std::int32_t task_id) = 0;
    virtual void AddObserver(ITinyDownloaderEvent* observer) = 0;
    // Moves the transfers on as far as they can go without waiting, then reports.
    virtual void Run() = 0;
    // Stops every transfer and forgets the observers; the object stays until
    // ReleaseTinyDownloader.
    virtual void Release() = 0;

protected:
    ~ITinyDownloader() = default;
};

}  // namespace quorl

// The library's exports. The object lives until ReleaseTinyDownloader; neither may be called
// from inside a callback.
extern "C" quorl::ITinyDownloader* CreateTinyDownloader();
extern "C" void ReleaseTinyDownloader(quorl::ITinyDownloader* downloader);

namespace quorl {
using CreateTinyDownloader_fn = decltype(&CreateTinyDownloader);
using ReleaseTinyDownloader_fn = decltype(&ReleaseTinyDownloader);
}  // namespace quorl
