#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "environment_record.h"
#include "launcher_frame.h"
#include "parent_exit_source.h"
#include "pipe/base_named_pipe.h"
#include "platform/parent_at_start.h"
#include "platform/process.h"
#include "zast_mediator.h"

namespace omra_zast::zast_mediator {

// What the launcher has told the helper so far.
struct Mediator_state {
    std::int64_t lumora_id = 0;
    int login_type = -1;
    std::string account_id;
    std::uint32_t zone = 0;
    bool need_update = false;
    bool update_ok = false;
    std::string game_path;
    Environment_record environment;
    bool key_info_done = false;
};

class Zast_mediator::Pimpl {
public:
    explicit Pimpl(std::uint32_t parent_pid);
    explicit Pimpl(platform::Parent_watch parent);

    const Mediator_state& state() const { return state_; }

    // Makes the launcher pipe, attaches it and starts connecting.
    void open_pipe();
    // Takes the transport's events and sends through it from now on.
    void attach_pipe(std::shared_ptr<base::BaseNamedPipe> pipe);
    void close_pipe();
    void add_listener(std::shared_ptr<IZAST_listener> listener);
    void drop_listeners();
    void tick(double ms_since_start);
    // The standby is sent at the first frame; the parent's end is an event of its watch,
    // unless no watch could be taken, when a frame checks it about once a second.
    std::optional<double> next_tick_due(double ms_since_start) const;

    // Sent commands. All are queued with the transport's normal priority.
    bool send_command(const std::string& cmd, const std::string& body, std::uint32_t param);
    bool start_game();
    bool switch_zone(std::uint32_t zone_id);

private:
    using Data_handler = void (Pimpl::*)(const Json::Value& data);

    // The handler of a command whose body HandleCmd parses; null for any other command.
    static Data_handler data_handler_for(const std::string& cmd);

    void OnPipeConnected(std::shared_ptr<base::BaseNamedPipe> pipe, std::int32_t result);
    void OnPipeData(std::shared_ptr<base::BaseNamedPipe> pipe, const std::string& message);
    void OnPipeBroken(std::shared_ptr<base::BaseNamedPipe> pipe, std::int32_t reason);

    void dispatch(const std::string& cmd, const std::string& body, std::uint32_t param);
    void HandleCmd(const std::string& cmd, const std::string& body, Data_handler handler);
    void OnGameStart(const Json::Value& data);
    void OnGameEnd(const Json::Value& data);
    void OnZoneChange(const Json::Value& data);
    void OnKeyInfoSet(const Json::Value& data);
    void OnGameNeedUpdate(const Json::Value& data);
    void OnGameUpdateBegin(const Json::Value& data);
    void OnGameUpdateEnd(const Json::Value& data);
    void OnNotifyEnv(const Json::Value& data);
    void OnAppExit();
    void OnUpdateTicket(const std::string& body);

    bool send_frame(std::string_view cmd,
                    std::string_view body,
                    std::uint32_t param,
                    std::uint32_t msg_id);
    bool send_data_command(std::string_view cmd, const Json::Value& data, std::uint32_t msg_id);
    void send_reply(const std::string& cmd, std::uint32_t msg_id);

    static void request_app_exit();
    void watch_parent(std::uint32_t parent_pid);
    void wait_for_parent_exit();
    void check_parent();

    // Listeners may add listeners while they are called, so each call walks a copy.
    template <typename Call>
    void notify_listeners(Call call) {
        const auto listeners = listeners_;
        for (const auto& listener : listeners)
            call(*listener);
    }

    std::shared_ptr<base::BaseNamedPipe> pipe_;
    Mediator_state state_;
    double last_parent_check_ = 0;
    std::vector<std::shared_ptr<IZAST_listener>> listeners_;
    std::uint32_t parent_pid_ = 0;
    std::unique_ptr<platform::Process_watch> parent_watch_;
    std::unique_ptr<Parent_exit_source> parent_exit_source_;
};

}  // namespace omra_zast::zast_mediator
