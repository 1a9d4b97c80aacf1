#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One address a TCP server can bind to, in the system's own form, for libraries that take it.
class Bind_address {
public:
    // A struct sockaddr of the address's family.
    const void* native() const { return storage_.data(); }
    bool ipv6() const { return ipv6_; }

private:
    // The size and alignment of the system's struct sockaddr_storage.
    alignas(8) std::array<std::byte, 128> storage_{};
    bool ipv6_ = false;

    friend std::vector<Bind_address> resolve_bind_addresses(const std::string&, std::uint16_t);
};

// Every address `host` (a name or a numeric address of either family) names, with `port`, in
// the resolver's order; none when it names none.
std::vector<Bind_address> resolve_bind_addresses(const std::string& host, std::uint16_t port);

}  // namespace platform
