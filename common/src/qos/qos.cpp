/*
 * Sends quality-of-service reports over HTTP or UDP and keeps the ones it could not deliver for a
 * later resend. Qos::report sends at once on any thread but the owner. On the owner thread it
 * pushes the report to the backlog and posts send_next to the thread whose id report_thread holds.
 * Each send first notes the launcher version once, then fills the shared record under the mutex
 * and sends a copy outside the lock. Setters rewrite the common block into that record under the
 * same lock. Failures go to the failed handler, which resend_persisted reads back and WaitForStop
 * adds the drained backlog to.
 */
#include "qos/qos.h"

#include <platform/clock.h>
#include <platform/file_version.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "logging/log.h"
#include "qos/qos_common_block.h"
#include "qos/qos_failed_handler.h"
#include "qos/qos_failed_store.h"
#include "qos/qos_http_handler.h"
#include "qos/qos_record_fill.h"
#include "qos/qos_record_text.h"
#include "qos/qos_report_backlog.h"
#include "qos/qos_udp_link.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast::adapt_for_imports::qos {

namespace {

std::string launcher_version_text(const std::filesystem::path& program_dir) {
    const auto version = platform::read_file_version(program_dir / "rund" / "protocolcenter.dll");
    return version_text(
        version ? Qos_version{version->major, version->minor, version->build, version->revision}
                : Qos_version{});
}

}  // namespace

// Held by shared_ptr, and every posted task captures its own copy of the pointer, so this state
// lives until the last posted task has run.
struct Qos::Pimpl {
    explicit Pimpl(Environment environment)
        : env(std::move(environment)), owner(std::this_thread::get_id()), http(*env.failed) {
        // Writes the block's default values into their slots, so a report filled before any setter
        // still has every common slot set; the counts are then set to the common counts.
        block.write_to(record);
        record.IntNum = qos_common_int_count;
        record.StrNum = qos_common_str_count;
    }

    // `record` and `block` are guarded by `mutex`, which is held only while they change.
    template <typename Change>
    void change_block(Change change) {
        std::lock_guard lock(mutex);
        // The whole block is written again, not just the changed field, so after any setter every
        // common slot matches the block.
        change(block);
        block.write_to(record);
    }

    void send_next();
    void send_now(const Qos_report& report);
    void note_launcher_version();
    Qos_record filled(const Qos_report& report);
    bool ensure_http();
    void send_http(const Qos_report& report);
    void send_udp(const Qos_report& report);
    void keep(const Qos_report& report);
    void resend(const std::vector<Stored_report>& stored);
    void resend_http(const std::vector<std::pair<Qos_record, bool>>& records);
    void resend_udp(const std::vector<Qos_record>& records);

    const Environment env;
    const std::thread::id owner;
    // Zero until the first owner-thread report; each post passes the previous id back to the task
    // manager, so it can reuse that thread for the next report.
    int report_thread = 0;  // owner thread only

    std::mutex mutex;
    Qos_record record;
    Qos_common_block block;

    // Set by the first send through exchange, never reset.
    std::atomic<bool> launcher_version_noted{false};
    std::atomic<bool> http_ready{false};
    Qos_udp_link udp;
    Qos_http_handler http;
    Qos_report_backlog backlog;
};

void Qos::Pimpl::send_next() {
    const Qos_report_backlog::Send under_way(backlog);
    // report pushes one report and posts one task per call, so there is normally one report per
    // task; take yields nothing when drain has already emptied the backlog.
    if (const auto next = backlog.take()) {
        send_now(*next);
    }
}

void Qos::Pimpl::send_now(const Qos_report& report) {
    note_launcher_version();
    // A report on any other channel is neither sent nor stored here; keep skips it as well.
    if (report.channel == qos_channel_http) {
        send_http(report);
        VLOG_FMT(trace, "[qos]id={} report http to new server", report.qos_id);
    } else if (report.channel == qos_channel_udp) {
        send_udp(report);
        VLOG_FMT(trace, "[qos]id={} report udp to new server", report.qos_id);
    }
}

// The launcher's version is read once, off the lock, before the first report is filled.
void Qos::Pimpl::note_launcher_version() {
    // exchange returns the old value: only the first caller gets false and reads the file; later
    // callers return at once without waiting for that read.
    if (launcher_version_noted.exchange(true)) {
        return;
    }
    // The file is read before the mutex is taken, so threads filling records are not held up by
    // file access.
    const std::string version = launcher_version_text(env.program_dir);
    std::lock_guard lock(mutex);
    block.launcher_version = version;
    // Only string 0 includes launcher_version, so only that slot is rewritten.
    set_record_string(record, 0, block.machine_string());
}

Qos_record Qos::Pimpl::filled(const Qos_report& report) {
    std::lock_guard lock(mutex);
    // Returning by value copies the record while the lock is held, so another thread's fill cannot
    // change the copy this report sends.
    fill_record(record, report, platform::performance_counter());
    return record;
}

// Asked again at every report until the endpoint is known.
bool Qos::Pimpl::ensure_http() {
    // After one successful SetServerDomain this is skipped; a failure leaves the flag false, so
    // the next report asks env.endpoints again.
    if (!http_ready) {
        const Qos_endpoints endpoints = env.endpoints();
        http_ready = http.SetServerDomain(endpoints.http_url, endpoints.http_url);
    }
    if (!http_ready) {
        VLOG_FMT(error, "[qos]handle is invalid, cannot report qos");
    }
    return http_ready;
}

void Qos::Pimpl::send_http(const Qos_report& report) {
    const bool ready = ensure_http();
    // The record is filled even when HTTP is not ready, so the failed report can still be stored.
    const Qos_record to_send = filled(report);
    if (!ready) {
        // report_to_new_server true and meant_for_http true, so the entry goes under a "tcp_" key.
        env.failed->add(to_send, true, true);
        return;
    }
    VLOG_FMT(trace, "{}", qos_record_dump(to_send));
    if (!http.report(to_send, true, false)) {
        VLOG_FMT(error, "[qos]cannot report qos by http");
        env.failed->add(to_send, true, true);
    }
}

void Qos::Pimpl::send_udp(const Qos_report& report) {
    const Qos_record to_send = filled(report);
    // Stored under a "udp_" key before anything is sent; only a datagram that left removes it
    // again at the end.
    env.failed->add(to_send, true, false);
    if (!udp.ensure_open(env.endpoints, Qos_udp_link::If_opening::give_up)) {
        VLOG_FMT(error, "[qos]handle is invalid, cannot report qos");
        return;
    }
    VLOG_FMT(trace, "{}", qos_record_dump(to_send));
    // A count of zero or less means nothing left, and the stored entry stays for the next start.
    if (udp.report(to_send) <= 0) {
        VLOG_FMT(error, "[qos]cannot report qos");
        return;
    }
    env.failed->forget(to_send, false);
}

// A report the process ends without sending: filled now, and stored for the next start.
void Qos::Pimpl::keep(const Qos_report& report) {
    if (report.channel != qos_channel_http && report.channel != qos_channel_udp) {
        return;
    }
    // A UDP report is stored under "udp_" and an HTTP one under "tcp_", both with
    // report_to_new_server true.
    env.failed->add(filled(report), true, report.channel == qos_channel_http);
}

// Every stored report stays in the store until it was delivered: the HTTP handler forgets
// each one it delivers, and resend_udp each datagram that left.
void Qos::Pimpl::resend(const std::vector<Stored_report>& stored) {
    const Qos_report_backlog::Send under_way(backlog);
    std::vector<std::pair<Qos_record, bool>> for_http;  // with report-to-new-server
    std::vector<Qos_record> for_udp;
    for (const Stored_report& entry : stored) {
        const auto parsed = stored_record(entry);
        // An entry that does not parse, or is filed under a key other than its record's own, could
        // never be forgotten after delivery, so its file is removed at once.
        if (!parsed) {
            VLOG_FMT(error, "[qos]stored report unreadable, key={}", entry.key);
            env.store->remove(entry.key);
        } else if (entry.meant_for_http) {
            for_http.emplace_back(*parsed, entry.report_to_new_server);
        } else {
            for_udp.push_back(*parsed);
        }
    }
    resend_http(for_http);
    resend_udp(for_udp);
}

void Qos::Pimpl::resend_http(const std::vector<std::pair<Qos_record, bool>>& records) {
    // With no HTTP reports, ensure_http is not called and no endpoint is read; when HTTP is not
    // ready, the entries simply stay in the store.
    if (records.empty() || !ensure_http()) {
        return;
    }
    VLOG_FMT(notice, "[qos]resend {} stored http reports", records.size());
    for (const auto& [stored, report_to_new_server] : records) {
        if (!http.report_stored(stored, report_to_new_server)) {
            VLOG_FMT(error, "[qos]cannot report qos by http");
        }
    }
}

void Qos::Pimpl::resend_udp(const std::vector<Qos_record>& records) {
    // Runs even with an empty list and, unlike send_udp, uses wait, so the UDP handles are opened
    // here for later UDP reports.
    if (!udp.ensure_open(env.endpoints, Qos_udp_link::If_opening::wait)) {
        if (!records.empty()) {
            VLOG_FMT(error, "[qos]handle is invalid, {} stored udp reports wait for the next start",
                     records.size());
        }
        return;
    }
    if (!records.empty()) {
        VLOG_FMT(notice, "[qos]resend {} stored udp reports", records.size());
    }
    for (const Qos_record& stored : records) {
        if (udp.report(stored) > 0) {
            // meant_for_http false, so the "udp_" entry leaves both the list and the store.
            env.failed->forget(stored, false);
        } else {
            VLOG_FMT(error, "[qos]cannot report qos");
        }
    }
}

Qos::Qos(Environment environment) : pimpl_(std::make_shared<Pimpl>(std::move(environment))) {}

Qos::~Qos() = default;

bool Qos::report(const Qos_report& report) {
    VLOG_FMT(trace, "[qos]qos report arrived, qos_kind={}", report.qos_kind);
    // Off the owner thread the report is sent synchronously on the caller's thread, and the result
    // is true whether or not the send worked.
    if (std::this_thread::get_id() != pimpl_->owner) {
        pimpl_->send_now(report);
        return true;
    }
    pimpl_->backlog.push(report);
    pimpl_->report_thread = pimpl_->env.tasks->post_task_to_thread(
        [pimpl = pimpl_] { pimpl->send_next(); }, pimpl_->report_thread);
    return true;
}

bool Qos::WaitForStop(std::uint32_t timeout_ms) {
    // Each report that drain returns was not taken within the timeout; keep fills it with the
    // current common block and stores it.
    for (const Qos_report& left : pimpl_->backlog.drain(std::chrono::milliseconds(timeout_ms))) {
        VLOG_FMT(notice, "[qos]report not sent before the end kept, qos_id={}", left.qos_id);
        pimpl_->keep(left);
    }
    // The result reflects only the HTTP handler, not the backlog.
    return pimpl_->http.WaitForStop(timeout_ms);
}

void Qos::resend_persisted() {
    std::vector<Stored_report> stored;
    // Without a store the list is empty, but resend is still posted, so resend_udp still opens the
    // UDP handles.
    if (pimpl_->env.store) {
        stored = pimpl_->env.store->stored_reports();
    }
    // post_task rather than post_task_to_thread, so the resend does not run on the report thread.
    pimpl_->env.tasks->post_task(
        [pimpl = pimpl_, stored = std::move(stored)] { pimpl->resend(stored); });
}

int Qos::report_thread() const {
    return pimpl_->report_thread;
}

void Qos::set_qos_id(std::int32_t qos_id) {
    std::lock_guard lock(pimpl_->mutex);
    // The qos id has no field in the block, so it is written straight into the record.
    pimpl_->record.QosID = qos_id;
}

void Qos::set_version(std::uint16_t major,
                      std::uint16_t minor,
                      std::uint16_t build,
                      std::uint16_t revision) {
    pimpl_->change_block([&](Qos_common_block& block) {
        block.version = {major, minor, build, revision};
    });
}

void Qos::set_machine_id(const std::string& machine_id) {
    pimpl_->change_block([&](Qos_common_block& block) { block.machine_id = machine_id; });
}

void Qos::set_machine_guid(const std::string& machine_guid) {
    pimpl_->change_block([&](Qos_common_block& block) { block.machine_guid = machine_guid; });
}

void Qos::set_run_id(const std::string& run_id) {
    pimpl_->change_block([&](Qos_common_block& block) { block.run_id = run_id; });
}

void Qos::set_user_id(const std::string& user_id) {
    pimpl_->change_block([&](Qos_common_block& block) { block.user_id = user_id; });
}

void Qos::set_launcher_info(const std::string& text, std::uint64_t number) {
    VLOG_FMT(trace, "[qos]set_launcher_info: {} - {}", text, number);
    pimpl_->change_block([&](Qos_common_block& block) {
        block.launcher_info_text = text;
        block.launcher_info_number = number;
    });
}

namespace {

std::filesystem::path program_dir() {
    return platform::executable_path().parent_path();
}

}  // namespace

// The endpoints function reads the ini file again at each call, so an edited file takes effect at
// the next HTTP or UDP attempt.
Qos& qos() {
    // Deliberately leaked, as the task manager whose worker sends the reports is: a report
    // still being sent while the process ends must not find its reporter destroyed.
    static Qos& instance = *new Qos(
        {&common::async_task_mgr(), &failed_reports(), process_failed_store(),
         [] { return read_qos_endpoints(program_dir() / "velk_helper.ini"); }, program_dir()});
    return instance;
}

namespace {

// Made during static initialisation, so that the main thread becomes its owner.
[[maybe_unused]] const Qos& made_at_start = qos();

}  // namespace

}  // namespace omra_zast::adapt_for_imports::qos
