#include "qos/qos_udp_link.h"

#include <mrep/nqos.h>

#include <array>

#include "logging/log.h"

namespace omra_zast::adapt_for_imports::qos {

namespace {

constexpr std::size_t error_buffer_size = 1024;
constexpr std::int32_t business_id = 0;
constexpr std::int32_t comm_layout = 2;
constexpr std::int32_t log_client_address = 1;

mrep::Nqos_handle* open_handle(const Udp_endpoint& endpoint, std::string& error_text) {
    std::array<char, error_buffer_size> error{};
    mrep::Nqos_handle* handle = nullptr;
    if (mrep::nqos_open(handle, business_id, endpoint.host, endpoint.port,
                        std::span(error.data(), error.size() - 1)) != 0) {
        error_text = error.data();
        return nullptr;
    }
    return handle;
}

mrep::QOSRep package_body(const Qos_record& record) {
    mrep::QOSRep body{};
    body.QosNum = 1;
    body.Flag = log_client_address;
    mrep::QOSCSQosRep& entry = body.QosList[0];
    entry.QosID = record.QosID;
    entry.AppendDescFlag = comm_layout;
    mrep::QOSAppendDescComm& comm = entry.AppendDesc.Comm;
    comm.IntNum = record.IntNum;
    comm.IntList = record.IntList;
    comm.StrNum = record.StrNum;
    comm.StrList = record.StrList;
    return body;
}

}  // namespace

Qos_udp_link::~Qos_udp_link() {
    close();
}

void Qos_udp_link::close() {
    if (!is_open()) {
        return;
    }
    if (mrep::nqos_close(old_server_) != 0 || mrep::nqos_close(new_server_) != 0) {
        VLOG_FMT(error, "[qos]cannot close qos handle");
    }
    old_server_ = new_server_ = nullptr;
}

bool Qos_udp_link::open(const Udp_endpoint& old_server,
                        const Udp_endpoint& new_server,
                        std::string& error_text) {
    old_server_ = open_handle(old_server, error_text);
    if (!old_server_) {
        return false;
    }
    new_server_ = open_handle(new_server, error_text);
    if (!new_server_) {
        mrep::nqos_close(old_server_);
        old_server_ = nullptr;
        return false;
    }
    return true;
}

int Qos_udp_link::report(const Qos_record& record) {
    mrep::QOSRep body = package_body(record);
    return mrep::nqos_report(new_server_, std::nullopt, body);
}

}  // namespace omra_zast::adapt_for_imports::qos
