/*
 * Runs the download manager: requests enter one of three queues, move from waiting to running in
 * the periodic update, and leave when the downloader reports their end or when they are cancelled.
 * Public calls forward to Pimpl, which owns the queues, the event handler and the library wrapper.
 * The handler reaches Pimpl back through a weak reference, so Pimpl lives in a shared_ptr and init
 * must follow construction. Downloader task ids are mapped back to requests by searching the
 * running lists. When every queue is empty, ended downloader tasks are deleted and the library is
 * released until the next request.
 */
#include "download_mgr.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "app/component_registry.h"
#include "download_event_handler.h"
#include "download_listeners.h"
#include "download_queue.h"
#include "logging/log.h"
#include "platform/file_version.h"
#include "tarnisdl_module.h"

namespace omra_zast::upd_loader {

namespace {

// Registers the component's factory under this name.
const common::Component_registrar registrar{"Download_mgr", &Download_mgr::create};

constexpr double update_interval_ms = 2000;

// Ids count up from 0, and the counter is shared by every manager instance in the process.
std::int32_t next_request_id() {
    static std::atomic<std::int32_t> counter{0};
    return counter++;
}

std::filesystem::path default_library_file() {
    return platform::executable_path().parent_path().parent_path() / "quorl.dll";
}

Task_list::iterator find_request(Task_list& tasks, std::int32_t id) {
    return std::find_if(tasks.begin(), tasks.end(),
                        [id](const auto& task) { return task->id == id; });
}

}  // namespace

class Download_mgr::Pimpl final : public Download_events,
                                  public std::enable_shared_from_this<Pimpl> {
public:
    explicit Pimpl(std::filesystem::path library_file) : library_file_(std::move(library_file)) {}

    void init();
    void update(double ms_since_start);
    std::optional<double> next_update_due(double ms_since_start) const;
    void add_listener(const std::shared_ptr<IDownload_mgr_event>& listener) {
        listeners_.add(listener);
    }
    std::int32_t download(const std::string& url,
                          const std::string& destination,
                          std::uint32_t tag,
                          int queue);
    bool cancel(std::int32_t id);
    bool pause(std::int32_t id);
    bool resume(std::int32_t id);

    void on_dll_progress(std::int32_t task_id, const Progress_values& values) override;
    void on_dll_finished(std::int32_t task_id,
                         std::int32_t code,
                         std::int64_t v1,
                         std::int64_t v2) override;

private:
    struct Running_place {
        Download_queue* queue;
        Task_list::iterator task;
    };

    std::optional<Running_place> find_running(std::int32_t task_id);
    void schedule(Download_queue& queue);
    bool create_dll_task(Download_queue& queue, Task_list::iterator waiting);
    void clean_up_when_idle();
    bool stop_and_delete(const Download_task_desc& task);
    bool pause_running(Download_queue& queue, Task_list::iterator running);

    const std::filesystem::path library_file_;
    std::array<Download_queue, 3> queues_;
    // Declared before the module, which the downloader holding the handler must not outlive.
    std::shared_ptr<Download_event_handler> handler_;
    std::unique_ptr<Tarnisdl_module> module_;
    Download_listeners listeners_;
    // Downloader tasks that ended, deleted once the manager is idle.
    std::vector<std::int32_t> finished_tasks_;
    std::optional<double> last_update_ms_;
    // Requests were made since the manager was last idle and cleaned up: updates go on.
    bool work_left_ = false;
};

// weak_from_this only works once the Pimpl is owned by a shared_ptr, which is why this is not done
// in the constructor. The module gets a raw pointer to the handler, which handler_ keeps alive.
void Download_mgr::Pimpl::init() {
    handler_ = std::make_shared<Download_event_handler>(weak_from_this());
    module_ = std::make_unique<Tarnisdl_module>(library_file_, handler_.get());
}

// The first call, and any call made before init, only records the time. After that, work happens
// at most once per interval: with the last update at 1000 ms, a call at 2500 ms returns and a call
// at 3000 ms runs. The downloader is run, each queue may start one request, and an idle manager is
// cleaned up.
void Download_mgr::Pimpl::update(double ms_since_start) {
    if (!last_update_ms_ || !module_) {
        last_update_ms_ = ms_since_start;
        return;
    }
    if (ms_since_start - *last_update_ms_ < update_interval_ms)
        return;
    last_update_ms_ = ms_since_start;
    module_->run();
    for (Download_queue& queue : queues_)
        schedule(queue);
    clean_up_when_idle();
}

// Updates keep their period while there is work; an idle manager needs no frame until the
// next request.
std::optional<double> Download_mgr::Pimpl::next_update_due(double ms_since_start) const {
    // Before the first update, one is due at once. With the last update at 4000 ms and work left,
    // the next is due at 6000 ms.
    if (!last_update_ms_)
        return ms_since_start;
    if (!module_ || !work_left_)
        return std::nullopt;
    return *last_update_ms_ + update_interval_ms;
}

std::int32_t Download_mgr::Pimpl::download(const std::string& url,
                                           const std::string& destination,
                                           std::uint32_t tag,
                                           int queue) {
    VLOG(trace, "Download_mgr::Pimpl download");
    // An out-of-range queue, such as 3, answers -1 and queues nothing. Valid ids start at 0.
    if (queue < 0 || queue >= static_cast<int>(queues_.size())) {
        VLOG_FMT(error, "Download_mgr::Pimpl download - no queue {}", queue);
        return -1;
    }
    auto task = std::make_shared<Download_task_desc>(Download_task_desc{
        .url = url, .destination = destination, .tag = tag, .id = next_request_id()});
    // The request only waits here: its downloader task is created when schedule first picks it.
    // work_left_ keeps updates due until the manager is idle again.
    queues_[queue].waiting.push_back(task);
    work_left_ = true;
    return task->id;
}

void Download_mgr::Pimpl::schedule(Download_queue& queue) {
    // With max_running at 1, a queue starts one request per update, and only when nothing is
    // running in it. Paused requests keep their place in waiting and are passed over.
    if (queue.running.size() >= queue.max_running)
        return;
    const auto next = std::find_if(queue.waiting.begin(), queue.waiting.end(),
                                   [](const auto& task) { return !task->paused; });
    if (next == queue.waiting.end())
        return;
    const auto task = *next;
    // A request paused after it started already has its downloader task, so only a new one gets a
    // task created. On failure, create_dll_task has already dropped the request and told the
    // listeners.
    if (task->is_new && !create_dll_task(queue, next))
        return;
    // A start failure drops the request from the queue and ends it for listeners with
    // start_task_failed.
    if (!module_->start_task(task->task_id)) {
        VLOG(error, "Download_mgr::Pimpl update - start - cannot start download task");
        queue.waiting.erase(next);
        listeners_.finished(task->id, task->tag, start_task_failed);
        return;
    }
    VLOG_FMT(trace, "Download_mgr::Pimpl schedule - {} from wa to ra", task->id);
    queue.running.push_back(task);
    queue.waiting.erase(next);
}

bool Download_mgr::Pimpl::create_dll_task(Download_queue& queue, Task_list::iterator waiting) {
    const auto task = *waiting;
    task->task_id = module_->create_task(task->url, task->destination);
    VLOG_FMT(trace, "Download_mgr::Pimpl schedule - create a new download task :{}, from {}, to {}",
             task->task_id, task->url, task->destination);
    // The library wrapper answers -1 when the downloader could not be created, so -1 marks failure
    // here.
    if (task->task_id == -1) {
        VLOG(error, "Download_mgr::Pimpl schedule - cannot create download task");
        queue.waiting.erase(waiting);
        listeners_.finished(task->id, task->tag, create_task_failed);
        return false;
    }
    task->is_new = false;
    return true;
}

// Does nothing while any queue holds a request. Once all are idle, each ended downloader task is
// stopped and deleted, the list is emptied through exchange, and the library is released; the next
// create_task loads it again. Clearing work_left_ lets next_update_due stop asking for updates.
void Download_mgr::Pimpl::clean_up_when_idle() {
    if (!std::all_of(queues_.begin(), queues_.end(),
                     [](const Download_queue& queue) { return queue.idle(); }))
        return;
    for (const std::int32_t task_id : std::exchange(finished_tasks_, {})) {
        module_->stop_task(task_id);
        module_->delete_task(task_id);
    }
    module_->release();
    work_left_ = false;
}

// Searches each queue's waiting list, then its running list, for the request id. A waiting request
// that never got a downloader task is simply dropped and answers true. Any other match is removed
// first and then stopped and deleted. An unknown id is reported to listeners with tag 0.
bool Download_mgr::Pimpl::cancel(std::int32_t id) {
    VLOG(trace, "Download_mgr::Pimpl cancel");
    for (Download_queue& queue : queues_) {
        if (const auto waiting = find_request(queue.waiting, id); waiting != queue.waiting.end()) {
            const auto task = *waiting;
            queue.waiting.erase(waiting);
            return task->is_new || stop_and_delete(*task);
        }
        if (const auto running = find_request(queue.running, id); running != queue.running.end()) {
            const auto task = *running;
            VLOG_FMT(trace, "[gl][downloader]Stop task with id={}, url={}, dest={}", task->id,
                     task->url, task->destination);
            queue.running.erase(running);
            return stop_and_delete(*task);
        }
    }
    VLOG(error, "Download_mgr::Pimpl cancel - cannot cancel download task");
    listeners_.finished(id, 0, cancel_unknown_id);
    return false;
}

// Stops before deleting. The first step that fails ends the request for listeners with its own
// code and answers false, so a failed stop skips the delete.
bool Download_mgr::Pimpl::stop_and_delete(const Download_task_desc& task) {
    if (!module_->stop_task(task.task_id)) {
        VLOG(error, "Download_mgr::Pimpl cancel - stop - cannot cancel download task");
        listeners_.finished(task.id, task.tag, stop_task_failed);
        return false;
    }
    if (!module_->delete_task(task.task_id)) {
        VLOG(error, "Download_mgr::Pimpl cancel - del - cannot cancel download task");
        listeners_.finished(task.id, task.tag, delete_task_failed);
        return false;
    }
    return true;
}

// A waiting request is only flagged, and schedule passes over it until resume. A running one is
// stopped and moved back to waiting.
bool Download_mgr::Pimpl::pause(std::int32_t id) {
    VLOG(trace, "Download_mgr::Pimpl pause");
    for (Download_queue& queue : queues_) {
        if (const auto waiting = find_request(queue.waiting, id); waiting != queue.waiting.end()) {
            (*waiting)->paused = true;
            return true;
        }
        if (const auto running = find_request(queue.running, id); running != queue.running.end())
            return pause_running(queue, running);
    }
    VLOG(error, "Download_mgr::Pimpl pause - cannot pause download task");
    listeners_.finished(id, 0, pause_unknown_id);
    return false;
}

// The request leaves running and is flagged paused before the stop. A later progress or end event
// for its task then finds no running request and is dropped.
bool Download_mgr::Pimpl::pause_running(Download_queue& queue, Task_list::iterator running) {
    const auto task = *running;
    queue.running.erase(running);
    task->paused = true;
    if (!module_->stop_task(task->task_id)) {
        VLOG(error, "Download_mgr::Pimpl pause - stop - cannot pause download task");
        listeners_.finished(task->id, task->tag, stop_task_failed);
        return false;
    }
    // Ahead of the requests not yet begun, behind those already begun.
    const auto first_new = std::find_if(queue.waiting.begin(), queue.waiting.end(),
                                        [](const auto& waiting) { return waiting->is_new; });
    // For example, waiting [A begun, B new] becomes [A, this, B], so once resumed this request is
    // taken before B.
    queue.waiting.insert(first_new, task);
    return true;
}

// Clears the flag on every waiting request with this id. Only waiting lists are searched, so the
// id of a running request is reported as resume_unknown_id with tag 0.
bool Download_mgr::Pimpl::resume(std::int32_t id) {
    VLOG(trace, "Download_mgr::Pimpl resume");
    bool found = false;
    for (Download_queue& queue : queues_) {
        for (const auto& task : queue.waiting) {
            if (task->id == id) {
                task->paused = false;
                found = true;
            }
        }
    }
    if (!found) {
        VLOG(error, "Download_mgr::Pimpl resume - cannot resume download task");
        listeners_.finished(id, 0, resume_unknown_id);
    }
    return found;
}

// Matches the downloader's task id, not the request id, and looks only in running lists, so events
// for cancelled or paused tasks find nothing.
std::optional<Download_mgr::Pimpl::Running_place> Download_mgr::Pimpl::find_running(
    std::int32_t task_id) {
    for (Download_queue& queue : queues_) {
        const auto running =
            std::find_if(queue.running.begin(), queue.running.end(),
                         [task_id](const auto& task) { return task->task_id == task_id; });
        if (running != queue.running.end())
            return Running_place{&queue, running};
    }
    return std::nullopt;
}

void Download_mgr::Pimpl::on_dll_progress(std::int32_t task_id, const Progress_values& values) {
    if (const auto place = find_running(task_id)) {
        const auto task = *place->task;
        listeners_.progress(task->id, task->tag, values);
    }
}

void Download_mgr::Pimpl::on_dll_finished(std::int32_t task_id,
                                          std::int32_t code,
                                          std::int64_t v1,
                                          std::int64_t v2) {
    // An end event for a task that is no longer running is ignored.
    const auto place = find_running(task_id);
    if (!place)
        return;
    const auto task = *place->task;
    // The request leaves its queue before listeners are told, so a listener that calls the manager
    // from on_finished no longer finds it. The task id is kept so the task can be deleted once the
    // manager is idle.
    place->queue->running.erase(place->task);
    finished_tasks_.push_back(task_id);
    listeners_.finished(task->id, task->tag, code, v1, v2);
}

Download_mgr::Download_mgr() : Download_mgr(default_library_file()) {}

Download_mgr::Download_mgr(std::filesystem::path library_file)
    : pimpl_(std::make_shared<Pimpl>(std::move(library_file))) {}

Download_mgr::~Download_mgr() = default;

void Download_mgr::tick_slow(double ms_since_start) {
    pimpl_->update(ms_since_start);
}

std::optional<double> Download_mgr::next_tick_due(double ms_since_start) {
    return pimpl_->next_update_due(ms_since_start);
}

// Always answers true. The library itself is loaded only when the first downloader task is
// created.
bool Download_mgr::init() {
    pimpl_->init();
    return true;
}

void Download_mgr::add_listener(std::shared_ptr<IDownload_mgr_event> listener) {
    pimpl_->add_listener(listener);
}

std::int32_t Download_mgr::download(const std::string& url,
                                    const std::string& destination,
                                    std::uint32_t tag,
                                    int queue) {
    return pimpl_->download(url, destination, tag, queue);
}

bool Download_mgr::cancel(std::int32_t id) {
    return pimpl_->cancel(id);
}

bool Download_mgr::pause(std::int32_t id) {
    return pimpl_->pause(id);
}

bool Download_mgr::resume(std::int32_t id) {
    return pimpl_->resume(id);
}

}  // namespace omra_zast::upd_loader
