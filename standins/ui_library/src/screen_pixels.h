#pragma once

// Two units meet at a window's rectangle. Layouts and pages measure in the page's pixels
// (GTK's logical pixels, a page's CSS pixels); the host measures the screen in the X server's
// pixels, as _NET_WORKAREA and every other X client do. Under a window scale (GDK_SCALE=2, or
// the desktop's own setting) one page pixel covers scale x scale screen pixels, so a page keeps
// its size while the window it fills grows on the screen. Objects keep their rectangles in
// screen pixels; GTK is told page pixels.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "tarnis/ui_lib.h"

namespace tarnis_fact {

namespace screen_pixels_detail {

inline std::int32_t scaled(std::int32_t value, int scale) {
    // GDK takes any positive GDK_SCALE: saturated rather than wrapped.
    const std::int64_t product = static_cast<std::int64_t>(value) * scale;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(product, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

// Rounds towards minus infinity, so a window left of the screen's origin stays left of it.
inline std::int32_t floor_divided(std::int32_t value, int scale) {
    const std::int32_t quotient = value / scale;
    return (value % scale != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace screen_pixels_detail

// A layout's rectangle, in page pixels, on the screen. A scale below 1 counts as 1.
inline Tarnis::TRect to_screen_pixels(const Tarnis::TRect& page_rect, int scale) {
    using screen_pixels_detail::scaled;
    scale = std::max(scale, 1);
    return {scaled(page_rect.left, scale), scaled(page_rect.top, scale),
            scaled(page_rect.right, scale), scaled(page_rect.bottom, scale)};
}

// Where GTK is to put a window the host asked for in screen pixels. GTK places and sizes on
// a grid of `scale` screen pixels: the window starts on the grid line at or before the asked
// corner and takes whole page pixels of the asked size (at least one), so it never reaches
// beyond the asked rectangle's right or bottom edge; a window asked for at a corner of the
// work area stays inside it, at most scale - 1 screen pixels short of the corner.
inline Tarnis::TRect to_page_pixels(const Tarnis::TRect& screen_rect, int scale) {
    using screen_pixels_detail::floor_divided;
    scale = std::max(scale, 1);
    const std::int32_t left = floor_divided(screen_rect.left, scale);
    const std::int32_t top = floor_divided(screen_rect.top, scale);
    const std::int64_t width =
        (static_cast<std::int64_t>(screen_rect.right) - screen_rect.left) / scale;
    const std::int64_t height =
        (static_cast<std::int64_t>(screen_rect.bottom) - screen_rect.top) / scale;
    return {left, top, static_cast<std::int32_t>(left + std::max<std::int64_t>(width, 1)),
            static_cast<std::int32_t>(top + std::max<std::int64_t>(height, 1))};
}

}  // namespace tarnis_fact
