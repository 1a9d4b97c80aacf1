#include "display_mode.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "library_log.h"

namespace tarnis_fact {

namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool headless_asked() {
    const char* value = std::getenv("TARNIS_HEADLESS");
    return value != nullptr && std::strcmp(value, "1") == 0;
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
        return true;
    }();
    return started;
}

}  // namespace tarnis_fact
