/*
 * Zast_mediator is a thin front that forwards each call to its Pimpl, which owns the pipe, the
 * launcher state and the listeners. It registers its creator with the component registry at static
 * start-up. init opens the launcher pipe and uninit closes it before dropping the listeners. The
 * getters only read Pimpl's Mediator_state, so they give defaults until the matching launcher
 * command has come in.
 */
#include "zast_mediator.h"

#include "app/component_registry.h"
#include "logging/log.h"
#include "mediator_pimpl.h"
#include "platform/parent_at_start.h"

namespace omra_zast::zast_mediator {
namespace {

// A namespace-scope object, so the registration runs during static initialisation, before main.
const common::Component_registrar registrar{"zast_mediator::Zast_mediator", &Zast_mediator::create};

}  // namespace

// The launcher as the process found it first thing: one already gone by then, or one that
// cannot be watched, ends the run at the first parent check.
Zast_mediator::Zast_mediator() : pimpl_(std::make_shared<Pimpl>(platform::parent_at_start())) {}

Zast_mediator::Zast_mediator(std::uint32_t parent_pid)
    : pimpl_(std::make_shared<Pimpl>(parent_pid)) {}

Zast_mediator::~Zast_mediator() = default;

bool Zast_mediator::init() {
    // The pipe only starts connecting here, so init returns true whether or not the launcher is
    // reachable yet.
    pimpl_->open_pipe();
    VLOG_FMT(notice, "[Zast_mediator]init");
    return true;
}

void Zast_mediator::uninit() {
    // The pipe is closed first, so no launcher event can reach a listener while the list is being
    // emptied.
    pimpl_->close_pipe();
    pimpl_->drop_listeners();
}

// Every frame until the launcher has sent its key information, every second frame after.
void Zast_mediator::tick_fast(double ms_since_start) {
    // The two tick entry points test opposite values of the same flag, so at any one time only one
    // of them runs Pimpl::tick.
    if (!pimpl_->state().key_info_done)
        pimpl_->tick(ms_since_start);
}

void Zast_mediator::tick_slow(double ms_since_start) {
    if (pimpl_->state().key_info_done)
        pimpl_->tick(ms_since_start);
}

std::optional<double> Zast_mediator::next_tick_due(double ms_since_start) {
    return pimpl_->next_tick_due(ms_since_start);
}

bool Zast_mediator::add_listener(std::shared_ptr<IZAST_listener> listener) {
    pimpl_->add_listener(std::move(listener));
    return true;
}

std::uint32_t Zast_mediator::current_zone() const {
    return pimpl_->state().zone;
}

Key_info Zast_mediator::key_info() const {
    const Mediator_state& state = pimpl_->state();
    // Only the three identity fields are copied; zone and game path have their own getters.
    return {state.lumora_id, state.login_type, state.account_id};
}

std::string Zast_mediator::game_path() const {
    return pimpl_->state().game_path;
}

bool Zast_mediator::need_update() const {
    return pimpl_->state().need_update;
}

bool Zast_mediator::is_netbar() const {
    // Only the exact value 1 counts as a netbar.
    return pimpl_->state().environment.is_netbar == 1;
}

bool Zast_mediator::get_netbar_info(std::string* sub_id, std::string* tool_id) const {
    // Both outputs are required; on failure neither one is written.
    if (!sub_id || !tool_id) {
        VLOG_FMT(error, "[Zast_mediator] get_netbar_info, sub_id or tool_id error");
        return false;
    }
    *sub_id = pimpl_->state().environment.sub_id;
    *tool_id = pimpl_->state().environment.tool_id;
    return true;
}

bool Zast_mediator::start_game() {
    return pimpl_->start_game();
}

bool Zast_mediator::switch_zone(std::uint32_t zone_id) {
    return pimpl_->switch_zone(zone_id);
}

bool Zast_mediator::update_ok() const {
    return pimpl_->state().update_ok;
}

bool Zast_mediator::send_command(const std::string& cmd,
                                 const std::string& body,
                                 std::uint32_t param) {
    return pimpl_->send_command(cmd, body, param);
}

}  // namespace omra_zast::zast_mediator
