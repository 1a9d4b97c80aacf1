/*
 * Sends queued records to the HTTP endpoint from one worker thread, which std::async starts on the
 * first report and again on the first report after WaitForStop. report and report_stored push onto
 * queue_ and wake the worker. Each pass of worker_loop turns at most one record into a libcurl
 * easy transfer on the multi handle; pump then waits on the transfers, perform drives them, and
 * settle sorts each finished one by its status, passing kept records to the failed-report handler.
 * queue_mutex_ guards the queue, the hosts and the multi handle's lifetime, while in_flight_, seq_
 * and the Transfers are touched only from the worker.
 */
#include "qos/qos_http_handler.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "logging/log.h"
#include "platform/signal_stack.h"
#include "qos/qos_failed_handler.h"
#include "qos/qos_record_text.h"

namespace omra_zast::adapt_for_imports::qos {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t shortest_stop_wait_ms = 2000;
// Only a ceiling: libcurl's own timers and the wake-ups of report and stop end the wait sooner.
constexpr int longest_transfer_wait_ms = 60'000;
constexpr std::chrono::milliseconds destructor_wait{200};

// A report is a small form and its answer a word: a transfer that takes longer than these has
// met a broken or hostile endpoint, and the report waits for the next start instead.
constexpr long connect_limit_ms = 10'000;
constexpr long transfer_limit_ms = 30'000;
// Together with stalled_for_s, this makes libcurl abort a transfer that stays below 16 bytes per
// second for 10 seconds; its status, if one came, still decides.
constexpr long stalled_bytes_per_second = 16;
constexpr long stalled_for_s = 10;
constexpr long max_redirects = 3;
// drop_answer fails once the answer's running total passes this many bytes, and settle_finished
// logs such a transfer as cut off.
constexpr std::size_t answer_cap = 4096;
// Counted with 5xx as kept, although every other 4xx status is dropped.
constexpr long too_many_requests = 429;

// How settle treats a finished transfer: a kept one goes to the failed-report list, and a
// delivered or dropped one releases a stored record's entry.
enum class Outcome { delivered, kept, dropped };

// Without a final answer (none, or only an interim 1xx) the report may not have arrived.
Outcome outcome_of(long status) {
    if (status >= 200 && status < 300) {
        return Outcome::delivered;
    }
    // 0 (no answer, as after a refused or timed-out connection), 1xx, 429 and 5xx are kept; 3xx
    // and the other 4xx statuses, such as 404, fall through to dropped.
    if (status < 200 || status == too_many_requests || status >= 500) {
        return Outcome::kept;
    }
    return Outcome::dropped;
}

// Deleters that let unique_ptr free easy handles and MIME forms with libcurl's own calls.
struct Easy_cleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct Mime_free {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// libcurl's global set-up is not safe against a concurrent first use.
CURL* new_easy_handle() {
    // Each of the two factories has its own flag, so curl_global_init runs at most once per
    // factory, from whichever thread gets there first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return curl_easy_init();
}

CURLM* new_multi_handle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return curl_multi_init();
}

// Real time since the worker first saw a stop request, handed out in whole milliseconds; the
// rest below one millisecond is kept for the next pass.
class Stop_countdown_clock {
public:
    // Only the first call that sees a request starts the clock, so the countdown is measured from
    // the first pass that noticed it; later calls change nothing.
    void notice(bool stop_requested) {
        if (stop_requested && !started_) {
            started_ = true;
            counted_until_ = Clock::now();
        }
    }
    // Truncates to whole milliseconds and moves the mark by only that much: 2.7 ms since the mark
    // yields 2 and leaves 0.7 ms for the next call; anything beyond UINT32_MAX is clamped.
    std::uint32_t take_elapsed_ms() {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - counted_until_);
        counted_until_ += elapsed;
        return static_cast<std::uint32_t>(
            std::min<std::chrono::milliseconds::rep>(elapsed.count(), UINT32_MAX));
    }

private:
    bool started_ = false;
    // Meaningful only after notice(true), which worker_loop calls just before each
    // take_elapsed_ms.
    Clock::time_point counted_until_;
};

}  // namespace

// libcurl keeps this object's address as its write data and private pointer, so it lives in
// in_flight_ behind a unique_ptr and must stay put until settle_finished or Cleanup erases it.
struct Qos_http_handler::Transfer {
    std::unique_ptr<CURL, Easy_cleanup> easy;
    std::unique_ptr<curl_mime, Mime_free> form;
    std::string url;
    // Includes the chunk that passed answer_cap, so settle_finished can tell a cut-off answer from
    // another failure.
    std::size_t answer_bytes = 0;
    std::uint32_t seq = 0;
    std::int32_t qos_id = 0;
    // The request as queued, so that settle and keep can act on its stored and target flags.
    Queued queued;
};

namespace {

// Nobody reads the answer: a short one is taken and dropped, a longer one ends the transfer
// (its status has arrived by then and still decides).
std::size_t drop_answer(char*, std::size_t size, std::size_t count, void* transfer) {
    // Returning fewer bytes than offered makes libcurl stop with a write error: chunks of 3000 and
    // then 2000 bytes total 5000, which exceeds 4096, so the second call returns 0.
    std::size_t& answer_bytes = static_cast<Qos_http_handler::Transfer*>(transfer)->answer_bytes;
    answer_bytes += size * count;
    return answer_bytes > answer_cap ? 0 : size * count;
}

void limit_transfer(CURL* handle) {
    // Keeps libcurl from using signals for its timeouts, as a program with several threads
    // requires.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Only HTTP and HTTPS, both for the first request and for every redirect.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connect_limit_ms);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, transfer_limit_ms);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, stalled_bytes_per_second);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stalled_for_s);
}

}  // namespace

void Qos_http_handler::Multi_cleanup::operator()(CURLM* multi) const {
    curl_multi_cleanup(multi);
}

Qos_http_handler::Qos_http_handler(Qos_Failed_Handler& failed, Add_transfer add_transfer)
    : failed_(failed), add_transfer_(add_transfer) {}

Qos_http_handler::~Qos_http_handler() {
    // Holding worker_mutex_ throughout keeps start_worker from launching another worker while this
    // one is being stopped.
    std::lock_guard lock(worker_mutex_);
    stop_ = true;
    // stop_ is checked at the top of each pass, and the wake ends a wait in wait_for_work or
    // curl_multi_poll so that the check comes soon.
    wake_worker();
    if (worker_.valid()) {
        worker_.wait_for(destructor_wait);
        // Releasing a future made by std::async blocks until the worker returns, so this can take
        // longer than destructor_wait.
        worker_ = {};
    }
}

bool Qos_http_handler::SetServerDomain(const std::string& web_host,
                                       const std::string& new_server_host) {
    if (web_host.empty() || new_server_host.empty()) {
        VLOG_FMT(error, "[Qos_http_handler] SetServerDomain failed");
        return false;
    }
    {
        // Under queue_mutex_ because url_for reads these on the worker; a transfer already pushed
        // keeps the URL it copied.
        std::lock_guard lock(queue_mutex_);
        web_host_ = web_host;
        new_server_host_ = new_server_host;
    }
    VLOG_FMT(trace, "[Qos_http_handler] SetServerDomain success");
    return true;
}

bool Qos_http_handler::report(const Qos_record& record,
                              bool report_to_new_server,
                              bool already_retried) {
    // Queued before the worker is checked, so a worker started here finds the record on its first
    // pass.
    enqueue({record, report_to_new_server, already_retried, false});
    return start_worker();
}

bool Qos_http_handler::report_stored(const Qos_record& record, bool report_to_new_server) {
    // Marked as stored, so keep never adds it to the failed list a second time.
    enqueue({record, report_to_new_server, false, true});
    return start_worker();
}

bool Qos_http_handler::start_worker() {
    std::lock_guard lock(worker_mutex_);
    // A held future counts as a running worker even after its loop has ended; only WaitForStop and
    // the destructor clear worker_.
    if (!worker_.valid()) {
        // Reset before launch so that the new worker neither ends at once nor resumes an old
        // countdown.
        stop_ = false;
        counting_stop_ms_ = 0;
        worker_ = std::async(std::launch::async, [this] { worker_loop(); });
    }
    return worker_.valid();
}

bool Qos_http_handler::WaitForStop(std::uint32_t timeout_ms) {
    timeout_ms = std::max(timeout_ms, shortest_stop_wait_ms);
    VLOG_FMT(notice, "[Qos_http_handler] WaitForStop begin (timeout:{})", timeout_ms);
    std::lock_guard lock(worker_mutex_);
    if (!worker_.valid()) {
        VLOG_FMT(notice, "[Qos_http_handler] WaitForStop end return true: ");
        return true;
    }
    // A nonzero countdown is the stop request: wait_for_work returns on it, and transfer_wait_ms
    // bounds curl_multi_poll by it.
    counting_stop_ms_ = timeout_ms;
    wake_worker();
    worker_.wait_for(std::chrono::milliseconds(timeout_ms));
    // wait_for may time out with the worker still running; releasing the std::async future then
    // blocks until the worker's own countdown ends it.
    worker_ = {};
    VLOG_FMT(notice, "[Qos_http_handler] WaitForStop end (timeout_stopped:{})",
             timeout_stopped_.load());
    VLOG_FMT(notice, "[Qos_http_handler] Store not upload qos.");
    // The queue is emptied under the lock but kept outside it, so the failed-report handler is
    // never called with queue_mutex_ held.
    std::deque<Queued> not_started;
    {
        std::lock_guard queue_lock(queue_mutex_);
        not_started.swap(queue_);
    }
    for (const Queued& queued : not_started) {
        keep(queued);
    }
    // The worker leaves this true when transfers were in flight on its last pass.
    return !timeout_stopped_;
}

void Qos_http_handler::enqueue(const Queued& queued) {
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(queued);
    }
    VLOG_FMT(trace, "[Qos_http_handler]report qos id={}", queued.record.QosID);
    // The lock was released first, because wake_worker takes the same non-recursive mutex.
    wake_worker();
}

// Callers change what the worker waits for before calling: a waiting worker then sees it, and
// one that has not started waiting yet finds it when it checks.
void Qos_http_handler::wake_worker() {
    // Holding queue_mutex_ keeps Cleanup from freeing the multi handle during curl_multi_wakeup;
    // without a handle, only a sleep in wait_for_work can be pending.
    std::lock_guard lock(queue_mutex_);
    if (multi_) {
        curl_multi_wakeup(multi_.get());
    }
    work_arrived_.notify_one();
}

void Qos_http_handler::worker_loop() {
    const platform::Alternate_signal_stack signal_stack;
    VLOG_FMT(notice, "[Qos_http_handler] worker start");
    // Cleared for each worker, so WaitForStop never reads a value left by an earlier run.
    timeout_stopped_ = false;
    Stop_countdown_clock countdown;
    bool busy = false;
    while (!stop_) {
        countdown.notice(counting_stop_ms_ != 0);
        // Takes at most one record per pass; transfer_wait_ms returns 0 while more are queued, so
        // the next pass follows at once.
        if (Queued queued; take_oldest(queued)) {
            PushTask(queued);
        }
        busy = pump();
        if (counting_stop_ms_ != 0) {
            // The request may have arrived during pump; in that case the clock starts now and the
            // first take yields about 0.
            countdown.notice(true);
            count_down(busy, countdown.take_elapsed_ms());
        }
    }
    // True when the stop came with transfers still in flight, which OnEnd then settles.
    timeout_stopped_ = busy;
    OnEnd();
}

void Qos_http_handler::count_down(bool busy, std::uint32_t elapsed_ms) {
    const std::uint32_t counting = counting_stop_ms_;
    timeout_stopped_ = busy;
    VLOG_FMT(trace, "[Qos_http_handler] wait for timeout,counting_stop_ms={}", counting);
    // A 2000 ms countdown with 300 ms elapsed on a busy pass leaves 1700; a later pass with 1800
    // elapsed reaches 0 and sets stop_. An idle pass ends the countdown at once.
    const std::uint32_t left = busy && elapsed_ms < counting ? counting - elapsed_ms : 0;
    counting_stop_ms_ = left;
    if (left == 0) {
        stop_ = true;
    }
}

bool Qos_http_handler::take_oldest(Queued& queued) {
    std::lock_guard lock(queue_mutex_);
    if (queue_.empty()) {
        return false;
    }
    // Oldest first, so records start in the order they were queued.
    queued = queue_.front();
    queue_.pop_front();
    return true;
}

// Busy when transfers were in flight.
bool Qos_http_handler::pump() {
    if (in_flight_.empty()) {
        // Returning false marks the pass as idle, which ends any stop countdown in count_down.
        wait_for_work();
        return false;
    }
    // Returns on socket activity, a libcurl timer, curl_multi_wakeup or the bound; on failure
    // OnEnd settles every transfer and drops the multi handle, and the next PushTask makes a new
    // one.
    if (curl_multi_poll(multi_.get(), nullptr, 0, transfer_wait_ms(), nullptr) != CURLM_OK) {
        VLOG_FMT(error, "[Qos_http_handler] curl multi perform error.");
        OnEnd();
        return true;
    }
    perform();
    return true;
}

// Nothing in flight: sleep until a record is queued or a stop is requested.
void Qos_http_handler::wait_for_work() {
    std::unique_lock lock(queue_mutex_);
    // A nonzero countdown makes this return at once, so the following count_down sees an idle pass
    // and stops the worker.
    work_arrived_.wait(lock, [this] { return !queue_.empty() || stop_ || counting_stop_ms_ != 0; });
}

// Queued records are started in turn without waiting; a stop request's countdown bounds the
// wait so that it ends when the countdown does.
int Qos_http_handler::transfer_wait_ms() {
    std::lock_guard lock(queue_mutex_);
    if (!queue_.empty()) {
        // Records are waiting, so the poll only checks the sockets and returns.
        return 0;
    }
    const std::uint32_t counting = counting_stop_ms_;
    // No request gives 60000 ms, a countdown of 1500 gives 1500, and one of 90000 is capped to
    // 60000.
    return counting == 0
               ? longest_transfer_wait_ms
               : static_cast<int>(std::min<std::uint32_t>(counting, longest_transfer_wait_ms));
}

std::string Qos_http_handler::url_for(bool report_to_new_server) {
    // Read under queue_mutex_ because SetServerDomain writes these from other threads; the caller
    // gets a copy.
    std::lock_guard lock(queue_mutex_);
    return report_to_new_server ? new_server_host_ : web_host_;
}

void Qos_http_handler::PushTask(const Queued& queued) {
    // Made on first use after each Cleanup, under queue_mutex_ so that wake_worker never sees it
    // half set.
    if (!multi_) {
        std::lock_guard lock(queue_mutex_);
        multi_.reset(new_multi_handle());
    }
    std::unique_ptr<CURL, Easy_cleanup> easy(new_easy_handle());
    // When either handle could not be made, the record goes to the failed list with no retry, and
    // the easy handle, if any, is freed on return.
    if (!multi_ || !easy) {
        keep(queued);
        return;
    }
    Transfer& transfer = *in_flight_.emplace_back(std::make_unique<Transfer>());
    transfer.easy = std::move(easy);
    transfer.seq = ++seq_;
    transfer.qos_id = queued.record.QosID;
    transfer.queued = queued;
    transfer.url = url_for(queued.report_to_new_server);

    CURL* handle = transfer.easy.get();
    // The form is bound to this easy handle and lives in the Transfer for as long as libcurl may
    // send it.
    transfer.form.reset(curl_mime_init(handle));
    curl_mimepart* part = curl_mime_addpart(transfer.form.get());
    const std::string text = qos_report_text(queued.record);
    curl_mime_name(part, "nqos");
    // curl_mime_data copies the bytes, so text may go out of scope on return.
    curl_mime_data(part, text.data(), text.size());
    curl_easy_setopt(handle, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, transfer.form.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &drop_answer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // Both point at the Transfer: drop_answer counts its answer bytes, and settle_finished finds
    // it again from the finished handle.
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &transfer);
    limit_transfer(handle);

    if (const CURLMcode result = add_transfer_(multi_.get(), handle); result != CURLM_OK) {
        VLOG_FMT(error, "[Qos_http_handler] PushTask failed, seq={}, qos_id={}, result={}",
                 transfer.seq, transfer.qos_id, static_cast<int>(result));
        // Frees the transfer just added, together with its easy handle and form.
        in_flight_.pop_back();
        // The worker is running this very call, so the retry only needs the queue.
        if (!queued.already_retried) {
            // A single retry: the requeued copy is marked as retried, so a second failure keeps it
            // instead, and the stored flag carries over.
            enqueue({queued.record, queued.report_to_new_server, true, queued.stored});
        } else {
            keep(queued);
        }
        return;
    }
    VLOG_FMT(trace, "[Qos_http_handler] PushTask success, seq={}, qos_id={}", transfer.seq,
             transfer.qos_id);
    // Starts the new transfer at once and settles any that have finished in the meantime.
    perform();
}

void Qos_http_handler::perform() {
    int running = 0;
    // Repeats while libcurl asks to be called again at once.
    while (curl_multi_perform(multi_.get(), &running) == CURLM_CALL_MULTI_PERFORM) {
    }
    settle_finished();
    // With nothing running, OnEnd settles whatever is still listed and frees the multi handle,
    // which the next PushTask makes anew.
    if (running == 0) {
        OnEnd();
    }
}

// Every transfer that has finished leaves the multi handle now, whatever the others do.
void Qos_http_handler::settle_finished() {
    int queued_messages = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued_messages)) {
        // Only CURLMSG_DONE means that a transfer has ended.
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* handle = message->easy_handle;
        const CURLcode result = message->data.result;
        Transfer* transfer = nullptr;
        // The private pointer set in PushTask leads back to the Transfer.
        curl_easy_getinfo(handle, CURLINFO_PRIVATE, &transfer);
        // An answer past answer_cap is the write error that drop_answer caused, so it is logged as
        // a cut-off rather than a failure; its status still decides in settle.
        if (transfer->answer_bytes > answer_cap) {
            VLOG_FMT(warning, "[Qos_http_handler] answer longer than {} bytes cut off, seq={}",
                     answer_cap, transfer->seq);
        } else if (result != CURLE_OK) {
            VLOG_FMT(warning, "[Qos_http_handler] transfer failed, seq={}, error={}", transfer->seq,
                     curl_easy_strerror(result));
        }
        // Settled while the Transfer still exists; the erase then destroys it and its easy handle,
        // so the erase must follow the removal from the multi handle.
        settle(*transfer);
        curl_multi_remove_handle(multi_.get(), handle);
        std::erase_if(in_flight_,
                      [transfer](const auto& listed) { return listed.get() == transfer; });
    }
}

void Qos_http_handler::settle(const Transfer& transfer) {
    // Stays 0 when no answer came, which outcome_of counts as kept.
    long response_code = 0;
    double total_time = 0;
    double connect_time = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &response_code);
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_TOTAL_TIME, &total_time);
    // The times are in seconds and are used only in the log.
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONNECT_TIME, &connect_time);
    const Outcome outcome = outcome_of(response_code);
    VLOG_FMT(trace,
             "[Qos_http_handler] qos report {}: qos_id={}, seq={}, response_code={}, "
             "total_time={}, conn_time={}",
             outcome == Outcome::delivered ? "success" : "failed", transfer.qos_id, transfer.seq,
             response_code, total_time, connect_time);
    const Queued& queued = transfer.queued;
    switch (outcome) {
        case Outcome::delivered:
            break;
        case Outcome::kept:
            VLOG_FMT(warning,
                     "[Qos_http_handler] qos report kept for resend, qos_id={}, seq={}, "
                     "response_code={}",
                     transfer.qos_id, transfer.seq, response_code);
            // Returns before the forget below, so a stored record keeps its entry.
            keep(queued);
            return;
        case Outcome::dropped:
            VLOG_FMT(error,
                     "[Qos_http_handler] qos report refused, dropped, qos_id={}, seq={}, "
                     "response_code={}",
                     transfer.qos_id, transfer.seq, response_code);
            break;
    }
    // Delivered or dropped: resending cannot help, so a stored record's entry goes.
    if (queued.stored) {
        failed_.forget(queued.record, true);
    }
}

// A stored record keeps its entry as it is.
void Qos_http_handler::keep(const Queued& queued) {
    // Adding a stored record here would give it a second entry.
    if (!queued.stored) {
        failed_.add(queued.record, queued.report_to_new_server, true);
    }
}

// Transfers still listed here never finished: unless their answer's status came, nobody knows
// whether their report arrived, so it is kept rather than lost.
void Qos_http_handler::OnEnd() {
    VLOG_FMT(notice, "[Qos_http_handler] OnEnd.");
    // Runs at the worker's end, after a poll failure and when nothing is running; each listed
    // transfer is settled by whatever status it got, and 0 means kept.
    for (const auto& transfer : in_flight_) {
        settle(*transfer);
    }
    Cleanup();
}

void Qos_http_handler::Cleanup() {
    VLOG_FMT(notice, "[Qos_http_handler] Cleanup.");
    // Each easy handle leaves the multi handle before clear destroys it.
    for (const auto& transfer : in_flight_) {
        curl_multi_remove_handle(multi_.get(), transfer->easy.get());
    }
    in_flight_.clear();
    // Reset under queue_mutex_ so that a concurrent wake_worker never wakes a freed handle.
    std::lock_guard lock(queue_mutex_);
    multi_.reset();
}

}  // namespace omra_zast::adapt_for_imports::qos
