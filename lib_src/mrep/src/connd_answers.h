#pragma once

// How a handle reads what daemons send back: the discovery answer that names the daemon, and the
// answers that settle a daemon. Both take raw datagrams from the network.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "mrep/qos_cs.h"
#include "nqos_handle.h"

namespace mrep {

struct Discovery_reading {
    enum class Outcome {
        undecodable,  // ends discovery
        mismatch,     // another sequence number or command: ask again
        unusable,     // the right answer, but it names no daemon: ends discovery
        daemon,       // `daemon` is the one daemon
    };
    Outcome outcome = Outcome::undecodable;
    Connd_desc daemon{};
};

// Reads the answer to the discovery request numbered `seq` sent to `host`.
Discovery_reading read_discovery_answer(std::span<const std::uint8_t> datagram,
                                        std::uint32_t seq,
                                        std::string_view host);

// The answer part of a datagram that is a decodable Cmd 4 package; its Seq is not checked.
std::optional<QOSGetRes> read_settling_answer(std::span<const std::uint8_t> datagram);

// Copies into `daemon` what `answer` holds: always the group, the rest as its flags say.
void take_settling_answer(const QOSGetRes& answer, Connd_desc& daemon);

}  // namespace mrep
