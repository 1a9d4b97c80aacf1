#pragma once

// The helper's one feature switch: whether the end-of-game statistics view may open. The
// server half comes from the launcher's web service, the user half from the local settings
// file, the web service's answer and the launcher's "set_setting" command; the switch is on
// only when both are. Main thread only: the web answer is delivered there too.

#include <json/value.h>

#include "app/component_registry.h"
#include "http_client/http_res.h"
#include "settings/helper_ini.h"

namespace omra_zast::mira_plugin {

class helper_setting {
public:
    // The login manager that authenticates the request is looked up in `registry`.
    explicit helper_setting(
        const common::Component_registry& registry = common::Component_registry::instance());
    helper_setting(const helper_setting&) = delete;
    helper_setting& operator=(const helper_setting&) = delete;

    // User value on, server value off.
    void reset();
    void set_web_addresses(Web_addresses addresses);

    // Reads "<APPDATA>/varnel/velk_helper/velk_helper_setting.json".
    void getConfigFromFile();
    // Takes the user value from the member "eog_stat" when there is one.
    void getConfigFromJSON(const Json::Value& value);
    // Asks the web service; the answer arrives later in onGetConfigFromServerRsp. The object
    // must outlive the answer.
    void getConfigFromServer();
    void onGetConfigFromServerRsp(const http_util::http_res& response);

    bool user_value() const { return user_value_; }
    bool server_value() const { return server_value_; }

private:
    // The successful answer's "settings"."eog_stat".
    void take_eog_stat(const Json::Value& root);

    bool user_value_ = true;
    bool server_value_ = false;
    const common::Component_registry& registry_;
    Web_addresses web_;
};

// The process's settings, made on first use and never destroyed.
helper_setting& get_helper_setting();

}  // namespace omra_zast::mira_plugin
