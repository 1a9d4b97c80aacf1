#pragma once

// Delivers records to the telemetry service's HTTP endpoint through libcurl's multi
// interface, on a worker of its own that starts with the first report. The worker sleeps
// until it has work: with transfers in flight it waits on their sockets and libcurl's timers,
// without any on a queued record; a report or a stop request wakes it. Each wake-up (a pass)
// starts at most one queued record and pumps the transfers in flight; while records are still
// queued the passes follow one another without waiting. After a stop request the worker ends
// at its first idle pass, or once the time spent busy since the request uses up its countdown.
//
// Each transfer is settled as it finishes. Its answer's status decides: 2xx delivered; 429 and
// 5xx, or no final answer at all (refused, failed, timed out, abandoned at the end), kept in
// the failed-report list for the next start; any other status logged and dropped, since
// sending it again cannot help. Answers are read only to be thrown away, and one longer than a
// few kilobytes ends its transfer; transfers have time limits and follow few redirects.

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "qos/qos_record.h"

namespace omra_zast::adapt_for_imports::qos {

class Qos_Failed_Handler;

class Qos_http_handler {
public:
    // How a transfer joins the multi handle; curl_multi_add_handle unless a test says.
    using Add_transfer = CURLMcode (*)(CURLM* multi, CURL* easy);

    explicit Qos_http_handler(Qos_Failed_Handler& failed,
                              Add_transfer add_transfer = &curl_multi_add_handle);
    // Stops the worker, waiting at most 200 ms before waiting for it to end.
    ~Qos_http_handler();
    Qos_http_handler(const Qos_http_handler&) = delete;
    Qos_http_handler& operator=(const Qos_http_handler&) = delete;

    // The endpoints as URLs: web_host for records not meant for the new server, and
    // new_server_host for the others. False, and nothing changes, when either is empty.
    bool SetServerDomain(const std::string& web_host, const std::string& new_server_host);

    // Any thread. Queues a copy; true when a worker is there to send it.
    bool report(const Qos_record& record, bool report_to_new_server, bool already_retried);

    // Any thread. A record a previous run stored: its stored entry goes once it is delivered,
    // and stays as it is when it is not.
    bool report_stored(const Qos_record& record, bool report_to_new_server);

    // Timeouts of 2000 ms or less count as 2000. True when nothing was left in flight (or no
    // worker ever started); records still queued go to the failed-report list, and leave the
    // queue, so that a worker started by a later report does not send them as well.
    bool WaitForStop(std::uint32_t timeout_ms);

    struct Queued {
        Qos_record record;
        bool report_to_new_server = true;
        bool already_retried = false;
        bool stored = false;  // a previous run's, still in the store
    };
    struct Transfer;

private:
    struct Multi_cleanup {
        void operator()(CURLM* multi) const;
    };

    void enqueue(const Queued& queued);
    bool start_worker();
    void wake_worker();
    void worker_loop();
    void count_down(bool busy, std::uint32_t elapsed_ms);
    bool pump();
    void wait_for_work();
    int transfer_wait_ms();
    void PushTask(const Queued& queued);
    void perform();
    void settle_finished();
    void settle(const Transfer& transfer);
    void keep(const Queued& queued);
    void OnEnd();
    void Cleanup();
    bool take_oldest(Queued& queued);
    std::string url_for(bool report_to_new_server);

    Qos_Failed_Handler& failed_;
    Add_transfer add_transfer_;

    std::mutex worker_mutex_;  // starting and releasing the worker
    std::future<void> worker_;

    // Also guards the hosts and the multi handle's lifetime, so that other threads may wake a
    // worker waiting on its transfers.
    std::mutex queue_mutex_;
    std::condition_variable work_arrived_;  // a queued record or a stop request, when idle
    std::deque<Queued> queue_;

    std::list<std::unique_ptr<Transfer>> in_flight_;

    std::atomic<bool> stop_{true};
    std::atomic<bool> timeout_stopped_{false};
    std::atomic<std::uint32_t> counting_stop_ms_{0};

    std::unique_ptr<CURLM, Multi_cleanup> multi_;
    std::uint32_t seq_ = 0;

    std::string web_host_;
    std::string new_server_host_;
};

}  // namespace omra_zast::adapt_for_imports::qos
