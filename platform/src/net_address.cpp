/*
 * Resolves a host name or numeric address and a port into every stream-socket address that
 * getaddrinfo returns, IPv4 and IPv6 alike. Each address is copied into a Bind_address that is
 * flagged when it is IPv6. A failed lookup gives an empty vector, and the addrinfo list is freed
 * by its unique_ptr whenever the function returns.
 */
#include "platform/net_address.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {

// The build stops unless sockaddr_storage is 128 bytes with at most 8-byte alignment; the copy
// below checks lengths against that size.
static_assert(sizeof(sockaddr_storage) == 128 && alignof(sockaddr_storage) <= 8);

struct Addresses_release {
    void operator()(addrinfo* addresses) const { ::freeaddrinfo(addresses); }
};
using Addresses = std::unique_ptr<addrinfo, Addresses_release>;

}  // namespace

std::vector<Bind_address> resolve_bind_addresses(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port goes in as decimal text (8080 becomes "8080"), so no service lookup takes place.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return {};
    }
    const Addresses addresses(found);
    std::vector<Bind_address> resolved;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        // An entry longer than the storage is skipped rather than cut short.
        if (address->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        Bind_address& kept = resolved.emplace_back();
        std::memcpy(kept.storage_.data(), address->ai_addr, address->ai_addrlen);
        kept.ipv6_ = address->ai_family == AF_INET6;
    }
    return resolved;
}

}  // namespace platform
