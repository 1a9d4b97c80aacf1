#pragma once

// The scripts the library puts into the top frame of every page before the page's own scripts
// run, and the scripts it runs in pages. Texts are spliced into scripts only as JSON string
// literals.
//
// The channel to the library lives in a script world of the library's own: the page's scripts,
// and any frame, cannot reach it. The page's world gets window.tarnis, which hands each call to
// the library's world, and takes each answer back, as DOM events on the top document carrying
// JSON texts (texts cross worlds as they are; objects would not).

#include <string>
#include <string_view>

namespace tarnis_fact {

// The library's world, and its channel there: window.webkit.messageHandlers.<name>.
inline constexpr char bridge_world_name[] = "tarnis-bridge";
inline constexpr char page_channel_name[] = "tarnis";

// Runs in the library's world: posts each call of the page's world to the channel, with the
// address of the document that sent it, and hands the answer back.
const char* injected_bridge_script();

// Runs in the page's world: defines window.tarnis (README.md describes it).
const char* injected_page_script();

// window[function](parameter), the parameter passed as a string.
std::string page_call_script(std::string_view function, std::string_view parameter);

// Hands a broadcast to the page's onBroadcast handlers of that name.
std::string broadcast_delivery_script(std::string_view name, std::string_view body);

}  // namespace tarnis_fact
