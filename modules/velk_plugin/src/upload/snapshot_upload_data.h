#pragma once

#include <cstdint>
#include <string>

namespace omra_zast::mira_plugin {

// One decorated snapshot waiting for its upload and its battle-snapshot record.
struct snapshot_upload_data {
    // The JPEG file's name without folder, UTF-8.
    std::string file_name;
    std::u16string snapshot_path;
    // Of the JPEG file's bytes when it was written; empty when it could not be read.
    std::string md5;
    // Carried, not sent.
    std::u16string caption;
    std::string hero_code;
    std::string mode_code;
    std::string map_code;
    // The kill count the snapshot shows.
    std::int32_t type = 0;
    std::int32_t retry_count = 0;
};

}  // namespace omra_zast::mira_plugin
