#pragma once

// Test hooks of the UI library stand-in (libTarnisFact.so). They exist for tests only: a test
// process loads the library (or links it), runs it headless (TARNIS_HEADLESS=1 or no display)
// and plays the part of the pages through these two C entries.
//
// Both run on the thread that created the IUILib (the thread whose pump calls Update); the
// library's objects and listeners live there and take no lock.
//
// A test that dlopens the library finds them with dlsym under the names below.

#include <cstdint>

extern "C" {

// Dispatches a page-to-host call as the page shown by `object_id` would: an event of code
// Tarnis::event_js_to_host with the function name (key Tarnis::event_key_function_name) and
// the JSON text (key Tarnis::event_key_json_param), delivered to the listeners of that object
// and then of each ancestor up to the root. Null texts count as empty. Answers false when no
// library is running or no object has that id (nothing is delivered then).
bool TarnisHeadlessPageCall(std::uint32_t object_id,
                            const char* function_name_utf8,
                            const char* json_utf8);

// One ExecuteJS call the host made on an object: the object's id, the function name and the
// parameter text, both UTF-8 and NUL-terminated, valid only during the callback.
typedef void (*TarnisHeadlessScriptCallFn)(void* context,
                                           std::uint32_t object_id,
                                           const char* function_name_utf8,
                                           const char* parameter_utf8);

// Hands every ExecuteJS call recorded in headless mode since the last take to `callback`, in
// the order they were made, and forgets them. Answers how many were handed (0 when no
// library is running). A null callback only forgets them.
std::uint32_t TarnisHeadlessTakeScriptCalls(TarnisHeadlessScriptCallFn callback, void* context);

}  // extern "C"

using TarnisHeadlessPageCallFn = decltype(&TarnisHeadlessPageCall);
using TarnisHeadlessTakeScriptCallsFn = decltype(&TarnisHeadlessTakeScriptCalls);
inline constexpr char tarnis_headless_page_call_symbol[] = "TarnisHeadlessPageCall";
inline constexpr char tarnis_headless_take_script_calls_symbol[] = "TarnisHeadlessTakeScriptCalls";
