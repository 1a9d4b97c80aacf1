/*
 * Writes the common block into the record's fixed slots: the version as two packed integers and as
 * text, plus '#'-joined machine and run strings.
 */
#include "qos/qos_common_block.h"

#include <fmt/format.h>

namespace omra_zast::adapt_for_imports::qos {

std::string version_text(const Qos_version& version) {
    return fmt::format("{}.{}.{}.{}", version.major, version.minor, version.build,
                       version.revision);
}

std::string Qos_common_block::machine_string() const {
    // The fields with fixed values have no setter in this system.
    constexpr std::int32_t fixed_int = 0;
    constexpr std::uint64_t fixed_number = 0;
    return fmt::format("{}#{}#{}#{}#{}#{}#{}#{}", machine_id, fixed_int, fixed_number,
                       launcher_version, fixed_number, machine_guid, launcher_info_text,
                       launcher_info_number);
}

std::string Qos_common_block::run_string() const {
    constexpr std::int32_t fixed_int = 0;
    // For run_id "r" this gives "r##0##0#0#false", since fmt prints a bool as a word.
    return fmt::format("{}#{}#{}#{}#{}#{}#{}", run_id, "", fixed_int, "", fixed_int, fixed_int,
                       false);
}

void Qos_common_block::write_to(Qos_record& record) const {
    // Major in the upper 16 bits and minor in the lower ones: version 2.5 gives (2 << 16) | 5 =
    // 131077.
    record.IntList[0] = (version.major << 16) | version.minor;
    record.IntList[1] = (version.build << 16) | version.revision;
    record.IntList[5] = -1;
    set_record_string(record, 0, machine_string());
    set_record_string(record, 1, run_string());
    set_record_string(record, 2, user_id);
    set_record_string(record, 3, version_text(version));
}

}  // namespace omra_zast::adapt_for_imports::qos
