#pragma once

// The text form of a record: "nqos=" and the JSON report document, written compactly, as
// the telemetry service's HTTP endpoint takes it.

#include <optional>
#include <string>
#include <string_view>

#include "qos/qos_record.h"

namespace omra_zast::adapt_for_imports::qos {

// `suffix` is appended to string 0 (the failed-report list adds its "#<time>").
std::string qos_report_text(const Qos_record& record, std::string_view suffix = {});

// The form kept in the failed-report list: string 0 ends with "#" and the local time as
// "%Y%m%d-%H%M%S".
std::string qos_failed_report_text(const Qos_record& record);

// The record line by line for the trace log: "===qos begin===", "qos id = ", "Int<i>=",
// "str<i>=", "===qos end===".
std::string qos_record_dump(const Qos_record& record);

// Reads a text of qos_report_text back, as the resend of stored reports needs; nothing when
// the text is not such a report or its counts exceed the record.
std::optional<Qos_record> parse_qos_report_text(std::string_view text);

}  // namespace omra_zast::adapt_for_imports::qos
