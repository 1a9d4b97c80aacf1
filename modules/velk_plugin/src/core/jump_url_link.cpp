#include "core/jump_url_link.h"

#include <json/value.h>
#include <json/writer.h>

namespace omra_zast::mira_plugin {

namespace {

// The launcher's id for opening one of its own pages.
constexpr int jump_url_link_id = 2001918;

}  // namespace

std::string jump_url_link(const std::string& url) {
    Json::Value link(Json::objectValue);
    link["type"] = "jump_url";
    link["url"] = url;
    link["id"] = jump_url_link_id;
    return Json::FastWriter().write(link);
}

}  // namespace omra_zast::mira_plugin
