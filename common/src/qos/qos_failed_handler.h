#pragma once

// Reports that could not be delivered, kept as {key: {data_string, report_to_new_server}}
// with keys "tcp_<stamp>" (meant for HTTP) or "udp_<stamp>" (meant for UDP), the stamp
// being the record's clock integers 2 and 3. With a store, every entry is also written to
// disk so that the next start can send it again.

#include <json/value.h>

#include <mutex>

#include "qos/qos_record.h"

namespace omra_zast::adapt_for_imports::qos {

class Qos_failed_store;

class Qos_Failed_Handler {
public:
    explicit Qos_Failed_Handler(Qos_failed_store* store = nullptr);

    // Any thread. An entry with the same key is replaced.
    void add(const Qos_record& record, bool report_to_new_server, bool meant_for_http);

    Json::Value entries() const;

private:
    Qos_failed_store* store_;
    mutable std::mutex mutex_;
    Json::Value entries_{Json::objectValue};
};

// The process's list, persisted under the user's state directory when there is one.
Qos_Failed_Handler& failed_reports();

}  // namespace omra_zast::adapt_for_imports::qos
