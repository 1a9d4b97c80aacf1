#pragma once

// The machine id that keys every QoS report: the first network adapter's hardware address in
// hex, each byte as "{:2x}" (a byte below 16 gives a blank and one digit), with no separator.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/network_adapters.h"

namespace omra_zast::common {

// The first call that finds an adapter computes the id and keeps it for the process; while
// there is none the id is empty, an ERROR line says so, and the next call tries again.
// Any thread.
std::string machine_id();

std::string format_machine_id(std::span<const std::uint8_t> address);

// The id of the first adapter listed; empty when the list could not be read, and when it is
// empty, which also gives the ERROR line.
std::string machine_id_from(const std::optional<std::vector<platform::Network_adapter>>& adapters);

}  // namespace omra_zast::common
