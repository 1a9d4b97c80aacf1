#pragma once

// Reports that could not be delivered, kept as {key: {data_string, report_to_new_server}}
// with keys "tcp_<stamp>" (meant for HTTP) or "udp_<stamp>" (meant for UDP), the stamp
// being the record's clock integers 2 and 3. With a store, every entry is also written to
// disk so that the next start can send it again. The list in memory keeps as many entries as
// the store keeps files, the newest.

#include <json/value.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "qos/qos_record.h"

namespace omra_zast::adapt_for_imports::qos {

class Qos_failed_store;
struct Stored_report;

class Qos_Failed_Handler {
public:
    explicit Qos_Failed_Handler(Qos_failed_store* store = nullptr);

    // Any thread. An entry with the same key is replaced and counts as the newest.
    void add(const Qos_record& record, bool report_to_new_server, bool meant_for_http);

    // Any thread. The record was delivered (or can never be): its entry goes, here and on disk.
    void forget(const Qos_record& record, bool meant_for_http);

    Json::Value entries() const;

private:
    Qos_failed_store* store_;
    const std::size_t max_entries_;
    mutable std::mutex mutex_;
    Json::Value entries_{Json::objectValue};
    std::deque<std::string> keys_oldest_first_;
};

// The key a record is listed under.
std::string failed_entry_key(const Qos_record& record, bool meant_for_http);

// The record of a stored entry, when its text reads back as a report and the entry is under
// that report's own key (anything else could never be forgotten once delivered).
std::optional<Qos_record> stored_record(const Stored_report& stored);

// The process's list, persisted under the user's state directory when there is one.
Qos_Failed_Handler& failed_reports();

}  // namespace omra_zast::adapt_for_imports::qos
