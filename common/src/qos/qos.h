#pragma once

// Quality-of-service reports to the telemetry service. Reports made on the owner (main)
// thread are only posted: a dedicated worker of the task manager sends them one after
// another, in the order they were made. Reports made on any other thread are sent at once on
// that thread. One lock around filling the shared record and sending it keeps reports of
// different threads apart.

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

    // Lets queued HTTP reports leave, for at least two seconds of busy passes; false when
    // transfers were still in flight at the end.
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

    // Owner thread, once, after the setters: posts the reports a previous run could not
    // deliver to the report thread, which sends each once through the channel it was meant
    // for. The store forgets them before they are sent, so a delivered report never leaves
    // twice; one that fails again is stored again.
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
