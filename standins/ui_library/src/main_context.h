#pragma once

// Work handed to the thread that serves GLib's default main context (the library's thread,
// through IUILib::Update).

#include <functional>

namespace tarnis_fact {

// Safe from any thread. The task always runs on the serving thread, at its next iteration,
// never inline: g_main_context_invoke would run it on the calling thread whenever the main
// thread is between iterations, since an idle worker may acquire the default context.
void post_to_main_context(std::function<void()> task);

}  // namespace tarnis_fact
