/*
 * Turns reports from two sources into Decoded_report: HTTP form text of the shape "nqos=" followed
 * by JSON, and mrep::QOSRep structures from UDP. Report_log keeps every report under one mutex and
 * may append each to a file as a line of JSON. It wakes waiters whenever a report arrives and sums
 * reports by qos_id and kind for each channel.
 */
#include "report_log.h"

#include <json/reader.h>
#include <json/writer.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace telemetry_sim {

namespace {

constexpr std::string_view form_prefix = "nqos=";

// The one entry of Body.QOSRep.QosList, or null.
const Json::Value* report_entry(const Json::Value& document) {
    // Each step yields null unless the level above is an object, and the list must hold exactly
    // one object.
    const Json::Value* list = document.isObject() ? &document["Body"] : nullptr;
    list = list && list->isObject() ? &(*list)["QOSRep"] : nullptr;
    list = list && list->isObject() ? &(*list)["QosList"] : nullptr;
    return list && list->isArray() && list->size() == 1 && (*list)[0].isObject() ? &(*list)[0]
                                                                                 : nullptr;
}

// Appends into report and stops at the first value of the wrong type; the caller then discards the
// partial report.
bool read_comm(const Json::Value& comm, Decoded_report& report) {
    const Json::Value& ints = comm["IntList"];
    const Json::Value& strs = comm["StrList"];
    if (!ints.isArray() || !strs.isArray()) {
        return false;
    }
    for (const Json::Value& value : ints) {
        if (!value.isInt()) {
            return false;
        }
        report.ints.push_back(value.asInt());
    }
    for (const Json::Value& value : strs) {
        if (!value.isString()) {
            return false;
        }
        report.strs.push_back(value.asString());
    }
    return true;
}

Json::Value as_json(const Decoded_report& report) {
    Json::Value line;
    line["channel"] = report.channel;
    line["qos_id"] = report.qos_id;
    line["kind"] = report.kind();
    line["ints"] = Json::Value(Json::arrayValue);
    for (const std::int32_t value : report.ints) {
        line["ints"].append(value);
    }
    line["strs"] = Json::Value(Json::arrayValue);
    for (const std::string& text : report.strs) {
        line["strs"].append(text);
    }
    return line;
}

}  // namespace

// The prefix must come first and is stripped before parsing; parse errors are not kept.
std::optional<Decoded_report> decode_nqos_text(std::string_view text) {
    if (!text.starts_with(form_prefix)) {
        return std::nullopt;
    }
    text.remove_prefix(form_prefix.size());
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value document;
    if (!reader->parse(text.data(), text.data() + text.size(), &document, nullptr)) {
        return std::nullopt;
    }
    const Json::Value* entry = report_entry(document);
    // QosID must be an int and AppendDesc.Comm an object, or no report is returned.
    if (!entry || !(*entry)["QosID"].isInt() || !(*entry)["AppendDesc"].isObject() ||
        !(*entry)["AppendDesc"]["Comm"].isObject()) {
        return std::nullopt;
    }
    Decoded_report report{"http", (*entry)["QosID"].asInt(), {}, {}};
    if (!read_comm((*entry)["AppendDesc"]["Comm"], report)) {
        return std::nullopt;
    }
    return report;
}

Decoded_report decode_udp_report(const mrep::QOSRep& report) {
    Decoded_report decoded{"udp", 0, {}, {}};
    // A report with no entries still counts, as channel "udp" with qos_id 0 and empty lists.
    if (report.QosNum < 1) {
        return decoded;
    }
    // Only the first entry is read; lists are filled only when the entry carries the common append
    // description.
    const mrep::QOSCSQosRep& entry = report.QosList[0];
    decoded.qos_id = entry.QosID;
    if (entry.AppendDescFlag == mrep::QOS_APPEND_DESC_COMM) {
        const mrep::QOSAppendDescComm& comm = entry.AppendDesc.Comm;
        decoded.ints.assign(comm.IntList.begin(), comm.IntList.begin() + comm.IntNum);
        for (std::int32_t i = 0; i < comm.StrNum; ++i) {
            decoded.strs.emplace_back(mrep::text_of(comm.StrList[static_cast<std::size_t>(i)]));
        }
    }
    return decoded;
}

Report_log::Report_log(const std::optional<std::filesystem::path>& file) {
    if (file) {
        // Append mode adds to an existing file instead of truncating it.
        out_.open(*file, std::ios::app);
        if (!out_) {
            throw std::runtime_error("cannot open the record file " + file->string());
        }
    }
}

void Report_log::record(const Decoded_report& report) {
    std::lock_guard lock(mutex_);
    if (out_.is_open()) {
        // FastWriter ends its output with a newline, so the file holds one JSON report per line;
        // the flush makes each line visible at once.
        out_ << Json::FastWriter().write(as_json(report)) << std::flush;
    }
    reports_.push_back(report);
    // Notified under the lock after the push, so a wait_for that wakes up sees the new count.
    arrived_.notify_all();
}

std::vector<Decoded_report> Report_log::reports() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can use it without holding the lock.
    return reports_;
}

bool Report_log::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups; a count of 0 returns true at once.
    return arrived_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
}

std::string Report_log::summary() const {
    std::lock_guard lock(mutex_);
    // The map is ordered by (qos_id, kind), so the summary lines come out sorted.
    std::map<std::tuple<std::int32_t, std::int32_t>, std::pair<int, int>> counts;
    for (const Decoded_report& report : reports_) {
        auto& [http, udp] = counts[{report.qos_id, report.kind()}];
        // Any channel other than "udp" counts as http. For example, two HTTP reports and one UDP
        // report with qos_id 7 and kind 2 print "qos_id=7 kind=2 http=2 udp=1".
        ++(report.channel == "udp" ? udp : http);
    }
    std::ostringstream text;
    text << reports_.size() << " reports\n";
    for (const auto& [key, count] : counts) {
        text << "qos_id=" << std::get<0>(key) << " kind=" << std::get<1>(key)
             << " http=" << count.first << " udp=" << count.second << '\n';
    }
    return text.str();
}

}  // namespace telemetry_sim
