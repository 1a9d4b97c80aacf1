#pragma once

// What an object shows on screen: a GTK window, a web view, or, headless, a record of the
// calls made on its page. The object keeps its rectangle and visibility itself.

#include <cstdint>
#include <string>

#include "tarnis/ui_lib.h"

namespace tarnis_fact {

class Native_part {
public:
    virtual ~Native_part() = default;
    virtual void place(const Tarnis::TRect& rect) = 0;
    virtual void show(bool visible) = 0;
    // The X11 window id; 0 when there is none.
    virtual std::uintptr_t window_id() = 0;
    // Runs window[function](parameter) in the object's page. Texts are UTF-8.
    virtual bool call_page_function(const std::string& function, const std::string& parameter) = 0;
};

}  // namespace tarnis_fact
