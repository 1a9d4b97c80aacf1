/*
 * Adapts the component interface and IMira_plugin onto the shared Pimpl, which holds all state.
 * The reserved methods return fixed values without touching it.
 */
#include "core/mira_plugin.h"

#include "core/mira_plugin_pimpl.h"
#include "logging/log.h"
#include "platform/file_version.h"

namespace omra_zast::mira_plugin {

namespace {

// Constructing this namespace-scope object registers `create` under the name
// "mira_plugin::Mira_plugin".
const common::Component_registrar registrar{"mira_plugin::Mira_plugin", &Mira_plugin::create};

}  // namespace

Mira_plugin::Mira_plugin()
    : Mira_plugin({.helper_dir = platform::executable_path().parent_path(),
                   .registry = &common::Component_registry::instance()}) {}

// Shared ownership is needed because Pimpl registers itself with the mediator through
// shared_from_this.
Mira_plugin::Mira_plugin(Plugin_environment environment)
    : pimpl_(std::make_shared<Pimpl>(std::move(environment))) {}

// Defined here, where Pimpl is a complete type.
Mira_plugin::~Mira_plugin() = default;

bool Mira_plugin::init() {
    return pimpl_->init();
}

void Mira_plugin::tick_slow(double ms_since_start) {
    pimpl_->tick(ms_since_start);
}

std::optional<double> Mira_plugin::next_tick_due(double ms_since_start) {
    return pimpl_->next_tick_due(ms_since_start);
}

void Mira_plugin::uninit() {
    pimpl_->uninit();
}

void Mira_plugin::register_packet_handler(std::shared_ptr<IPacket_handler> handler) {
    pimpl_->register_packet_handler(std::move(handler));
}

int Mira_plugin::reserved_number() {
    return -1;
}

bool Mira_plugin::reserved_check(int /*value*/) {
    return false;
}

// Returns the launch value, or the newer one from on_set_userinfo.
std::int64_t Mira_plugin::get_lumora_id() {
    return pimpl_->state().lumora_id;
}

std::string Mira_plugin::reserved_text() {
    return {};
}

void Mira_plugin::set_zone_id_from_web(std::int32_t zone_id) {
    pimpl_->set_zone_id_from_web(zone_id);
}

bool Mira_plugin::image_http_server_init() {
    VLOG(notice, "image_http_server_init");
    return pimpl_->image_server().Init();
}

void Mira_plugin::image_http_server_uninit() {
    VLOG(notice, "image_http_server_uninit");
    pimpl_->image_server().UnInit();
}

void Mira_plugin::image_http_server_add_files(const std::map<std::string, std::string>& files) {
    VLOG(notice, "image_http_server_add_files,size=%d", static_cast<int>(files.size()));
    pimpl_->image_server().AddUrl(files);
}

bool Mira_plugin::send_to_game(const void* data, std::size_t size) {
    return pimpl_->send_to_game(data, size);
}

}  // namespace omra_zast::mira_plugin
