/*
 * Exposes the plugin's entry points and forwards the real work to a shared Pimpl built from a
 * Plugin_environment. The registrar makes the class creatable by name through the component
 * registry. Some entry points return fixed answers.
 */
#include "mira_plugin.h"

#include "logging/log.h"
#include "mira_plugin_pimpl.h"
#include "platform/file_version.h"

namespace omra_zast::mira_plugin {

namespace {

// A namespace-scope object, so the registration happens during static initialisation.
const common::Component_registrar registrar{"mira_plugin::Mira_plugin", &Mira_plugin::create};

}  // namespace

// By default the helper directory is the executable's folder, and the registry is the process-wide
// one.
Mira_plugin::Mira_plugin()
    : Mira_plugin({.helper_dir = platform::executable_path().parent_path(),
                   .registry = &common::Component_registry::instance()}) {}

Mira_plugin::Mira_plugin(Plugin_environment environment)
    : pimpl_(std::make_shared<Pimpl>(std::move(environment))) {}

Mira_plugin::~Mira_plugin() = default;

bool Mira_plugin::init() {
    return pimpl_->init();
}

// The image server and the snapshot handler that a tick serves are not part of this build.
void Mira_plugin::tick_slow(double /*ms_since_start*/) {}

void Mira_plugin::uninit() {
    pimpl_->uninit();
}

int Mira_plugin::reserved_number() {
    return -1;
}

bool Mira_plugin::reserved_check(int /*value*/) {
    return false;
}

std::int64_t Mira_plugin::get_lumora_id() {
    return pimpl_->state().lumora_id;
}

std::string Mira_plugin::reserved_text() {
    return {};
}

void Mira_plugin::set_zone_id_from_web(std::int32_t zone_id) {
    pimpl_->set_zone_id_from_web(zone_id);
}

}  // namespace omra_zast::mira_plugin
