/*
 * Keeps undelivered records as JSON entries in memory, ordered oldest first, and mirrors every add
 * and forget to the optional store under the same key.
 */
#include "qos/qos_failed_handler.h"

#include <algorithm>

#include "qos/qos_failed_store.h"
#include "qos/qos_record_text.h"

namespace omra_zast::adapt_for_imports::qos {

Qos_Failed_Handler::Qos_Failed_Handler(Qos_failed_store* store)
    : store_(store),
      max_entries_(store ? store->limits().max_count : Qos_store_limits{}.max_count) {}

void Qos_Failed_Handler::add(const Qos_record& record,
                             bool report_to_new_server,
                             bool meant_for_http) {
    const std::string key = failed_entry_key(record, meant_for_http);
    Json::Value entry;
    entry["data_string"] = qos_failed_report_text(record);
    entry["report_to_new_server"] = report_to_new_server;
    std::lock_guard lock(mutex_);
    // A duplicate key is taken out and pushed again, so it counts as the newest.
    std::erase(keys_oldest_first_, key);
    keys_oldest_first_.push_back(key);
    entries_[key] = entry;
    // Only the memory list is trimmed here; save trims the store's files to its own count.
    while (keys_oldest_first_.size() > max_entries_) {
        entries_.removeMember(keys_oldest_first_.front());
        keys_oldest_first_.pop_front();
    }
    if (store_) {
        // Saved while the list's lock is held, so saves to the store happen in the same order as
        // adds.
        store_->save(key, entry);
    }
}

void Qos_Failed_Handler::forget(const Qos_record& record, bool meant_for_http) {
    const std::string key = failed_entry_key(record, meant_for_http);
    std::lock_guard lock(mutex_);
    std::erase(keys_oldest_first_, key);
    entries_.removeMember(key);
    if (store_) {
        store_->remove(key);
    }
}

Json::Value Qos_Failed_Handler::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::string failed_entry_key(const Qos_record& record, bool meant_for_http) {
    // For clock integers 12 and 345, a UDP record is keyed "udp_12345".
    return (meant_for_http ? "tcp_" : "udp_") + std::to_string(record.IntList[2]) +
           std::to_string(record.IntList[3]);
}

std::optional<Qos_record> stored_record(const Stored_report& stored) {
    auto record = parse_qos_report_text(stored.data_string);
    // Rebuilding the key from the parsed record ensures that a later forget of this record removes
    // this very entry.
    if (!record || failed_entry_key(*record, stored.meant_for_http) != stored.key) {
        return std::nullopt;
    }
    return record;
}

Qos_Failed_Handler& failed_reports() {
    // Leaked with the reporter that uses it.
    static Qos_Failed_Handler& list = *new Qos_Failed_Handler(process_failed_store());
    return list;
}

}  // namespace omra_zast::adapt_for_imports::qos
