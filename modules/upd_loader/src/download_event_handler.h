#pragma once

// Turns the downloader library's callbacks into the manager's events. The library may hold
// the handler longer than the manager lives, so it reaches the manager through a weak
// reference.

#include <cstdint>
#include <memory>

#include "download_listeners.h"
#include "quorl/tiny_downloader.h"

namespace omra_zast::upd_loader {

// What the manager makes of a downloader task's progress and end.
class Download_events {
public:
    virtual void on_dll_progress(std::int32_t task_id, const Progress_values& values) = 0;
    virtual void on_dll_finished(std::int32_t task_id,
                                 std::int32_t code,
                                 std::int64_t v1,
                                 std::int64_t v2) = 0;

protected:
    ~Download_events() = default;
};

class Download_event_handler final : public quorl::ITinyDownloaderEvent,
                                     public quorl::IDownloadCallBack {
public:
    explicit Download_event_handler(std::weak_ptr<Download_events> events)
        : events_(std::move(events)) {}

    void OnProgress(std::int32_t task_id,
                    std::intptr_t,
                    std::int64_t v1,
                    std::int64_t v2,
                    std::int64_t v3,
                    std::int64_t v4,
                    std::int64_t v5) override;
    void OnFinished(std::int32_t task_id,
                    std::intptr_t,
                    std::int32_t error_code,
                    std::int64_t v1,
                    std::int64_t v2) override;

    void OnDownloadEvent(void* context,
                         std::int32_t task_id,
                         std::int32_t type,
                         const std::int64_t* data) override;
    void OnDownloadFailed(std::int32_t task_id, std::int32_t error_code) override;
    void OnDownloadReserved(std::int32_t) override {}

private:
    void finished(std::int32_t task_id, std::int32_t code, std::int64_t v1, std::int64_t v2);

    std::weak_ptr<Download_events> events_;
};

}  // namespace omra_zast::upd_loader
