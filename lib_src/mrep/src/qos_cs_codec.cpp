/*
 * Turns client-to-daemon packages into bytes and back through the shared field walk. Encoding
 * writes the head and the command's body, then patches the real head and body lengths into the
 * written head. Decoding reads and checks the fixed-length head first. It requires the input to be
 * exactly head plus body long, and reads the body at the version the head asks for, with every
 * byte consumed.
 */
#include "mrep/qos_cs_codec.h"

#include "bytes/byte_order.h"
#include "qos_cs_fields.h"
#include "wire_reader.h"
#include "wire_writer.h"

namespace mrep {
namespace {

// These are the byte offsets of HeadLen and BodyLen in a written head, because Magic fills bytes 0
// and 1 and each length is two bytes.
constexpr std::size_t head_len_offset = 2;
constexpr std::size_t body_len_offset = 4;

// The version a package's ProtoVer asks to be read at; nothing below the oldest is readable.
std::optional<std::int32_t> reading_version(std::int32_t proto_ver) {
    // For example, a ProtoVer of 0, 12 or 1000 is read at the current version, while 9 or -1 fall
    // below the oldest and are refused.
    if (proto_ver == 0 || proto_ver > QOS_CS_CURRENT_VERSION)
        return QOS_CS_CURRENT_VERSION;
    if (proto_ver < QOS_CS_OLDEST_VERSION)
        return std::nullopt;
    return proto_ver;
}

}  // namespace

std::optional<std::size_t> encode_package(const QOSCSPkg& package,
                                          std::int32_t version,
                                          std::span<std::uint8_t> out) {
    if (version < QOS_CS_OLDEST_VERSION || version > QOS_CS_CURRENT_VERSION)
        return std::nullopt;
    Wire_writer writer(out, version);
    fields::walk(writer, package.Head);
    const std::size_t head_len = writer.position();
    fields::walk_body(writer, package.Head.Cmd, package.Body);
    const std::size_t body_len = writer.position() - head_len;
    // BodyLen is a 16-bit field, so a longer body cannot be described. Whatever lengths the caller
    // put in the head are overwritten just below.
    if (!writer.ok() || body_len > UINT16_MAX)
        return std::nullopt;
    omra_zast::common::store_be(out.data() + head_len_offset, static_cast<std::uint16_t>(head_len));
    omra_zast::common::store_be(out.data() + body_len_offset, static_cast<std::uint16_t>(body_len));
    return writer.position();
}

std::optional<QOSCSPkgHead> decode_head(std::span<const std::uint8_t> in) {
    QOSCSPkgHead head{};
    Wire_reader reader(in, QOS_CS_CURRENT_VERSION);
    fields::walk(reader, head);
    if (!reader.ok() || head.Magic != QOS_CS_MAGIC || head.HeadLen != QOS_CS_HEAD_LEN)
        return std::nullopt;
    return head;
}

std::optional<QOSCSPkg> decode_package(std::span<const std::uint8_t> in) {
    if (in.size() > QOS_CS_PKG_BUFFER_SIZE)
        return std::nullopt;
    const std::optional<QOSCSPkgHead> head = decode_head(in);
    // A cut-off prefix and a trailing extra byte both fail here, because the size must equal
    // HeadLen plus BodyLen exactly.
    if (!head || in.size() != std::size_t{head->HeadLen} + head->BodyLen)
        return std::nullopt;
    const std::optional<std::int32_t> version = reading_version(head->ProtoVer);
    if (!version)
        return std::nullopt;
    QOSCSPkg package{};
    package.Head = *head;
    Wire_reader reader(in.subspan(head->HeadLen), *version);
    fields::walk_body(reader, head->Cmd, package.Body);
    // at_end refuses a body that leaves declared bytes unread.
    if (!reader.ok() || !reader.at_end())
        return std::nullopt;
    return package;
}

}  // namespace mrep
