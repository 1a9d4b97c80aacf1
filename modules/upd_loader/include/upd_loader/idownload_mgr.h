#pragma once

// Queued file downloads through the downloader library, found through the registry as module
// "download_mgr".

#include <cstdint>
#include <memory>
#include <string>

#include "app/component.h"

namespace omra_zast::upd_loader {

// Result codes of on_finished besides 0 (success) and the downloader's own error codes.
enum Download_code : std::int32_t {
    stop_task_failed = 2001,
    start_task_failed = 2002,
    delete_task_failed = 2003,
    create_task_failed = 2004,
    resume_unknown_id = 2005,
    cancel_unknown_id = 2006,
    pause_unknown_id = 2007,
};

// Called on the main thread, from the manager's tick or from the operation that failed.
class IDownload_mgr_event {
public:
    virtual ~IDownload_mgr_event() = default;

    // The downloader's five progress values, passed through: bytes done, 0, bytes total, 0,
    // bytes per second.
    virtual void on_progress(std::int32_t id,
                             std::uint32_t tag,
                             std::int64_t v1,
                             std::int64_t v2,
                             std::int64_t v3,
                             std::int64_t v4,
                             std::int64_t v5) = 0;
    // code: 0 on success, the downloader's error code, or a Download_code. Codes about an id
    // the manager does not hold carry tag 0; the manager's own codes carry zeros as v1, v2.
    virtual void on_finished(std::int32_t id,
                             std::uint32_t tag,
                             std::int32_t code,
                             std::int64_t v1,
                             std::int64_t v2) = 0;
};

class IDownload_mgr : public common::IComponent {
public:
    // Held weakly: a listener that is gone is skipped.
    virtual void add_listener(std::shared_ptr<IDownload_mgr_event> listener) = 0;
    // Queues a download on queue 0, 1 or 2 (each runs one at a time) and answers the request
    // id, which every event about it carries.
    virtual std::int32_t download(const std::string& url,
                                  const std::string& destination,
                                  std::uint32_t tag,
                                  int queue) = 0;
    virtual bool cancel(std::int32_t id) = 0;
    // A paused request keeps its place but is skipped until resumed.
    virtual bool pause(std::int32_t id) = 0;
    virtual bool resume(std::int32_t id) = 0;
    // Kept so the interface keeps its shape for callers built against it; both answer false.
    virtual bool reserved_1(std::int32_t value) = 0;
    virtual bool reserved_2(std::int32_t value) = 0;
};

}  // namespace omra_zast::upd_loader
