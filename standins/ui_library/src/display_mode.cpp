#include "display_mode.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library_log.h"

namespace tarnis_fact {

namespace {

std::atomic<bool> lost{false};
Display* gtk_display = nullptr;
XIOErrorHandler gdk_io_error_handler = nullptr;

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Variables are the user's: a line quotes at most this much of one.
constexpr std::size_t quoted_length = 100;

std::string quoted_env(const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "").substr(0, quoted_length);
}

std::string cannot_open_display_reason() {
    std::string reason = "GTK cannot open the X display \"" + quoted_env("DISPLAY") + "\"";
    if (is_set("GDK_BACKEND")) {
        reason += " (GDK_BACKEND=\"" + quoted_env("GDK_BACKEND") + "\" must allow x11)";
    }
    return reason;
}

bool headless_asked() {
    const char* value = std::getenv("TARNIS_HEADLESS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Xlib calls this when a connection breaks, on the thread that found it (GTK's, the host's
// main thread); GDK's handler would end the process there and then, before the host could
// close its log or store what it still has to send.
int on_io_error(Display* display) {
    if (display != gtk_display) {
        // Not GTK's connection: it ends the process as it did before.
        return gdk_io_error_handler != nullptr ? gdk_io_error_handler(display) : 0;
    }
    if (!lost.exchange(true)) {
        library_log(std::string("the display ") + DisplayString(display) +
                    " went away: nothing is shown any more, and the process is asked to end"
                    " (SIGTERM)");
        ::kill(::getpid(), SIGTERM);
    }
    return 0;
}

// After the handler Xlib calls this, whose default is exit(): the process goes on without its
// display until the host ends it.
void keep_running(Display*, void*) {}

void watch_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    gtk_display = gdk_x11_display_get_xdisplay(display);
    gdk_io_error_handler = XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(gtk_display, keep_running, nullptr);
}

}  // namespace

bool start_gtk() {
    if (headless_asked()) {
        return false;
    }
    if (!is_set("DISPLAY")) {
        if (is_set("WAYLAND_DISPLAY")) {
            library_log(
                "WAYLAND_DISPLAY is set but DISPLAY is not: windows need X11 (XWayland), so"
                " nothing is shown (headless)");
        }
        return false;
    }
    // GTK cannot be started twice, so the first answer holds for the process.
    static const bool started = [] {
        // GDK_BACKEND can narrow this, never widen it. The environment stays the user's: other
        // threads of the host read it.
        gdk_set_allowed_backends("x11");
        if (gtk_init_check(nullptr, nullptr) == FALSE) {
            library_log(cannot_open_display_reason() + ": running headless");
            return false;
        }
        watch_display();
        return true;
    }();
    return started;
}

bool in_wayland_session() {
    return is_set("WAYLAND_DISPLAY");
}

int window_scale() {
    return gdk_window_get_scale_factor(gdk_get_default_root_window());
}

Tarnis::TRect screen_rect() {
    Screen* screen = gdk_x11_screen_get_xscreen(gdk_screen_get_default());
    return {0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
}

bool display_lost() {
    return lost.load();
}

}  // namespace tarnis_fact
