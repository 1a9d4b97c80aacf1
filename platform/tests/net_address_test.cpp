/*
 * Tests resolve_bind_addresses, which turns a host text and a port into Bind_address entries whose
 * native() points at a sockaddr ready for bind. Numeric IPv4 and IPv6 hosts give one entry each,
 * with the port in network byte order. A loopback result can really be bound, and an invalid host
 * name gives an empty list.
 */
#include "platform/net_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

TEST(Net_address, NumericAddressesOfEitherFamilyResolveWithThePort) {
    const std::vector<Bind_address> v4 = resolve_bind_addresses("127.0.0.1", 8089);
    ASSERT_EQ(v4.size(), 1u);
    EXPECT_FALSE(v4[0].ipv6());
    const auto* in4 = static_cast<const sockaddr_in*>(v4[0].native());
    EXPECT_EQ(in4->sin_family, AF_INET);
    // The port comes back through ntohs, so it is stored in network byte order.
    EXPECT_EQ(ntohs(in4->sin_port), 8089);
    EXPECT_EQ(ntohl(in4->sin_addr.s_addr), INADDR_LOOPBACK);

    const std::vector<Bind_address> v6 = resolve_bind_addresses("::1", 443);
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_TRUE(v6[0].ipv6());
    const auto* in6 = static_cast<const sockaddr_in6*>(v6[0].native());
    EXPECT_EQ(in6->sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(in6->sin6_port), 443);
    EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr));
}

TEST(Net_address, AnAddressCanBeBoundTo) {
    // Port 0 lets the kernel pick a free port, so the bind cannot fail because a fixed port is
    // taken.
    const std::vector<Bind_address> addresses = resolve_bind_addresses("127.0.0.1", 0);
    ASSERT_FALSE(addresses.empty());
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    // The length passed is that of sockaddr_in, since the address resolved is IPv4.
    EXPECT_EQ(
        ::bind(socket, static_cast<const sockaddr*>(addresses[0].native()), sizeof(sockaddr_in)),
        0);
    ::close(socket);
}

TEST(Net_address, AHostThatNamesNoAddressGivesNone) {
    // A label longer than names may have: refused before any name server is asked.
    EXPECT_TRUE(resolve_bind_addresses(std::string(64, 'a') + ".test", 80).empty());
}

}  // namespace
}  // namespace platform
