/*
 * Opens two protocol handles through the mrep library and sends records as report packages over
 * the second one. ensure_open moves state_ from closed to opening under the mutex, opens with no
 * lock held, then sets open or closed and wakes the waiters. report checks state_ under the same
 * mutex and sends only when it is open. While opening, the raw handles sit in unique_ptrs with the
 * library's closer, so a half-opened pair is closed again. They are released into the members only
 * on success.
 */
#include "qos/qos_udp_link.h"

#include <mrep/nqos.h>

#include <array>
#include <memory>

#include "logging/log.h"

namespace omra_zast::adapt_for_imports::qos {

namespace {

constexpr std::size_t error_buffer_size = 1024;
constexpr std::int32_t business_id = 0;
constexpr std::int32_t comm_layout = 2;
constexpr std::int32_t log_client_address = 1;

using Handle = std::unique_ptr<mrep::Nqos_handle, mrep::Nqos_closer>;

Handle open_handle(const Udp_endpoint& endpoint, std::string& error_text) {
    // Zero-filled and offered one byte short, so whatever the library writes into it stays
    // terminated.
    std::array<char, error_buffer_size> error{};
    mrep::Nqos_handle* handle = nullptr;
    if (mrep::nqos_open(handle, business_id, endpoint.host, endpoint.port,
                        std::span(error.data(), error.size() - 1)) != 0) {
        error_text = error.data();
        return nullptr;
    }
    return Handle(handle);
}

mrep::QOSRep package_body(const Qos_record& record) {
    mrep::QOSRep body{};
    // Only QosList[0] is filled, so the count is 1 to match that single entry.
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
    if (state_ != State::open) {
        return;
    }
    if (mrep::nqos_close(old_server_) != 0 || mrep::nqos_close(new_server_) != 0) {
        VLOG_FMT(error, "[qos]cannot close qos handle");
    }
}

bool Qos_udp_link::ensure_open(const std::function<Qos_endpoints()>& endpoints,
                               If_opening if_opening) {
    {
        std::unique_lock lock(mutex_);
        if (if_opening == If_opening::wait) {
            opening_ended_.wait(lock, [this] { return state_ != State::opening; });
        }
        // A caller that gives up while another thread opens finds state_ at opening here and gets
        // false.
        if (state_ != State::closed) {
            return state_ == State::open;
        }
        state_ = State::opening;
    }
    const bool opened = open(endpoints());
    {
        std::lock_guard lock(mutex_);
        // A failed open goes back to closed, so the next caller tries to open again.
        state_ = opened ? State::open : State::closed;
    }
    opening_ended_.notify_all();
    return opened;
}

bool Qos_udp_link::open(const Qos_endpoints& endpoints) {
    std::string error;
    Handle old_server = open_handle(endpoints.udp_old_server, error);
    // The new server is tried only when the old one opened; otherwise new_server is null too, and
    // the logged error text is the old server's.
    Handle new_server = old_server ? open_handle(endpoints.udp_new_server, error) : nullptr;
    if (!new_server) {
        VLOG_FMT(error, "[qos]InitQos failed, {}", error);
        return false;
    }
    VLOG_FMT(notice, "[qos]InitQos success, udp_domain_name:{}, tcp_domain_name:{}",
             endpoints.udp_new_server.host, endpoints.udp_new_server.host);
    std::lock_guard lock(mutex_);
    old_server_ = old_server.release();
    new_server_ = new_server.release();
    return true;
}

// The handle's socket does not block, so holding the lock only keeps two senders apart.
int Qos_udp_link::report(const Qos_record& record) {
    mrep::QOSRep body = package_body(record);
    std::lock_guard lock(mutex_);
    if (state_ != State::open) {
        return mrep::NQOS_NOT_SENT;
    }
    return mrep::nqos_report(new_server_, std::nullopt, body);
}

}  // namespace omra_zast::adapt_for_imports::qos
