/*
 * Lays the decoration over a screenshot and builds the texts it shows. A 1920 by 1080 frame is
 * pinned to the image's bottom edge. The three overlays are blended into that frame, then three
 * labels are drawn at fixed places inside it. The helpers build the time, the mode with the map,
 * and the caption converted from UTF-16.
 */
#include "snapshot/snapshot_decoration.h"

#include <glib.h>

#include "text/text_convert.h"

namespace omra_zast::mira_plugin {

namespace {

// The decoration is laid out for 1920 by 1080 pixels, anchored to the image's bottom.
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;

struct Label_place {
    Canvas_rect area;
    Label_font font;
};

// Areas are in frame coordinates, which below() shifts by the frame's top. The caption starts at
// 50 pixels bold, the time at 30, and both shrink to fit.
constexpr Label_place caption_place{{345, 800, 320, 85}, {50, true, true}};
constexpr Label_place time_place{{350, 910, 350, 75}, {30, false, true}};
constexpr Canvas_rect mode_area{350, 980, 350, 75};

Canvas_rect below(Canvas_rect area, int base) {
    area.y += base;
    return area;
}

void draw_overlay(Snapshot_canvas& canvas,
                  const std::shared_ptr<const Overlay_image>& overlay,
                  Canvas_rect frame) {
    if (overlay)
        canvas.draw_overlay(*overlay, frame);
}

}  // namespace

void decorate(Snapshot_canvas& canvas,
              const Snapshot_overlays& overlays,
              const Snapshot_texts& texts) {
    // A 2560 by 1440 screenshot gives base 360, so the frame spans rows 360 to 1439 and the
    // caption's area starts at row 1160. An image shorter than 1080 rows gives a negative base.
    const int base = canvas.height() - frame_height;
    const Canvas_rect frame{0, base, frame_width, frame_height};
    // Mask, then hero, then kill banner: each later overlay is blended over the earlier ones.
    draw_overlay(canvas, overlays.mask, frame);
    draw_overlay(canvas, overlays.hero, frame);
    draw_overlay(canvas, overlays.kill, frame);

    canvas.draw_label(texts.caption, below(caption_place.area, base), caption_place.font);
    const int time_size =
        canvas.draw_label(texts.time, below(time_place.area, base), time_place.font);
    // The mode is drawn at the size the time ended at, without fitting, so both lines match.
    canvas.draw_label(texts.mode, below(mode_area, base), {time_size, false, false});
}

std::string time_text(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char formatted[64];
    std::strftime(formatted, sizeof formatted, "%Y-%m-%d %H:%M", &local);
    return std::string("时间：") + formatted;
}

std::string mode_text(std::string_view mode_label, std::string_view map_label) {
    std::string text = "模式：";
    text.append(mode_label).append("  ").append(map_label);
    return text;
}

std::string caption_text(std::u16string_view caption) {
    gchar* converted =
        g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(caption.data()),
                        static_cast<glong>(caption.size()), nullptr, nullptr, nullptr);
    // On success GLib's buffer is copied into the string and then freed.
    if (converted != nullptr) {
        std::string text(converted);
        g_free(converted);
        return text;
    }
    // An unpaired surrogate: the system's own converter still gives every other character.
    std::string text;
    common::to_utf8(caption, text);
    return text;
}

}  // namespace omra_zast::mira_plugin
