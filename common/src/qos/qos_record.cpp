/*
 * Writes and reads a record's fixed string slots: at() throws std::out_of_range for an index
 * outside the ten slots, including a negative one once cast, and strnlen never reads past the
 * slot's 128 bytes.
 */
#include "qos/qos_record.h"

#include <algorithm>
#include <cstring>

namespace omra_zast::adapt_for_imports::qos {

void set_record_string(Qos_record& record, int index, std::string_view text) {
    auto& slot = record.StrList.at(static_cast<std::size_t>(index));
    slot.fill('\0');
    std::copy_n(text.data(), std::min(text.size(), slot.size() - 1), slot.data());
}

std::string_view record_string(const Qos_record& record, int index) {
    const auto& slot = record.StrList.at(static_cast<std::size_t>(index));
    return {slot.data(), strnlen(slot.data(), slot.size())};
}

}  // namespace omra_zast::adapt_for_imports::qos
