#pragma once

// Finding the daemon behind a dotted-decimal host, and asking the daemons for their game
// servers before the handle is used.

#include <string_view>

#include "nqos_handle.h"

namespace mrep {

// Asks `host` for its daemon list, up to three times, and adds its first daemon with an open
// socket. False when no usable answer came or the daemon's socket cannot be opened.
bool discover_daemon(Nqos_handle& handle, std::string_view host, int port);

// Daemons other than `host` are asked for their game servers until each answered, failed to be
// asked four times or let 3 s pass.
void settle_daemons(Nqos_handle& handle, std::string_view host);

}  // namespace mrep
