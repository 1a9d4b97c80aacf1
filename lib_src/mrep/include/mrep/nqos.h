#pragma once

// A protocol handle: the tie between the QoS reporter and one connection daemon of the telemetry
// service. A dotted-decimal host is asked for its daemon list first (discovery) and the daemons
// are then asked for their game servers (settling); any other host is itself the daemon and
// opening sends nothing. Reports go out as one datagram each and no answer is awaited.
// A handle has no lock: operations on one handle must not overlap.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "mrep/qos_cs.h"

namespace mrep {

struct Nqos_handle;

// Results of nqos_report besides the bytes sent.
inline constexpr int NQOS_WOULD_BLOCK = 0;
inline constexpr int NQOS_NOT_SENT = -1;  // the package could not be encoded or no daemon matches
inline constexpr int NQOS_SOCKET_ERROR = -2;

// Returns 0 and the handle, or -1 with the reason written into `error_text` (cut to its size,
// NUL at its last byte). Blocks: up to 3 waits of 2 s in discovery and about 3 s of settling.
int nqos_open(Nqos_handle*& handle,
              std::int32_t business_id,
              std::string_view host,
              int port,
              std::span<char> error_text);

// Sends `report` as one Cmd 5 package to the daemon serving `game_server` (the default daemon
// when none is given). Clears the last byte of the report's CltID and ServerID first, so both
// always fit. Returns the bytes sent, or one of the results above. Never waits.
int nqos_report(Nqos_handle* handle, std::optional<std::string_view> game_server, QOSRep& report);

// Closes the daemons' sockets and frees the handle. Returns 0.
int nqos_close(Nqos_handle* handle);

// For holding a handle in a std::unique_ptr.
struct Nqos_closer {
    void operator()(Nqos_handle* handle) const { nqos_close(handle); }
};

}  // namespace mrep
