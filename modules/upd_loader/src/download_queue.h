#pragma once

// The manager's requests and the queues they wait and run in.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace omra_zast::upd_loader {

struct Download_task_desc {
    std::string url;
    std::string destination;
    std::uint32_t tag = 0;
    std::int32_t id = 0;        // the request id callers and events know
    std::int32_t task_id = -1;  // the downloader's task, once created
    bool paused = false;
    bool is_new = true;  // the downloader's task is not created yet
};

using Task_list = std::list<std::shared_ptr<Download_task_desc>>;

struct Download_queue {
    Task_list waiting;
    Task_list running;
    std::size_t max_running = 1;

    bool idle() const { return waiting.empty() && running.empty(); }
};

}  // namespace omra_zast::upd_loader
