#include "display_mode.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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
    if (headless_asked() || (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY"))) {
        return false;
    }
    // GTK cannot be started twice, so the first answer holds for the process.
    static const bool started = [] {
        gdk_set_allowed_backends("x11");
        if (gtk_init_check(nullptr, nullptr) == FALSE) {
            library_log("GTK cannot open the display: running headless");
            return false;
        }
        watch_display();
        return true;
    }();
    return started;
}

bool display_lost() {
    return lost.load();
}

}  // namespace tarnis_fact
