#pragma once

// Quality-of-service reports to the telemetry service. Reports made on the owner (main)
// thread are only posted: a dedicated worker of the task manager sends them one after
// another, in the order they were made. Reports made on any other thread are sent at once on
// that thread. One lock around filling the shared record keeps reports of different threads
// apart; it is never held while anything goes out.
//
// An HTTP report needs only the HTTP endpoint, a UDP report the two UDP handles, whose opening
// may take seconds and runs without the lock: a UDP report that finds another thread opening
// them does not wait. A UDP report is stored before it is sent and forgotten once its datagram
// left, so that one sent by a thread the process is about to lose (the crash report) survives.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "qos/qos_endpoints.h"
#include "qos/qos_report.h"

namespace omra_zast::common {
class Async_task_mgr;
}

namespace omra_zast::adapt_for_imports::qos {

class Qos_Failed_Handler;
class Qos_failed_store;

class Qos {
public:
    // Everything it points to must outlive the work the reporter posted to the task manager.
    struct Environment {
        common::Async_task_mgr* tasks;
        Qos_Failed_Handler* failed;
        // Where persisted failed reports are taken from at resend_persisted; none: no resend.
        Qos_failed_store* store;
        // Asked at every attempt to open the UDP handles.
        std::function<Qos_endpoints()> endpoints;
        // The folder whose "rund/protocolcenter.dll" gives the launcher's version.
        std::filesystem::path program_dir;
    };

    // The constructing thread becomes the owner thread.
    explicit Qos(Environment environment);
    ~Qos();
    Qos(const Qos&) = delete;
    Qos& operator=(const Qos&) = delete;

    // True once the report is posted or sent; whether the send worked is only logged.
    bool report(const Qos_report& report);

    // Waits, at most timeout_ms, for the reports posted to the report thread and for the
    // resend; stores those still waiting. Then lets queued HTTP reports leave, for at least
    // two seconds of busy passes; false when transfers were still in flight at the end.
    bool WaitForStop(std::uint32_t timeout_ms);

    // Each setter rebuilds the common block at once.
    void set_qos_id(std::int32_t qos_id);
    void set_version(std::uint16_t major,
                     std::uint16_t minor,
                     std::uint16_t build,
                     std::uint16_t revision);
    void set_machine_id(const std::string& machine_id);
    void set_machine_guid(const std::string& machine_guid);
    void set_run_id(const std::string& run_id);
    void set_user_id(const std::string& user_id);
    void set_launcher_info(const std::string& text, std::uint64_t number);

    // Owner thread, once, after the setters: takes the list of reports a previous run could
    // not deliver and, on a worker of its own, sends each through the channel it was meant
    // for, behind no new report and with no new report behind it: the HTTP ones are handed
    // to the HTTP reporter at once; the UDP handles are then opened (once for the whole
    // resend, and ready for a crash report) and the UDP ones sent. A stored report stays
    // stored until it was delivered, so that the process may end at any moment.
    void resend_persisted();

    // The task manager's id of the report thread; 0 before the first owner-thread report.
    int report_thread() const;

    struct Pimpl;

private:
    std::shared_ptr<Pimpl> pimpl_;
};

// The process's reporter: velk_helper.ini beside the executable, the process's task manager
// and failed-report list. Made during static initialisation, on the main thread.
Qos& qos();

}  // namespace omra_zast::adapt_for_imports::qos
