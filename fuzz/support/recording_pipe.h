#pragma once

// A pipe endpoint without a peer: messages delivered through its data signal reach whoever
// attached to it, and what they send is kept for the target to check.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pipe/base_named_pipe.h"

namespace velk_fuzz {

class Recording_pipe final : public base::BaseNamedPipe {
public:
    const std::u16string& name() const override { return name_; }
    bool is_connected() const override { return true; }
    bool start(std::uint32_t, bool) override { return true; }
    bool send(std::string data, bool = false) override {
        sent.push_back(std::move(data));
        return true;
    }
    bool send(const void* data, std::size_t size, bool urgent = false) override {
        return send(std::string(static_cast<const char*>(data), size), urgent);
    }
    void stop() override {}
    void set_user_data(std::uint64_t) override {}
    std::uint64_t user_data() const override { return 0; }
    Status_signal& connected_signal() override { return connected_; }
    Data_signal& data_signal() override { return data_; }
    Status_signal& disconnected_signal() override { return disconnected_; }

    std::vector<std::string> sent;

private:
    std::u16string name_ = u"fuzz";
    Status_signal connected_;
    Data_signal data_;
    Status_signal disconnected_;
};

}  // namespace velk_fuzz
