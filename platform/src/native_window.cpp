#include "platform/native_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>

namespace platform {
namespace {

struct Display_closer {
    void operator()(Display* display) const { ::XCloseDisplay(display); }
};
using Display_ptr = std::unique_ptr<Display, Display_closer>;

struct X_free {
    void operator()(unsigned char* data) const { ::XFree(data); }
};
using X_data = std::unique_ptr<unsigned char, X_free>;

Display_ptr open_display() {
    return Display_ptr(::XOpenDisplay(nullptr));
}

// Xlib's default error handler ends the process, and a window id from another connection may
// be gone by the time we use it: errors of our connection are counted instead. Errors of any
// other connection (a toolkit's) still reach the handler that was there before.
class Error_trap {
public:
    explicit Error_trap(Display* display)
        : display_(display), previous_(::XSetErrorHandler(&on_error)) {
        active_ = this;
    }
    // Waits for the server's answers first, so that no error of ours outlives the trap.
    ~Error_trap() {
        ::XSync(display_, False);
        ::XSetErrorHandler(previous_);
        active_ = nullptr;
    }
    Error_trap(const Error_trap&) = delete;
    Error_trap& operator=(const Error_trap&) = delete;

    // Whether any request sent so far failed.
    bool failed() {
        ::XSync(display_, False);
        return errors_ > 0;
    }

private:
    static int on_error(Display* display, XErrorEvent* error) {
        if (active_ == nullptr) {
            return 0;
        }
        if (display == active_->display_) {
            ++active_->errors_;
            return 0;
        }
        return active_->previous_ != nullptr ? active_->previous_(display, error) : 0;
    }

    static inline Error_trap* active_ = nullptr;

    Display* display_;
    XErrorHandler previous_;
    int errors_ = 0;
};

// x, y, width and height of the first desktop; a window manager that is not running leaves
// no such property, and a zero-sized one is as good as none.
std::optional<Rect> published_work_area(Display* display, Window root) {
    const Atom work_area_atom = ::XInternAtom(display, "_NET_WORKAREA", True);
    if (work_area_atom == None) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    if (::XGetWindowProperty(display, root, work_area_atom, 0, 4, False, XA_CARDINAL, &type,
                             &format, &count, &remaining, &raw) != Success) {
        return std::nullopt;
    }
    const X_data data(raw);
    if (type != XA_CARDINAL || format != 32 || count < 4 || data == nullptr) {
        return std::nullopt;
    }
    // Xlib hands out 32-bit items as longs.
    const auto* values = reinterpret_cast<const long*>(data.get());
    const Rect area{static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]),
                    static_cast<std::int32_t>(values[0] + values[2]),
                    static_cast<std::int32_t>(values[1] + values[3])};
    if (area.width() <= 0 || area.height() <= 0) {
        return std::nullopt;
    }
    return area;
}

// WM_NAME is STRING when the title is Latin-1 and COMPOUND_TEXT otherwise, as the ICCCM
// asks; window managers that read _NET_WM_NAME take the UTF-8 text as it is.
bool set_legacy_name(Display* display, Window window, const std::string& title) {
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty property{};
    if (::Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) < 0) {
        return false;
    }
    const X_data value(property.value);
    ::XSetWMName(display, window, &property);
    return true;
}

}  // namespace

std::optional<Rect> work_area() {
    const Display_ptr display = open_display();
    if (!display) {
        return std::nullopt;
    }
    Error_trap trap(display.get());
    const Window root = DefaultRootWindow(display.get());
    if (const std::optional<Rect> published = published_work_area(display.get(), root)) {
        return published;
    }
    const int screen = DefaultScreen(display.get());
    return Rect{0, 0, DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen)};
}

bool set_window_title(std::uintptr_t x11_window, std::string_view utf8_title) {
    if (x11_window == 0) {
        return false;
    }
    const Display_ptr display = open_display();
    if (!display) {
        return false;
    }
    Error_trap trap(display.get());
    const auto window = static_cast<Window>(x11_window);
    const std::string title(utf8_title);
    ::XChangeProperty(display.get(), window, ::XInternAtom(display.get(), "_NET_WM_NAME", False),
                      ::XInternAtom(display.get(), "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    const bool legacy_set = set_legacy_name(display.get(), window, title);
    return legacy_set && !trap.failed();
}

}  // namespace platform
