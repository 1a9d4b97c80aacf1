#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qos/qos_record.h"
#include "qos/qos_report.h"

namespace omra_zast::adapt_for_imports::qos {

// Makes a report string safe for the "#"-joined and JSON forms: '"' becomes '\'', ','
// becomes ';', and the braces become their fullwidth forms U+FF5B and U+FF5D.
std::string sanitize_report_string(std::string_view text);

// Puts the report after the common block: its integers from integer 6, its strings
// (sanitised) from string 4, its id, its kind in integer 4 and the clock in integers 2 and
// 3. What does not fit the record is cut off and logged.
void fill_record(Qos_record& record, const Qos_report& report, std::int64_t clock_ns);

}  // namespace omra_zast::adapt_for_imports::qos
