/*
 * Gives the wire order of each client-to-daemon structure once, as templates that serve both
 * directions: one walk encodes const packages through a writer and fills mutable ones through a
 * reader. Each count is walked before the array it sizes, and counted() bounds the element walk by
 * it. walk_body picks the union member from the head's command, and select clears that member
 * first when reading. Nested structures are walked by calling the matching overload.
 */
#pragma once

// The field order of every client-to-daemon structure, written once for both directions: `Io`
// is a Wire_writer (walking const structures) or a Wire_reader (filling them).

#include <concepts>
#include <type_traits>

#include "mrep/qos_cs.h"

namespace mrep::fields {

// T matches whether or not it is const, so the same overload takes a writer's const structure and
// a reader's mutable one.
template <typename T, typename Structure>
concept Of = std::same_as<std::remove_const_t<T>, Structure>;

// Fields introduced after the first version of the format.
inline constexpr std::int32_t qos_rep_flag_since = 11;

template <typename Io, Of<QOSCSTime> T>
void walk(Io& io, T& time) {
    io.integer(time.tv_sec);
    io.integer(time.tv_usec);
}

template <typename Io, Of<QOSSpdTstReq> T>
void walk(Io& io, T& request) {
    walk(io, request.CSendTime);
}

template <typename Io, Of<QOSSpdTstRes> T>
void walk(Io& io, T& answer) {
    walk(io, answer.CSendTime);
    walk(io, answer.SRecvTime);
    walk(io, answer.SSendTime);
}

template <typename Io, Of<QOSSpdData> T>
void walk(Io& io, T& data) {
    io.integer(data.Rtt);
    io.integer(data.StdDev);
    io.integer(data.LostRate);
    io.integer(data.Res);
}

template <typename Io, Of<QOSGetReq> T>
void walk(Io& io, T& request) {
    io.integer(request.BusinessID);
    io.integer(request.QosResFlag);
    io.integer(request.SpdFlag);
    // SpdFlag is also the element count of SpdData, so a flag beyond the array's room fails the
    // walk.
    io.counted(request.SpdFlag, request.SpdData, [&](auto& data) { walk(io, data); });
}

template <typename Io, Of<QOSCSQos> T>
void walk(Io& io, T& qos) {
    io.integer(qos.QosID);
    io.integer(qos.QosVal);
    io.integer(qos.DurationTime);
}

template <typename Io, Of<QOSConndIPPortList> T>
void walk(Io& io, T& daemon) {
    io.text(daemon.ConndIP);
    io.integer(daemon.ConndPort);
}

template <typename Io, Of<QosCSGameSvrList> T>
void walk(Io& io, T& servers) {
    io.text(servers.Mask);
    io.integer(servers.GameSvrNum);
    // Every address here is a length-prefixed string whose length counts its NUL.
    io.counted(servers.GameSvrNum, servers.GameSvrIPList, [&](auto& address) { io.text(address); });
}

template <typename Io, Of<QOSGetRes> T>
void walk(Io& io, T& answer) {
    io.integer(answer.Score);
    io.integer(answer.QosNum);
    io.integer(answer.GroupID);
    io.integer(answer.QosResFlag);
    // QosNum was walked three fields earlier and still bounds this list.
    io.counted(answer.QosNum, answer.QosList, [&](auto& qos) { walk(io, qos); });
    io.integer(answer.ConndIPPortNum);
    io.counted(answer.ConndIPPortNum, answer.ConndIPPortList,
               [&](auto& daemon) { walk(io, daemon); });
    walk(io, answer.GameSvrList);
}

template <typename Io, Of<QOSAppendDescComm> T>
void walk(Io& io, T& block) {
    io.integer(block.IntNum);
    io.counted(block.IntNum, block.IntList, [&](auto& value) { io.integer(value); });
    io.integer(block.StrNum);
    io.counted(block.StrNum, block.StrList, [&](auto& text) { io.text(text); });
}

// A reader makes the selected member the union's active one before filling it.
template <typename Member>
Member& select(Member& member) {
    // A writer's const member is returned untouched. For a reader, assigning {} also clears
    // leftovers, so a QOSRep read at version 10 keeps Flag at zero.
    if constexpr (!std::is_const_v<Member>)
        member = {};
    return member;
}

template <typename Io, Of<QOSCSQosRep> T>
void walk(Io& io, T& report) {
    io.integer(report.QosID);
    io.integer(report.QosVal);
    io.integer(report.AppendDescFlag);
    // The flag just walked picks the union member. When reading, it is the value that came off the
    // wire.
    switch (report.AppendDescFlag) {
        case QOS_APPEND_DESC_NO:
            // The No variant carries only its Res integer.
            return io.integer(select(report.AppendDesc.No).Res);
        case QOS_APPEND_DESC_COMM:
            return walk(io, select(report.AppendDesc.Comm));
        default:  // the legacy layout is not spoken, and nothing else exists
            return io.fail();
    }
}

template <typename Io, Of<QOSRep> T>
void walk(Io& io, T& report) {
    io.integer(report.BusinessID);
    io.text(report.CltID);
    io.text(report.ServerID);
    io.integer(report.QosNum);
    io.counted(report.QosNum, report.QosList, [&](auto& entry) { walk(io, entry); });
    // Flag is the only version-gated field in this walk, and it sits last so that earlier versions
    // end just before it.
    if (io.has(qos_rep_flag_since))
        io.integer(report.Flag);
}

template <typename Io, Of<QOSCSPkgHead> T>
void walk(Io& io, T& head) {
    // These six fields make the head that decode_head checks against QOS_CS_HEAD_LEN. The codec
    // tests write Magic, HeadLen, BodyLen and Cmd as two bytes each and ProtoVer and Seq as four,
    // 16 bytes in all.
    io.integer(head.Magic);
    io.integer(head.HeadLen);
    io.integer(head.BodyLen);
    io.integer(head.Cmd);
    io.integer(head.ProtoVer);
    io.integer(head.Seq);
}

template <typename Io, Of<QOSCSPkgBody> T>
void walk_body(Io& io, std::uint16_t cmd, T& body) {
    // The codec passes Head.Cmd in both directions, so a body can only be read after its head.
    switch (cmd) {
        case QOS_SPDTST_REQ:
            return walk(io, select(body.TestReq));
        case QOS_SPDTST_RES:
            return walk(io, select(body.TestRes));
        case QOS_GET_REQ:
            return walk(io, select(body.QOSGetReq));
        case QOS_GET_RES:
            return walk(io, select(body.QOSGetRes));
        case QOS_REP:
            return walk(io, select(body.QOSRep));
        default:  // a command without a member has no body to write or read
            return io.fail();
    }
}

}  // namespace mrep::fields
