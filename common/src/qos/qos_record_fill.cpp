/*
 * Sanitises report strings and writes a report into the record's area after the common block,
 * leaving integers 0, 1 and 5 and strings 0 to 3 as the caller set them.
 */
#include "qos/qos_record_fill.h"

#include <algorithm>

#include "logging/log.h"

namespace omra_zast::adapt_for_imports::qos {

namespace {

// This leaves room for 24 integers and 6 strings in each report.
constexpr std::size_t report_int_room = qos_int_capacity - qos_common_int_count;
constexpr std::size_t report_str_room = qos_str_capacity - qos_common_str_count;

void log_cut(const Qos_report& report) {
    if (report.ints.size() > report_int_room || report.strs.size() > report_str_room) {
        VLOG_FMT(warning, "[qos]report cut to fit, qos_id={}, ints={}, strs={}", report.qos_id,
                 report.ints.size(), report.strs.size());
    }
}

}  // namespace

std::string sanitize_report_string(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"':
                safe += '\'';
                break;
            case ',':
                safe += ';';
                break;
            case '{':
                safe += "\xEF\xBD\x9B";
                break;
            case '}':
                safe += "\xEF\xBD\x9D";
                break;
            default:
                safe += c;
        }
    }
    return safe;
}

void fill_record(Qos_record& record, const Qos_report& report, std::int64_t clock_ns) {
    log_cut(report);
    // Going through uint64 keeps a negative clock's bit pattern: 0x100000005 ns puts 5 in integer
    // 2 and 1 in integer 3.
    const auto clock = static_cast<std::uint64_t>(clock_ns);
    record.IntList[2] = static_cast<std::int32_t>(clock & 0xFFFFFFFFu);
    record.IntList[3] = static_cast<std::int32_t>(clock >> 32);

    // For example, 30 report integers copy 24 and set IntNum to 30; likewise, 8 strings keep 6 and
    // set StrNum to 10.
    const std::size_t int_count = std::min(report.ints.size(), report_int_room);
    std::copy_n(report.ints.begin(), int_count, record.IntList.begin() + qos_common_int_count);
    record.IntNum = static_cast<std::int32_t>(qos_common_int_count + int_count);

    const std::size_t str_count = std::min(report.strs.size(), report_str_room);
    for (std::size_t i = 0; i < str_count; ++i) {
        // Sanitising comes first, and a brace grows to three bytes, so a long string can lose more
        // of its end to the 127-byte limit.
        set_record_string(record, qos_common_str_count + static_cast<int>(i),
                          sanitize_report_string(report.strs[i]));
    }
    record.StrNum = static_cast<std::int32_t>(qos_common_str_count + str_count);

    record.QosID = report.qos_id;
    record.IntList[4] = report.qos_kind;
}

}  // namespace omra_zast::adapt_for_imports::qos
