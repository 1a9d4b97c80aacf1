#pragma once

// The script the library puts into every page before the page's own scripts run, and the
// scripts it runs in pages. Texts are spliced into scripts only as JSON string literals.

#include <string>
#include <string_view>

namespace tarnis_fact {

// The page's channel to the library: window.webkit.messageHandlers.<name>.
inline constexpr char page_channel_name[] = "tarnis";

// Defines window.tarnis (README.md describes it).
const char* injected_page_script();

// window[function](parameter), the parameter passed as a string.
std::string page_call_script(std::string_view function, std::string_view parameter);

// Hands a broadcast to the page's onBroadcast handlers of that name.
std::string broadcast_delivery_script(std::string_view name, std::string_view body);

}  // namespace tarnis_fact
