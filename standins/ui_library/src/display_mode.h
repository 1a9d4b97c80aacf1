#pragma once

// Whether the library shows its objects with GTK and WebKit or keeps them in memory only, and
// whether the display it shows them on is still there.

namespace tarnis_fact {

// Headless when TARNIS_HEADLESS=1, when neither DISPLAY nor WAYLAND_DISPLAY is set, or when
// GTK cannot open the display. GTK starts here, on the calling thread, at the first call that
// finds a display, and only on X11: window handles are X11 window ids.
bool start_gtk();

// Whether GTK's display went away (its X server ended, the connection broke) since GTK started.
// GDK would end the process at once; instead the loss is logged and the process is asked to
// end as SIGTERM asks it, so the host goes through its orderly end. From then on the library
// touches GTK no more: nothing is shown, nothing waits on the dead connection.
bool display_lost();

}  // namespace tarnis_fact
