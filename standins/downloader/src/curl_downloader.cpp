/*
 * Implements the downloader interface on one libcurl multi handle that the caller drives.
 * CreateTask only stores a URL and a destination under a rising id. StartTask prepares the task's
 * easy handle and adds it to the multi handle. Each Run moves whatever transfers can move, then
 * reports changed progress and finished transfers to every observer. Stopping, deleting and
 * releasing all take a handle out of the multi handle before the task drops it. Run_guard keeps an
 * observer's callback from entering Run again while reports are delivered.
 */
#include "curl_downloader.h"

#include <algorithm>
#include <limits>

namespace quorl_library {

namespace {

// Run is not re-entered from an observer's callback: its reports are already on their way.
class Run_guard {
public:
    // entered_ records whether running was clear on entry. Only the outermost guard clears it
    // again, so a nested Run leaves the flag set.
    explicit Run_guard(bool& running) : running_(running), entered_(!running) { running_ = true; }
    ~Run_guard() {
        if (entered_)
            running_ = false;
    }
    Run_guard(const Run_guard&) = delete;
    Run_guard& operator=(const Run_guard&) = delete;
    bool entered() const { return entered_; }

private:
    bool& running_;
    const bool entered_;
};

}  // namespace

Curl_downloader::Curl_downloader() {
    // libcurl counts its global set-up, so the host's own use of it is not disturbed.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
        multi_.reset(curl_multi_init());
}

Curl_downloader::~Curl_downloader() {
    // Tasks are stopped first, which takes their handles out of the multi handle, before the map
    // and the multi handle are destroyed.
    Release();
    tasks_.clear();
    // multi_ exists only if curl_global_init succeeded, so each cleanup is paired with a
    // successful init.
    if (multi_) {
        multi_.reset();
        curl_global_cleanup();
    }
}

void Curl_downloader::SetMaxConnections(std::uint32_t count) {
    // Counts above INT_MAX are clamped: 4000000000 becomes 2147483647.
    const long bounded = std::min<std::uint32_t>(count, std::numeric_limits<int>::max());
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, bounded);
}

void Curl_downloader::SetSpeedLimit(std::uint32_t bytes_per_second) {
    // Applies only to transfers started afterwards, because begin copies the limits into each new
    // easy handle.
    limits_.bytes_per_second = bytes_per_second;
}

void Curl_downloader::SetStallTimeout(std::uint32_t seconds) {
    limits_.stall_seconds = seconds;
}

std::int32_t Curl_downloader::CreateTask(const char* url,
                                         const char* destination,
                                         std::uint32_t,
                                         std::uint32_t,
                                         std::uint32_t) {
    // Ids start at 1 and are never reused. Once the counter reaches INT32_MAX, -1 is returned and
    // no more tasks are made.
    if (url == nullptr || *url == '\0' || destination == nullptr || *destination == '\0' ||
        next_task_id_ == std::numeric_limits<std::int32_t>::max())
        return -1;
    const std::int32_t task_id = next_task_id_++;
    tasks_.emplace(task_id, std::make_unique<Download_task>(url, destination));
    return task_id;
}

std::int32_t Curl_downloader::DeleteTask(std::int32_t task_id) {
    Download_task* task = task_of(task_id);
    if (task == nullptr)
        return 0;
    // The handle leaves the multi handle before erase destroys the task and its easy handle.
    stop(*task);
    tasks_.erase(task_id);
    return 1;
}

std::int32_t Curl_downloader::StopTask(std::int32_t task_id) {
    Download_task* task = task_of(task_id);
    if (task == nullptr)
        return 0;
    stop(*task);
    return 1;
}

std::int32_t Curl_downloader::StartTask(std::int32_t task_id) {
    Download_task* task = task_of(task_id);
    if (task == nullptr || !multi_)
        return 0;
    // A task that is already running restarts from the first byte: its transfer and partial file
    // are dropped first.
    stop(*task);
    if (!task->begin(limits_))
        return 0;
    if (curl_multi_add_handle(multi_.get(), task->easy()) != CURLM_OK) {
        // The add failed, so the prepared handle and the new partial file are dropped.
        task->abandon();
        return 0;
    }
    return 1;
}

void Curl_downloader::AddObserver(quorl::ITinyDownloaderEvent* observer) {
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void Curl_downloader::Run() {
    const Run_guard guard(running_);
    if (!guard.entered() || !multi_)
        return;
    int still_running = 0;
    // Does not wait on sockets; transfers that cannot move now are picked up by a later Run.
    curl_multi_perform(multi_.get(), &still_running);
    // Progress first, so a finished download's last bytes are reported before its end.
    const std::vector<Progress_report> progress = changed_progress();
    report(progress, finished_transfers());
}

void Curl_downloader::Release() {
    for (auto& [task_id, task] : tasks_)
        stop(*task);
    // Only the observers are dropped; the tasks stay and can be started again.
    observers_.clear();
}

Download_task* Curl_downloader::task_of(std::int32_t task_id) {
    const auto found = tasks_.find(task_id);
    return found != tasks_.end() ? found->second.get() : nullptr;
}

void Curl_downloader::stop(Download_task& task) {
    if (task.easy() != nullptr)
        curl_multi_remove_handle(multi_.get(), task.easy());
    task.abandon();
}

std::vector<Curl_downloader::Progress_report> Curl_downloader::changed_progress() {
    std::vector<Progress_report> reports;
    for (auto& [task_id, task] : tasks_) {
        if (task->easy() != nullptr && task->take_progress_change())
            reports.push_back({task_id, task->progress()});
    }
    return reports;
}

std::vector<Curl_downloader::Finish_report> Curl_downloader::finished_transfers() {
    std::vector<Finish_report> reports;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto found = std::find_if(tasks_.begin(), tasks_.end(), [&](const auto& entry) {
            return entry.second->easy() == message->easy_handle;
        });
        if (found == tasks_.end())
            continue;
        // The message lives in the multi handle only until the handle is removed.
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi_.get(), message->easy_handle);
        // complete reads the status and then frees the easy handle, which has just left the multi
        // handle as abandon requires.
        reports.push_back({found->first, found->second->complete(result)});
    }
    return reports;
}

void Curl_downloader::report(const std::vector<Progress_report>& progress,
                             const std::vector<Finish_report>& finished) {
    // A callback may add an observer.
    const std::vector<quorl::ITinyDownloaderEvent*> observers = observers_;
    // Each observer receives all progress reports, then all finish reports, and observers are
    // called in the order they were added.
    for (quorl::ITinyDownloaderEvent* observer : observers) {
        for (const Progress_report& p : progress)
            observer->OnProgress(p.task_id, 0, p.progress.done, 0, p.progress.total, 0,
                                 p.progress.speed);
        for (const Finish_report& f : finished)
            observer->OnFinished(f.task_id, 0, f.result.error_code, f.result.bytes,
                                 f.result.http_status);
    }
}

}  // namespace quorl_library
