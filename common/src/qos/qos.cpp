#include "qos/qos.h"

#include <platform/clock.h>
#include <platform/file_version.h>

#include <mutex>
#include <thread>

#include "logging/log.h"
#include "qos/qos_common_block.h"
#include "qos/qos_failed_handler.h"
#include "qos/qos_failed_store.h"
#include "qos/qos_http_handler.h"
#include "qos/qos_record_fill.h"
#include "qos/qos_record_text.h"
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

struct Qos::Pimpl {
    explicit Pimpl(Environment environment)
        : env(std::move(environment)), owner(std::this_thread::get_id()), http(*env.failed) {
        block.write_to(record);
        record.IntNum = qos_common_int_count;
        record.StrNum = qos_common_str_count;
    }

    // Every member below `mutex` is guarded by it.
    template <typename Change>
    void change_block(Change change) {
        std::lock_guard lock(mutex);
        change(block);
        block.write_to(record);
    }

    void send_now(const Qos_report& report);
    bool ensure_handles();
    void InitQos();
    void send_http(const Qos_record& to_send, bool report_to_new_server);
    void send_udp(const Qos_record& to_send);
    void resend_stored();

    const Environment env;
    const std::thread::id owner;
    int report_thread = 0;  // owner thread only

    std::mutex mutex;
    Qos_record record;
    Qos_common_block block;
    Qos_udp_link udp;
    Qos_http_handler http;
};

void Qos::Pimpl::send_now(const Qos_report& report) {
    std::lock_guard lock(mutex);
    fill_record(record, report, platform::performance_counter());
    if (report.channel == qos_channel_http) {
        send_http(record, true);
        VLOG_FMT(trace, "[qos]id={} report http to new server", report.qos_id);
    } else if (report.channel == qos_channel_udp) {
        send_udp(record);
        VLOG_FMT(trace, "[qos]id={} report udp to new server", report.qos_id);
    }
}

bool Qos::Pimpl::ensure_handles() {
    if (!udp.is_open()) {
        InitQos();
    }
    if (!udp.is_open()) {
        VLOG_FMT(error, "[qos]handle is invalid, cannot report qos");
    }
    return udp.is_open();
}

void Qos::Pimpl::InitQos() {
    const Qos_endpoints endpoints = env.endpoints();
    http.SetServerDomain(endpoints.http_url, endpoints.http_url);
    if (std::string error; !udp.open(endpoints.udp_old_server, endpoints.udp_new_server, error)) {
        VLOG_FMT(error, "[qos]InitQos failed, {}", error);
    } else {
        VLOG_FMT(notice, "[qos]InitQos success, udp_domain_name:{}, tcp_domain_name:{}",
                 endpoints.udp_new_server.host, endpoints.udp_new_server.host);
    }
    block.launcher_version = launcher_version_text(env.program_dir);
    set_record_string(record, 0, block.machine_string());
}

void Qos::Pimpl::send_http(const Qos_record& to_send, bool report_to_new_server) {
    if (!ensure_handles()) {
        env.failed->add(to_send, report_to_new_server, true);
        return;
    }
    VLOG_FMT(trace, "{}", qos_record_dump(to_send));
    if (!http.report(to_send, report_to_new_server, false)) {
        VLOG_FMT(error, "[qos]cannot report qos by http");
        env.failed->add(to_send, report_to_new_server, true);
    }
}

void Qos::Pimpl::send_udp(const Qos_record& to_send) {
    if (!ensure_handles()) {
        env.failed->add(to_send, true, false);
        return;
    }
    VLOG_FMT(trace, "{}", qos_record_dump(to_send));
    if (udp.report(to_send) <= 0) {
        VLOG_FMT(error, "[qos]cannot report qos");
        env.failed->add(to_send, true, false);
    }
}

void Qos::Pimpl::resend_stored() {
    for (const Stored_report& stored : env.store->take_all()) {
        const auto parsed = parse_qos_report_text(stored.data_string);
        if (!parsed) {
            VLOG_FMT(error, "[qos]stored report unreadable, key={}", stored.key);
            continue;
        }
        VLOG_FMT(notice, "[qos]resend stored report, key={}", stored.key);
        std::lock_guard lock(mutex);
        if (stored.meant_for_http) {
            send_http(*parsed, stored.report_to_new_server);
        } else {
            send_udp(*parsed);
        }
    }
}

Qos::Qos(Environment environment) : pimpl_(std::make_shared<Pimpl>(std::move(environment))) {}

Qos::~Qos() = default;

bool Qos::report(const Qos_report& report) {
    VLOG_FMT(trace, "[qos]qos report arrived, qos_kind={}", report.qos_kind);
    if (std::this_thread::get_id() != pimpl_->owner) {
        pimpl_->send_now(report);
        return true;
    }
    pimpl_->report_thread = pimpl_->env.tasks->post_task_to_thread(
        [pimpl = pimpl_, report] { pimpl->send_now(report); }, pimpl_->report_thread);
    return true;
}

bool Qos::WaitForStop(std::uint32_t timeout_ms) {
    return pimpl_->http.WaitForStop(timeout_ms);
}

void Qos::resend_persisted() {
    if (!pimpl_->env.store) {
        return;
    }
    pimpl_->report_thread = pimpl_->env.tasks->post_task_to_thread(
        [pimpl = pimpl_] { pimpl->resend_stored(); }, pimpl_->report_thread);
}

int Qos::report_thread() const {
    return pimpl_->report_thread;
}

void Qos::set_qos_id(std::int32_t qos_id) {
    std::lock_guard lock(pimpl_->mutex);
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
