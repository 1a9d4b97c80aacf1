#pragma once

#include <cstdint>
#include <string>

namespace omra_zast::mira_plugin {

// One screenshot the game announced on its pipe, waiting to be decorated.
struct snapshot_info {
    std::u16string image_path;
    // 32 lowercase hexadecimal digits of the image file's bytes.
    std::string image_md5;
    std::u16string caption;
    std::string mode_code;
    std::string map_code;
    std::string hero_code;
    std::int32_t kill_count = 0;
    // Failed decoration attempts; the record is dropped after the fourth.
    std::int32_t attempts = 0;
};

}  // namespace omra_zast::mira_plugin
