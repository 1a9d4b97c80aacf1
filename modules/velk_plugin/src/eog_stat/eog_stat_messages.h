#pragma once

// The services the end-of-game statistics page calls. Each message is the request as the
// page sends it and, after the view's handler ran, the answer.

#include <cstdint>
#include <span>
#include <string>

#include "comm_center/msg_base.h"

namespace omra_zast::mira_plugin {

// The match and the account's tickets, filled by the view.
class Srv_VELKEogStat_WebInit final : public common::msg_base {
public:
    Srv_VELKEogStat_WebInit() { name_ = "Srv_VELKEogStat_WebInit"; }

    std::string ticket;
    std::uint64_t start_time = 0;
    std::uint64_t end_time = 0;
    std::int32_t account_type = 0;
    // The match's pictures as the view lists them (eog_stat.h).
    std::string pictures;

    std::span<const common::msg_field> fields() const override {
        static constexpr common::msg_field list[] = {
            field<&Srv_VELKEogStat_WebInit::ticket>("ticket"),
            field<&Srv_VELKEogStat_WebInit::start_time>("start_time"),
            field<&Srv_VELKEogStat_WebInit::end_time>("end_time"),
            field<&Srv_VELKEogStat_WebInit::account_type>("account_type"),
            field<&Srv_VELKEogStat_WebInit::pictures>("pictures"),
        };
        return list;
    }
};

class Srv_VELKEogStat_ShowView final : public common::msg_base {
public:
    Srv_VELKEogStat_ShowView() { name_ = "Srv_VELKEogStat_ShowView"; }
    std::span<const common::msg_field> fields() const override { return {}; }
};

class Srv_VELKEogStat_CloseView final : public common::msg_base {
public:
    Srv_VELKEogStat_CloseView() { name_ = "Srv_VELKEogStat_CloseView"; }
    std::span<const common::msg_field> fields() const override { return {}; }
};

// The launcher page to open.
class Srv_VELKEogStat_JumpRecord final : public common::msg_base {
public:
    Srv_VELKEogStat_JumpRecord() { name_ = "Srv_VELKEogStat_JumpRecord"; }

    std::string url;

    std::span<const common::msg_field> fields() const override {
        static constexpr common::msg_field list[] = {
            field<&Srv_VELKEogStat_JumpRecord::url>("url"),
        };
        return list;
    }
};

// One line for the helper's log.
class Srv_VELKEogStat_WebLog final : public common::msg_base {
public:
    Srv_VELKEogStat_WebLog() { name_ = "Srv_VELKEogStat_WebLog"; }

    std::string log;

    std::span<const common::msg_field> fields() const override {
        static constexpr common::msg_field list[] = {
            field<&Srv_VELKEogStat_WebLog::log>("log"),
        };
        return list;
    }
};

}  // namespace omra_zast::mira_plugin
