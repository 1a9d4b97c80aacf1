/*
 * Turns a page the game asks for into an "open_web" JSON request and sends it to the launcher
 * mediator as the "open_lumora_link" command. An empty URL is logged and dropped.
 * OnOpenLumoraBrowser only logs and forwards to OpenLumoraBrowser.
 */
#include "core/helper_plugin_browser.h"

#include <json/value.h>
#include <json/writer.h>

#include "app/module_names.h"
#include "logging/log.h"
#include "zast_mediator/izast_mediator.h"

namespace omra_zast {

namespace {

// Compact, members in ascending order, closed by one newline.
std::string open_web_request(const std::string& url) {
    Json::Value request(Json::objectValue);
    request["type"] = "open_web";
    request["url"] = url;
    request["use_ozlogin"] = 0;
    return Json::FastWriter().write(request);
}

}  // namespace

helper_plugin_browser::helper_plugin_browser(const common::Component_registry& registry)
    : registry_(registry) {}

void helper_plugin_browser::OnOpenLumoraBrowser(const std::string& url) {
    if (url.empty()) {
        VLOG(error, "OnOpenLumoraBrowser, url is null");
        return;
    }
    VLOG(notice, "OnOpenLumoraBrowser, url: %s", url.c_str());
    OpenLumoraBrowser(url);
}

void helper_plugin_browser::OpenLumoraBrowser(const std::string& url) {
    if (url.empty()) {
        VLOG(error, "OpenLumoraBrowser, url is null");
        return;
    }
    VLOG(notice, "OpenLumoraBrowser, url: %s", url.c_str());
    const std::string request = open_web_request(url);
    // The mediator is looked up on every call, so one registered after construction is still
    // found. If it is absent, the request is dropped.
    const auto mediator = common::find_component_as<zast_mediator::IZast_mediator>(
        common::module_names::zast_mediator, registry_);
    if (!mediator) {
        VLOG(error, "OpenLumoraBrowser, query zast fail");
        return;
    }
    // The send result is only logged; the caller is not told.
    if (mediator->send_command("open_lumora_link", request, 0)) {
        VLOG(notice, "OpenLumoraBrowser, send open_lumora_link to zast success");
    } else {
        VLOG(error, "OpenLumoraBrowser, send open_lumora_link to zast fail");
    }
}

}  // namespace omra_zast
