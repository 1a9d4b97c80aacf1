#pragma once

#include <cstdint>
#include <memory>

#include "app/component.h"
#include "zast_mediator/izast_mediator.h"

namespace omra_zast::zast_mediator {

// The launcher link: a client of the launcher's pipe that turns launcher commands into
// state and listener calls, answers reply requests, and ends the run when the launcher says
// so, when the pipe breaks or when the launcher process is gone. Main thread only.
class Zast_mediator final : public common::Component_impl<IZast_mediator, Zast_mediator> {
public:
    // Watches the parent of this process: the launcher that started it.
    Zast_mediator();
    // Watches the given process instead.
    explicit Zast_mediator(std::uint32_t parent_pid);
    ~Zast_mediator() override;

    bool init() override;
    void uninit() override;
    void tick_fast(double ms_since_start) override;
    void tick_slow(double ms_since_start) override;
    std::optional<double> next_tick_due(double ms_since_start) override;

    bool add_listener(std::shared_ptr<IZAST_listener> listener) override;
    std::uint32_t current_zone() const override;
    Key_info key_info() const override;
    std::string game_path() const override;
    bool need_update() const override;
    bool is_netbar() const override;
    bool get_netbar_info(std::string* sub_id, std::string* tool_id) const override;
    bool start_game() override;
    bool switch_zone(std::uint32_t zone_id) override;
    bool update_ok() const override;
    bool send_command(const std::string& cmd,
                      const std::string& body,
                      std::uint32_t param) override;

    // The launcher link's state and handlers, reachable from the module's own code and its
    // fuzz target.
    class Pimpl;

private:
    std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace omra_zast::zast_mediator
