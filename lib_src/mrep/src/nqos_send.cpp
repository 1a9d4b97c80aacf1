/*
 * Stamps the handle's package head, encodes the whole package into the handle's buffer and sends
 * it once on the socket, turning each outcome into a result code.
 */
#include <cerrno>

#include "mrep/nqos.h"
#include "nqos_handle.h"

namespace mrep {

int send_package(Nqos_handle& handle, const Udp_socket& socket, std::uint16_t cmd) {
    QOSCSPkgHead& head = handle.package.Head;
    head.Magic = QOS_CS_MAGIC;
    head.Cmd = cmd;
    head.ProtoVer = QOS_CS_CURRENT_VERSION;
    // The sequence number is spent before encoding, so a package that fails to encode still uses
    // up its number.
    head.Seq = ++handle.seq;
    const std::optional<std::size_t> size =
        encode_package(handle.package, QOS_CS_CURRENT_VERSION, handle.buffer);
    if (!size)
        return NQOS_NOT_SENT;
    const Udp_io sent = socket.send(std::span(handle.buffer).first(*size));
    if (sent.size >= 0)
        return static_cast<int>(sent.size);
    return sent.error == EAGAIN || sent.error == EWOULDBLOCK ? NQOS_WOULD_BLOCK : NQOS_SOCKET_ERROR;
}

}  // namespace mrep
