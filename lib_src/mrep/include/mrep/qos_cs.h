#pragma once

// The client-to-daemon package family of the telemetry service, in its in-memory form: what a
// protocol handle fills before encoding and what a decoded package is read into. Strings are
// NUL-terminated inside their fixed capacity; counted arrays hold only their first count entries
// meaningfully; unions are selected by a field declared before them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mrep {

inline constexpr std::uint16_t QOS_CS_MAGIC = 0x7572;
inline constexpr std::size_t QOS_CS_MAX_QOSLIST = 32;
inline constexpr std::size_t QOS_CS_MAX_GAMESVR = 64;
inline constexpr std::size_t QOS_CS_MAX_CONNDIP = 32;
inline constexpr std::size_t NQOS_CS_STRING_LEN = 32;
inline constexpr std::size_t QOS_CS_MAX_REP = 8;
inline constexpr std::size_t QOS_CS_ADINFO_STR_LEN = 128;
inline constexpr std::size_t QOS_CS_ADINFO_BLOB_LEN = 512;
inline constexpr std::size_t QOS_CS_ADINFO_MAX_INT = 30;
inline constexpr std::size_t QOS_CS_ADINFO_MAX_STR = 10;
inline constexpr int QOS_MAX_RTT = 3000;
inline constexpr int QOS_MAX_STDDEV = 3000;

inline constexpr std::uint16_t QOS_RESFLAG_SCORE = 2;
inline constexpr std::uint16_t QOS_RESFLAG_QOSLIST = 4;
inline constexpr std::uint16_t QOS_RESFLAG_GAMESVR_LIST = 8;
inline constexpr std::uint16_t QOS_RESFLAG_CONNDIP_LIST = 16;

inline constexpr std::int32_t QOS_APPEND_DESC_NO = 0;
inline constexpr std::int32_t QOS_APPEND_DESC_COMM = 2;

inline constexpr std::uint16_t QOS_SPDTST_REQ = 1;
inline constexpr std::uint16_t QOS_SPDTST_RES = 2;
inline constexpr std::uint16_t QOS_GET_REQ = 3;
inline constexpr std::uint16_t QOS_GET_RES = 4;
inline constexpr std::uint16_t QOS_REP = 5;

// A string field of capacity N: at most N - 1 bytes of text and their NUL.
template <std::size_t N>
using Text = std::array<char, N>;

// Zero-fills the field and copies as much of `text` as leaves room for the NUL.
template <std::size_t N>
void set_text(Text<N>& field, std::string_view text) {
    field.fill('\0');
    text.copy(field.data(), N - 1);
}

// The text up to its NUL, or the whole field when it has none.
template <std::size_t N>
std::string_view text_of(const Text<N>& field) {
    const std::string_view whole(field.data(), N);
    return whole.substr(0, whole.find('\0'));
}

struct QOSCSTime {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};

struct QOSSpdTstReq {
    QOSCSTime CSendTime;
};

struct QOSSpdTstRes {
    QOSCSTime CSendTime;
    QOSCSTime SRecvTime;
    QOSCSTime SSendTime;
};

struct QOSSpdData {
    std::uint16_t Rtt;
    std::uint16_t StdDev;
    std::uint16_t LostRate;
    std::uint16_t Res;
};

struct QOSGetReq {
    std::int32_t BusinessID;
    std::uint16_t QosResFlag;
    std::uint16_t SpdFlag;  // count of SpdData: 0 or 1
    std::array<QOSSpdData, 1> SpdData;
};

struct QOSCSQos {
    std::int32_t QosID;
    std::int32_t QosVal;
    std::int32_t DurationTime;
};

struct QOSConndIPPortList {
    Text<NQOS_CS_STRING_LEN> ConndIP;
    std::uint32_t ConndPort;
};

struct QosCSGameSvrList {
    Text<NQOS_CS_STRING_LEN> Mask;
    std::int32_t GameSvrNum;
    std::array<Text<NQOS_CS_STRING_LEN>, QOS_CS_MAX_GAMESVR> GameSvrIPList;
};

struct QOSGetRes {
    std::uint16_t Score;
    std::uint16_t QosNum;
    std::uint16_t GroupID;
    std::uint16_t QosResFlag;
    std::array<QOSCSQos, QOS_CS_MAX_QOSLIST> QosList;
    std::uint32_t ConndIPPortNum;
    std::array<QOSConndIPPortList, QOS_CS_MAX_CONNDIP> ConndIPPortList;
    QosCSGameSvrList GameSvrList;
};

struct QOSAppendDescNo {
    std::int32_t Res;
};

struct QOSAppendDescComm {
    std::int32_t IntNum;
    std::array<std::int32_t, QOS_CS_ADINFO_MAX_INT> IntList;
    std::int32_t StrNum;
    std::array<Text<QOS_CS_ADINFO_STR_LEN>, QOS_CS_ADINFO_MAX_STR> StrList;
};

// Selected by AppendDescFlag. The legacy layout (flag 1) of another product line is neither
// written nor read.
union QOSAppendDesc {
    QOSAppendDescNo No;
    QOSAppendDescComm Comm;
};

struct QOSCSQosRep {
    std::int32_t QosID;
    std::int32_t QosVal;
    std::int32_t AppendDescFlag;
    QOSAppendDesc AppendDesc;
};

struct QOSRep {
    std::int32_t BusinessID;
    Text<NQOS_CS_STRING_LEN> CltID;
    Text<NQOS_CS_STRING_LEN> ServerID;
    std::int32_t QosNum;
    std::array<QOSCSQosRep, QOS_CS_MAX_REP> QosList;
    std::int32_t Flag;  // since version 11: 1 asks the service to log the client's address
};

struct QOSCSPkgHead {
    std::uint16_t Magic;
    std::uint16_t HeadLen;
    std::uint16_t BodyLen;
    std::uint16_t Cmd;
    std::int32_t ProtoVer;
    std::uint32_t Seq;
};

// Selected by the head's Cmd.
union QOSCSPkgBody {
    ::mrep::QOSSpdTstReq TestReq;
    ::mrep::QOSSpdTstRes TestRes;
    ::mrep::QOSGetReq QOSGetReq;
    ::mrep::QOSGetRes QOSGetRes;
    ::mrep::QOSRep QOSRep;
};

struct QOSCSPkg {
    QOSCSPkgHead Head;
    QOSCSPkgBody Body;
};

}  // namespace mrep
