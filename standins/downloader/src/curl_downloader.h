/*
 * Declares the downloader on libcurl's multi interface. It owns the multi handle, the tasks by id
 * and the list of observers, and it reports to those observers only from inside Run.
 */
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "download_task.h"
#include "quorl/tiny_downloader.h"

namespace quorl_library {

// The downloader on libcurl's multi interface: transfers move only inside Run, on the
// caller's thread, which never waits for the network. Observers may call back into the
// downloader from their callbacks.
class Curl_downloader final : public quorl::ITinyDownloader {
public:
    Curl_downloader();
    ~Curl_downloader();
    Curl_downloader(const Curl_downloader&) = delete;
    Curl_downloader& operator=(const Curl_downloader&) = delete;

    // False when libcurl could not give a multi handle.
    bool valid() const { return multi_ != nullptr; }

    void SetMaxConnections(std::uint32_t count) override;
    void SetSpeedLimit(std::uint32_t bytes_per_second) override;
    void SetStallTimeout(std::uint32_t seconds) override;
    std::int32_t CreateTask(const char* url,
                            const char* destination,
                            std::uint32_t,
                            std::uint32_t,
                            std::uint32_t) override;
    std::int32_t DeleteTask(std::int32_t task_id) override;
    std::int32_t StopTask(std::int32_t task_id) override;
    std::int32_t StartTask(std::int32_t task_id) override;
    void AddObserver(quorl::ITinyDownloaderEvent* observer) override;
    void Run() override;
    void Release() override;

private:
    struct Multi_cleanup {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    // Reports are collected before any observer is called, so a callback cannot change what this
    // Run reports.
    struct Progress_report {
        std::int32_t task_id;
        Task_progress progress;
    };
    struct Finish_report {
        std::int32_t task_id;
        Task_result result;
    };

    Download_task* task_of(std::int32_t task_id);
    void stop(Download_task& task);
    std::vector<Progress_report> changed_progress();
    std::vector<Finish_report> finished_transfers();
    void report(const std::vector<Progress_report>& progress,
                const std::vector<Finish_report>& finished);

    // Null when curl_global_init or curl_multi_init failed; StartTask and Run then do nothing.
    std::unique_ptr<CURLM, Multi_cleanup> multi_;
    // std::map keeps tasks in id order, so the progress reports within one Run come in ascending
    // id order.
    std::map<std::int32_t, std::unique_ptr<Download_task>> tasks_;
    // Not owned by the downloader. AddObserver skips null and duplicate observers, and Release
    // clears the list.
    std::vector<quorl::ITinyDownloaderEvent*> observers_;
    std::int32_t next_task_id_ = 1;
    Transfer_limits limits_;
    // Set while Run is active; Run_guard reads it to refuse re-entry from a callback.
    bool running_ = false;
};

}  // namespace quorl_library
