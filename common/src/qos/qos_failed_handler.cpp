#include "qos/qos_failed_handler.h"

#include <string>

#include "qos/qos_failed_store.h"
#include "qos/qos_record_text.h"

namespace omra_zast::adapt_for_imports::qos {

namespace {

std::string entry_key(const Qos_record& record, bool meant_for_http) {
    return (meant_for_http ? "tcp_" : "udp_") + std::to_string(record.IntList[2]) +
           std::to_string(record.IntList[3]);
}

}  // namespace

Qos_Failed_Handler::Qos_Failed_Handler(Qos_failed_store* store) : store_(store) {}

void Qos_Failed_Handler::add(const Qos_record& record,
                             bool report_to_new_server,
                             bool meant_for_http) {
    const std::string key = entry_key(record, meant_for_http);
    Json::Value entry;
    entry["data_string"] = qos_failed_report_text(record);
    entry["report_to_new_server"] = report_to_new_server;
    std::lock_guard lock(mutex_);
    entries_[key] = entry;
    if (store_) {
        store_->save(key, entry);
    }
}

Json::Value Qos_Failed_Handler::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

Qos_Failed_Handler& failed_reports() {
    // Leaked with the reporter that uses it.
    static Qos_Failed_Handler& list = *new Qos_Failed_Handler(process_failed_store());
    return list;
}

}  // namespace omra_zast::adapt_for_imports::qos
