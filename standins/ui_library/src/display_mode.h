#pragma once

// Whether the library shows its objects with GTK and WebKit or keeps them in memory only, and
// whether the display it shows them on is still there.

#include "tarnis/ui_lib.h"

namespace tarnis_fact {

// Headless when TARNIS_HEADLESS=1, when DISPLAY is not set, or when GTK cannot open that
// display. GTK starts here, on the calling thread, at the first call that finds a display, and
// only on X11, whatever the session: the host gets X11 window ids as handles, and titles and
// places its windows through X11 on the display DISPLAY names, as GTK does. In a Wayland
// session that is XWayland's display, where a window may still take a corner of the screen.
// A Wayland session without XWayland, or a GDK_BACKEND that leaves out x11, runs headless and
// says why.
bool start_gtk();

// Whether the display is XWayland's, in a Wayland session (WAYLAND_DISPLAY is set): there the
// compositor, not an X window manager of the user's choice, decides where managed windows go.
bool in_wayland_session();

// How many of the X screen's pixels one of GTK's pixels covers: GDK's window scale (GDK_SCALE,
// else the desktop's setting). GTK must have started.
int window_scale();

// The X screen's whole size in its own pixels. GTK must have started.
Tarnis::TRect screen_rect();

// Whether GTK's display went away (its X server ended, the connection broke) since GTK started.
// GDK would end the process at once; instead the loss is logged and the process is asked to
// end as SIGTERM asks it, so the host goes through its orderly end. From then on the library
// touches GTK no more: nothing is shown, nothing waits on the dead connection.
bool display_lost();

}  // namespace tarnis_fact
