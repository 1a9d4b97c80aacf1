/*
 * Opens, uses and closes protocol handles. nqos_open seeds the handle's generator from the clock
 * and picks a starting sequence number in 0..32767. connect_daemons then either discovers and
 * settles the daemons of a dotted-decimal host or adds a named host as its own daemon. The daemon
 * whose address text equals the host becomes the default. nqos_report picks a daemon serving the
 * given game server, or the default, copies the report into the handle's package and sends it.
 */
#include "mrep/nqos.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <random>

#include "mrep/package_descriptions.h"
#include "mrep/udp_socket.h"
#include "nqos_discovery.h"
#include "nqos_handle.h"

namespace mrep {
namespace {

constexpr std::uint32_t seq_start_limit = 32767;
constexpr std::string_view required_descriptions[] = {
    "QOSCSPkg", "QOSCSPkgHead", "QOSCSPkgBody", "QOSSSPkg", "QOSSSPkgHead", "QOSSSPkgBody",
};

// All six names must be found, or the open fails with "nqos_create_protohandle err" before any
// socket is made.
bool descriptions_known() {
    return std::ranges::all_of(required_descriptions, [](std::string_view name) {
        return find_package_description(name) != nullptr;
    });
}

// A host name is its own daemon, whose game servers are the host alone.
bool add_named_daemon(Nqos_handle& handle, std::string_view host, int port) {
    Connd daemon;
    daemon.desc.address = host;
    daemon.desc.port = static_cast<std::uint32_t>(port);
    daemon.desc.flags = connd_flag::daemon_list | connd_flag::game_servers;
    daemon.desc.game_servers.emplace_back(host);
    daemon.socket = Udp_socket::connect(host, port);
    if (!daemon.socket.valid())
        return false;
    handle.daemons.push_back(std::move(daemon));
    return true;
}

// Returns the error text or nullptr. The default is looked up by exact text. After discovery, the
// host is in the list only when the first daemon's ConndIP equals the host text, so a discovered
// daemon at any other address ends here with "nqos_find_connd_by_ip fail".
const char* connect_daemons(Nqos_handle& handle, std::string_view host, int port) {
    if (!descriptions_known())
        return "nqos_create_protohandle err";
    if (is_dotted_decimal(host)) {
        if (!discover_daemon(handle, host, port))
            return "nqos_get_qosconnd_iplist fail";
        settle_daemons(handle, host);
    } else if (!add_named_daemon(handle, host, port)) {
        return "nqos_get_qosconnd_iplist fail";
    }
    const auto found = std::ranges::find(handle.daemons, host,
                                         [](const Connd& daemon) { return daemon.desc.address; });
    if (found == handle.daemons.end())
        return "nqos_find_connd_by_ip fail";
    handle.default_daemon = static_cast<std::size_t>(found - handle.daemons.begin());
    return nullptr;
}

void write_error(std::span<char> error_text, std::string_view text) {
    if (error_text.empty())
        return;
    // copy stops at size - 1. With an 8-byte buffer and a 12-character text, 7 characters are kept
    // and index 7 gets the NUL.
    const std::size_t length = text.copy(error_text.data(), error_text.size() - 1);
    error_text[length] = '\0';
}

bool agree_under_mask(const Connd_desc& daemon, std::string_view game_server) {
    const auto mask = parse_ipv4(daemon.mask);
    const auto daemon_address = parse_ipv4(daemon.address);
    const auto server_address = parse_ipv4(game_server);
    return mask && daemon_address && server_address &&
           (*daemon_address & *mask) == (*server_address & *mask);
}

// Only daemons whose game servers are known can qualify. Then either a mask match or an exactly
// listed address is enough.
bool serves(const Connd_desc& daemon, std::string_view game_server) {
    return (daemon.flags & connd_flag::game_servers) &&
           (agree_under_mask(daemon, game_server) ||
            std::ranges::find(daemon.game_servers, game_server) != daemon.game_servers.end());
}

// Starts at a random daemon so that reports spread over daemons serving the same server.
const Connd* daemon_serving(Nqos_handle& handle, std::string_view game_server) {
    const std::size_t count = handle.daemons.size();
    if (count == 0)
        return nullptr;
    const std::size_t start =
        std::uniform_int_distribution<std::size_t>(0, count - 1)(handle.random);
    for (std::size_t step = 0; step < count; ++step) {
        // The index wraps modulo count, so each daemon is tried once: with 3 daemons and start 2
        // the order is 2, 0, 1.
        const Connd& daemon = handle.daemons[(start + step) % count];
        if (serves(daemon.desc, game_server))
            return &daemon;
    }
    return nullptr;
}

}  // namespace

int nqos_open(Nqos_handle*& handle,
              std::int32_t business_id,
              std::string_view host,
              int port,
              std::span<char> error_text) {
    // Cleared first so that a failed open leaves no stale pointer in the caller's variable.
    handle = nullptr;
    auto* opened = new (std::nothrow) Nqos_handle;
    if (opened == nullptr) {
        write_error(error_text, "calloc err");
        return -1;
    }
    // Seeding from time(nullptr) gives handles opened within the same second the same starting
    // sequence number and the same order of random daemon picks.
    opened->random.seed(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    opened->seq = std::uniform_int_distribution<std::uint32_t>(0, seq_start_limit)(opened->random);
    opened->business_id = business_id;
    // On failure the partly built handle is closed, which closes any daemon sockets it already
    // holds, before the error text is written.
    if (const char* failure = connect_daemons(*opened, host, port)) {
        nqos_close(opened);
        write_error(error_text, failure);
        return -1;
    }
    handle = opened;
    return 0;
}

int nqos_report(Nqos_handle* handle, std::optional<std::string_view> game_server, QOSRep& report) {
    // These writes reach the caller's report: a CltID of 32 characters loses its last one.
    report.CltID.back() = '\0';
    report.ServerID.back() = '\0';
    // Without a game server the default daemon is indexed directly, and a successfully opened
    // handle always has one because connect_daemons found it.
    const Connd* daemon = game_server ? daemon_serving(*handle, *game_server)
                                      : &handle->daemons[handle->default_daemon];
    if (daemon == nullptr)
        return NQOS_NOT_SENT;
    // The report goes into the handle's one shared package, which the sending step encodes from.
    handle->package.Body.QOSRep = report;
    return send_package(*handle, daemon->socket, QOS_REP);
}

int nqos_close(Nqos_handle* handle) {
    delete handle;
    return 0;
}

}  // namespace mrep
