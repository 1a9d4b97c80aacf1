#pragma once

// The two UDP protocol handles of the reporter: the old server's and the new server's, which
// UDP reports go through. They count as open only when both opened.

#include <string>

#include "qos/qos_endpoints.h"
#include "qos/qos_record.h"

namespace mrep {
struct Nqos_handle;
}

namespace omra_zast::adapt_for_imports::qos {

class Qos_udp_link {
public:
    Qos_udp_link() = default;
    // Closes the old server's handle and then the new server's.
    ~Qos_udp_link();
    Qos_udp_link(const Qos_udp_link&) = delete;
    Qos_udp_link& operator=(const Qos_udp_link&) = delete;

    // Opens the old server's handle and, only when that worked, the new server's. False with
    // the handle's error text otherwise. Blocks while a dotted-decimal host is asked for its
    // daemons.
    bool open(const Udp_endpoint& old_server,
              const Udp_endpoint& new_server,
              std::string& error_text);
    bool is_open() const { return old_server_ && new_server_; }

    // Sends the record as the one QoS entry of a report package to the new server. Above 0
    // on success.
    int report(const Qos_record& record);

private:
    void close();

    mrep::Nqos_handle* old_server_ = nullptr;
    mrep::Nqos_handle* new_server_ = nullptr;
};

}  // namespace omra_zast::adapt_for_imports::qos
