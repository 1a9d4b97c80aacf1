#pragma once

// What every record starts with: this installation and this run. Integers 0 and 1 the
// program's version, 5 always -1; string 0 the machine and launcher fields, string 1 the run
// fields, string 2 the user, string 3 the program's version as text.

#include <cstdint>
#include <string>

#include "qos/qos_record.h"

namespace omra_zast::adapt_for_imports::qos {

struct Qos_version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};

struct Qos_common_block {
    Qos_version version;
    std::string machine_id;
    std::string machine_guid;
    std::string launcher_version = "0.0.0.0";
    std::string launcher_info_text;
    std::uint64_t launcher_info_number = 0;
    std::string run_id;
    std::string user_id;

    std::string machine_string() const;  // common string 0
    std::string run_string() const;      // common string 1

    // Writes the block into its slots of the record; the counts are the report's.
    void write_to(Qos_record& record) const;
};

std::string version_text(const Qos_version& version);

}  // namespace omra_zast::adapt_for_imports::qos
