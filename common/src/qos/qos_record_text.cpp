/*
 * Turns a record into the "nqos=" text that the HTTP handler posts, into a dated variant for the
 * failed-report list and into a log dump, and parses such a text back. comm_block writes the
 * counts as they stand but bounds each list by both its count and its capacity. Parsing checks the
 * prefix, the path to the single QosList entry and each list, and takes IntNum from the list's
 * length.
 */
#include "qos/qos_record_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <ctime>
#include <string>

#include "json/json_util.h"

namespace omra_zast::adapt_for_imports::qos {

namespace {

constexpr std::string_view text_prefix = "nqos=";
constexpr int report_cmd = 5;

Json::Value comm_block(const Qos_record& record, std::string_view suffix) {
    Json::Value comm;
    comm["IntNum"] = record.IntNum;
    Json::Value& ints = comm["IntList"] = Json::Value(Json::arrayValue);
    // A count above capacity is written as is while the list stops at 30 entries; a negative count
    // gives an empty list.
    for (int i = 0; i < record.IntNum && i < qos_int_capacity; ++i) {
        ints.append(record.IntList[static_cast<std::size_t>(i)]);
    }
    comm["StrNum"] = record.StrNum;
    Json::Value& strs = comm["StrList"] = Json::Value(Json::arrayValue);
    // String 0 is written whatever StrNum says, so it can carry the suffix: with StrNum 0 the list
    // still has one element.
    strs.append(std::string(record_string(record, 0)) + std::string(suffix));
    for (int i = 1; i < record.StrNum && i < qos_str_capacity; ++i) {
        strs.append(std::string(record_string(record, i)));
    }
    return comm;
}

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, and the 15-character result fits in text.
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool read_ints(const Json::Value& comm, Qos_record& record) {
    const Json::Value* ints = common::JsonFindMember(comm, "IntList");
    // More than 30 integers, or any element that is not an integer, rejects the text; IntNum comes
    // from the list's length, not from the text's IntNum.
    if (!ints || !ints->isArray() || ints->size() > qos_int_capacity) {
        return false;
    }
    for (Json::ArrayIndex i = 0; i < ints->size(); ++i) {
        if (!(*ints)[i].isInt()) {
            return false;
        }
        record.IntList[i] = (*ints)[i].asInt();
    }
    record.IntNum = static_cast<std::int32_t>(ints->size());
    return true;
}

bool read_strs(const Json::Value& comm, Qos_record& record) {
    const Json::Value* strs = common::JsonFindMember(comm, "StrList");
    // At least one string is required, matching the string 0 that comm_block always writes;
    // strings over 127 bytes are cut by set_record_string.
    if (!strs || !strs->isArray() || strs->empty() || strs->size() > qos_str_capacity) {
        return false;
    }
    for (Json::ArrayIndex i = 0; i < strs->size(); ++i) {
        if (!(*strs)[i].isString()) {
            return false;
        }
        set_record_string(record, static_cast<int>(i), (*strs)[i].asString());
    }
    record.StrNum = common::JsonGetInt(comm, "StrNum", 0);
    // StrNum may be lower than the list's length: a text written with StrNum 0 and one string
    // passes, since 0 <= 1.
    return record.StrNum >= 0 && record.StrNum <= static_cast<int>(strs->size());
}

}  // namespace

std::string qos_report_text(const Qos_record& record, std::string_view suffix) {
    Json::Value entry;
    entry["QosID"] = record.QosID;
    entry["QosVal"] = 0;
    entry["AppendDescFlag"] = 2;
    entry["AppendDesc"]["Comm"] = comm_block(record, suffix);

    Json::Value document;
    document["Head"]["Cmd"] = report_cmd;
    Json::Value& rep = document["Body"]["QOSRep"];
    rep["BusinessID"] = 1;
    rep["QosNum"] = 1;
    rep["Flag"] = 1;
    rep["QosList"].append(entry);
    return std::string(text_prefix) + Json::FastWriter().write(document);
}

std::string qos_failed_report_text(const Qos_record& record) {
    return qos_report_text(record, "#" + local_time_text());
}

std::string qos_record_dump(const Qos_record& record) {
    std::string dump = "\n===qos begin===\nqos id = " + std::to_string(record.QosID) + "\n";
    for (int i = 0; i < record.IntNum && i < qos_int_capacity; ++i) {
        dump += "Int" + std::to_string(i) + "=" +
                std::to_string(record.IntList[static_cast<std::size_t>(i)]) + "\n";
    }
    for (int i = 0; i < record.StrNum && i < qos_str_capacity; ++i) {
        dump += "str" + std::to_string(i) + "=" + std::string(record_string(record, i)) + "\n";
    }
    return dump + "===qos end===\n";
}

std::optional<Qos_record> parse_qos_report_text(std::string_view text) {
    Json::Value document;
    if (!text.starts_with(text_prefix) ||
        !common::JsonParse(text.substr(text_prefix.size()), document)) {
        return std::nullopt;
    }
    const Json::Value* body = common::JsonFindMember(document, "Body");
    const Json::Value* rep = body ? common::JsonFindMember(*body, "QOSRep") : nullptr;
    const Json::Value* entries = rep ? common::JsonFindMember(*rep, "QosList") : nullptr;
    // Exactly one entry, as qos_report_text writes.
    if (!entries || !entries->isArray() || entries->size() != 1) {
        return std::nullopt;
    }
    const Json::Value& entry = (*entries)[0];
    const Json::Value* desc = common::JsonFindMember(entry, "AppendDesc");
    const Json::Value* comm = desc ? common::JsonFindMember(*desc, "Comm") : nullptr;
    Qos_record record;
    // Each read writes into record before it can fail, and on failure the record is discarded.
    if (!comm || !common::JsonIsInt(entry, "QosID") || !read_ints(*comm, record) ||
        !read_strs(*comm, record)) {
        return std::nullopt;
    }
    record.QosID = common::JsonGetInt(entry, "QosID", 0);
    return record;
}

}  // namespace omra_zast::adapt_for_imports::qos
