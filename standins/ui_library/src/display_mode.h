#pragma once

// Whether the library shows its objects with GTK and WebKit or keeps them in memory only.

namespace tarnis_fact {

// Headless when TARNIS_HEADLESS=1, when neither DISPLAY nor WAYLAND_DISPLAY is set, or when
// GTK cannot open the display. GTK starts here, on the calling thread, at the first call that
// finds a display, and only on X11: window handles are X11 window ids.
bool start_gtk();

}  // namespace tarnis_fact
