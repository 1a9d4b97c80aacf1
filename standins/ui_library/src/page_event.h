/*
 * Wraps a page's call to its host as an event whose code is event_js_to_host, carrying the
 * function name and JSON parameter as UTF-16 text.
 */
#pragma once

// The event a page's call to its host becomes.

#include <cstdint>
#include <string>

#include "tarnis/ui_lib.h"

namespace tarnis_fact {

class Page_event final : public Tarnis::IEvent {
public:
    Page_event(std::u16string function_name, std::u16string json_param)
        : function_name_(std::move(function_name)), json_param_(std::move(json_param)) {}

    // Both arguments are ignored.
    std::uint32_t GetCode(std::uint32_t, std::uintptr_t) override {
        return Tarnis::event_js_to_host;
    }
    // The returned pointers live as long as the event. Any other key answers null.
    const char16_t* GetString(std::uint32_t key) override {
        if (key == Tarnis::event_key_function_name) {
            return function_name_.c_str();
        }
        return key == Tarnis::event_key_json_param ? json_param_.c_str() : nullptr;
    }

private:
    std::u16string function_name_;
    std::u16string json_param_;
};

}  // namespace tarnis_fact
