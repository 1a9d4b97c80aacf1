/*
 * Turns decoded Cmd 4 answers into daemon descriptions. read_discovery_answer checks a discovery
 * datagram's sequence number and command, then takes the first daemon listed. read_settling_answer
 * checks only the command, and take_settling_answer copies whatever parts the answer's flags
 * announce into a description that already exists. Both paths hand game-server lists to
 * take_game_servers, which sets the game_servers flag that later lets a daemon serve reports.
 */
#include "connd_answers.h"

#include "mrep/qos_cs_codec.h"

namespace mrep {
namespace {

// Replaces rather than appends, so a later answer's list overwrites an earlier one. The decoder's
// count checks keep GameSvrNum within the 64 entries, and a negative count adds nothing.
void take_game_servers(const QosCSGameSvrList& list, Connd_desc& daemon) {
    daemon.mask = text_of(list.Mask);
    daemon.game_servers.clear();
    for (std::int32_t i = 0; i < list.GameSvrNum; ++i)
        daemon.game_servers.emplace_back(text_of(list.GameSvrIPList[i]));
    daemon.flags |= connd_flag::game_servers;
}

}  // namespace

Discovery_reading read_discovery_answer(std::span<const std::uint8_t> datagram,
                                        std::uint32_t seq,
                                        std::string_view host) {
    using Outcome = Discovery_reading::Outcome;
    const std::optional<QOSCSPkg> package = decode_package(datagram);
    if (!package)
        return {Outcome::undecodable};
    // Comparing Seq makes a late answer to an earlier attempt read as a mismatch, and that attempt
    // is asked again.
    if (package->Head.Seq != seq || package->Head.Cmd != QOS_GET_RES)
        return {Outcome::mismatch};
    const QOSGetRes& answer = package->Body.QOSGetRes;
    if (answer.ConndIPPortNum == 0)
        return {Outcome::unusable};
    Discovery_reading reading{Outcome::daemon};
    Connd_desc& daemon = reading.daemon;
    daemon.address = text_of(answer.ConndIPPortList[0].ConndIP);
    daemon.port = answer.ConndIPPortList[0].ConndPort;
    daemon.group_id = answer.GroupID;
    daemon.flags = connd_flag::daemon_list;
    if (daemon.address == host)
        take_game_servers(answer.GameSvrList, daemon);
    return reading;
}

std::optional<QOSGetRes> read_settling_answer(std::span<const std::uint8_t> datagram) {
    const std::optional<QOSCSPkg> package = decode_package(datagram);
    if (!package || package->Head.Cmd != QOS_GET_RES)
        return std::nullopt;
    return package->Body.QOSGetRes;
}

void take_settling_answer(const QOSGetRes& answer, Connd_desc& daemon) {
    daemon.group_id = answer.GroupID;
    if (answer.QosResFlag & QOS_RESFLAG_SCORE) {
        daemon.score = answer.Score;
        daemon.flags |= connd_flag::score;
    }
    if (answer.QosResFlag & QOS_RESFLAG_GAMESVR_LIST)
        take_game_servers(answer.GameSvrList, daemon);
    if (answer.QosResFlag & QOS_RESFLAG_QOSLIST) {
        // Copies the first QosNum entries, and the decoder's count check keeps that within the
        // 32-entry array.
        daemon.qos_list.assign(answer.QosList.begin(), answer.QosList.begin() + answer.QosNum);
        daemon.flags |= connd_flag::qos_list;
    }
}

}  // namespace mrep
