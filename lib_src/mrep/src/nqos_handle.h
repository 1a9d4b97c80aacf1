#pragma once

// What a protocol handle holds: its daemons with their sockets and what they said of
// themselves, the sequence counter, and the scratch package and buffer every send is built in
// (kept here so that a send, which may run on a crash handler's small stack, needs little stack).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mrep/qos_cs.h"
#include "mrep/qos_cs_codec.h"
#include "mrep/udp_socket.h"

namespace mrep {

// What a daemon's description is known to hold.
namespace connd_flag {
inline constexpr std::uint32_t daemon_list = 16;
inline constexpr std::uint32_t game_servers = 8;
inline constexpr std::uint32_t qos_list = 4;
inline constexpr std::uint32_t score = 2;
inline constexpr std::uint32_t timed_out = 0x80000000;
}  // namespace connd_flag

struct Connd_desc {
    std::string address;
    std::uint32_t port = 0;
    std::uint32_t flags = 0;
    std::uint16_t score = 0;
    std::uint16_t group_id = 0;
    std::vector<QOSCSQos> qos_list;
    std::string mask = "0.0.0.0";
    std::vector<std::string> game_servers;
};

enum class Connd_state { request_due = 2, request_sent = 3, settled = 4 };

struct Connd {
    Connd_desc desc;
    Udp_socket socket;
    Connd_state state = Connd_state::settled;
    std::chrono::steady_clock::time_point request_sent_at{};
    int failed_sends = 0;
};

struct Nqos_handle {
    std::int32_t business_id = 0;
    std::uint16_t settling_res_flag = QOS_RESFLAG_GAMESVR_LIST;
    std::minstd_rand random;
    std::uint32_t seq = 0;
    std::vector<Connd> daemons;
    std::size_t default_daemon = 0;
    QOSCSPkg package{};
    std::array<std::uint8_t, QOS_CS_PKG_BUFFER_SIZE> buffer{};
};

// Sends the handle's package with command `cmd` on `socket` as the next in sequence. Returns the
// bytes sent, NQOS_WOULD_BLOCK, NQOS_NOT_SENT when it cannot be encoded, NQOS_SOCKET_ERROR.
int send_package(Nqos_handle& handle, const Udp_socket& socket, std::uint16_t cmd);

}  // namespace mrep
