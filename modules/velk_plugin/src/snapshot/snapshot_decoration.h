#pragma once

// What a decorated snapshot shows and where: the overlays over the bottom 1920 by 1080 pixels
// of the screenshot, then the caption, the time and the mode with the map.

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "snapshot/snapshot_canvas.h"

namespace omra_zast::mira_plugin {

// Each overlay decoded; none when it is left out.
struct Snapshot_overlays {
    std::shared_ptr<const Overlay_image> mask;
    std::shared_ptr<const Overlay_image> hero;
    std::shared_ptr<const Overlay_image> kill;
};

// UTF-8.
struct Snapshot_texts {
    std::string caption;
    std::string time;
    std::string mode;
};

void decorate(Snapshot_canvas& canvas,
              const Snapshot_overlays& overlays,
              const Snapshot_texts& texts);

// "时间：" and the local date and time to the minute, as 2026-03-07 09:05.
std::string time_text(std::time_t now);
// "模式：", the mode's name, two spaces, the map's name.
std::string mode_text(std::string_view mode_label, std::string_view map_label);
// The caption for drawing; a character outside the basic plane stays one character.
std::string caption_text(std::u16string_view caption);

}  // namespace omra_zast::mira_plugin
