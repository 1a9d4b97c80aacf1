#pragma once

// Opens the pages the game asks for in the launcher's browser, through the launcher mediator.

#include <string>

#include "app/component_registry.h"

namespace omra_zast {

// Told of every page the game wants opened.
class IPC_SartoEvent {
public:
    virtual void OnOpenLumoraBrowser(const std::string& url) = 0;

protected:
    // Held by shared pointers made from the implementing class.
    ~IPC_SartoEvent() = default;
};

class helper_plugin_browser final : public IPC_SartoEvent {
public:
    // The launcher mediator is looked up in `registry` at each request.
    explicit helper_plugin_browser(
        const common::Component_registry& registry = common::Component_registry::instance());

    void OnOpenLumoraBrowser(const std::string& url) override;
    // Sends the launcher "open_lumora_link" with an "open_web" request for `url`.
    void OpenLumoraBrowser(const std::string& url);

private:
    const common::Component_registry& registry_;
};

}  // namespace omra_zast
