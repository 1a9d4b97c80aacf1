#pragma once

// The desktop's windows on X11: the area left to application windows and the titles of
// native windows. Each call opens its own connection to the display named by DISPLAY and
// closes it before returning, so a caller never shares a connection with a UI toolkit. Call
// from one thread at a time: Xlib's error handler is process-wide.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Screen coordinates; right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The first desktop's work area as the window manager publishes it (_NET_WORKAREA on the root
// window), else the whole default screen; nullopt when no display can be opened.
std::optional<Rect> work_area();

// Sets _NET_WM_NAME (UTF-8) and WM_NAME of an X11 window and flushes. False when there is no
// display or the window does not exist.
bool set_window_title(std::uintptr_t x11_window, std::string_view utf8_title);

}  // namespace platform
