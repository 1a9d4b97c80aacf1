#pragma once

// One screenshot in memory while it is decorated: decoded from JPEG or PNG, overlays and text
// labels drawn over it, encoded as JPEG. The drawing library stays behind this interface.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace omra_zast::mira_plugin {

// An 8K screen's: a larger picture would take more than 126 MiB and close to a second of
// decoding, for no screen that shows it.
inline constexpr long largest_picture_pixels = 7680L * 4320;

// The drawing library's image, behind the two classes below.
class Canvas_surface;

struct Canvas_rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A PNG overlay decoded once and drawn on any number of screenshots. Only the part of it that
// is not fully transparent is kept: blending the rest would change nothing.
class Overlay_image {
public:
    // Nothing when the bytes are no PNG that decodes or describe an image larger than 8192
    // pixels either way or than an 8K screen (7680 by 4320) in all.
    static std::shared_ptr<const Overlay_image> decode(std::string_view png);

    ~Overlay_image();

    // The whole image's size, transparent margins included.
    int width() const { return width_; }
    int height() const { return height_; }
    // Where the kept part lies in the whole image; width 0 when every pixel is transparent.
    Canvas_rect visible() const { return visible_; }

private:
    Overlay_image(int width,
                  int height,
                  Canvas_rect visible,
                  std::unique_ptr<Canvas_surface> surface);

    int width_;
    int height_;
    Canvas_rect visible_;
    std::unique_ptr<Canvas_surface> surface_;

    friend class Snapshot_canvas;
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
    // decode, or describe an image larger than 8192 pixels either way or than an 8K screen
    // (7680 by 4320) in all.
    static std::optional<Snapshot_canvas> decode(std::string_view bytes);

    Snapshot_canvas(Snapshot_canvas&&) noexcept;
    Snapshot_canvas& operator=(Snapshot_canvas&&) noexcept;
    ~Snapshot_canvas();

    int width() const;
    int height() const;
    // 0xRRGGBB.
    std::uint32_t pixel(int x, int y) const;

    // Scales the overlay to the rectangle and blends it over the image by its transparency.
    void draw_overlay(const Overlay_image& overlay, Canvas_rect area);

    // Draws the UTF-8 text in opaque white in the family "Microsoft YaHei", left-aligned and
    // centred vertically in the rectangle; answers the size it was drawn at.
    int draw_label(std::string_view text, Canvas_rect area, Label_font font);

    // Empty when encoding fails.
    std::string encode_jpeg(int quality) const;

private:
    explicit Snapshot_canvas(std::unique_ptr<Canvas_surface> surface);

    std::unique_ptr<Canvas_surface> surface_;
};

}  // namespace omra_zast::mira_plugin
