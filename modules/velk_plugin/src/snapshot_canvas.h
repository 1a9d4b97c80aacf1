#pragma once

// One screenshot in memory while it is decorated: decoded from JPEG or PNG, overlays and text
// labels drawn over it, encoded as JPEG. The drawing library stays behind this interface.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace omra_zast::mira_plugin {

struct Canvas_rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Label_font {
    // Pixels, the font's em size.
    int start_size = 0;
    bool bold = false;
    // Shrunk a pixel at a time until the text fits its rectangle.
    bool fitted = false;
};

class Snapshot_canvas {
public:
    // JPEG or PNG, told apart by their content; nothing when the bytes are neither, do not
    // decode, or describe an image larger than 16384 pixels either way.
    static std::optional<Snapshot_canvas> decode(std::string_view bytes);

    Snapshot_canvas(Snapshot_canvas&&) noexcept;
    Snapshot_canvas& operator=(Snapshot_canvas&&) noexcept;
    ~Snapshot_canvas();

    int width() const;
    int height() const;
    // 0xRRGGBB.
    std::uint32_t pixel(int x, int y) const;

    // Scales the PNG to the rectangle and blends it over the image by its transparency;
    // false when the bytes are no PNG that decodes.
    bool draw_overlay(std::string_view png, Canvas_rect area);

    // Draws the UTF-8 text in opaque white in the family "Microsoft YaHei", left-aligned and
    // centred vertically in the rectangle; answers the size it was drawn at.
    int draw_label(std::string_view text, Canvas_rect area, Label_font font);

    // Empty when encoding fails.
    std::string encode_jpeg(int quality) const;

private:
    class Surface;
    explicit Snapshot_canvas(std::unique_ptr<Surface> surface);

    std::unique_ptr<Surface> surface_;
};

}  // namespace omra_zast::mira_plugin
