#pragma once

// The bridge between the pages shown in UI library windows and the plugins: the launcher,
// reached through the launcher mediator, and in-process page plugins. A page's request is
// forwarded with a user data number; the answer that comes back with that number calls the
// page function the request named. Pages may also register a function for a plugin event.
// A window holds at most 64 unanswered requests and 64 event registrations; a request beyond
// either is answered at once with "retCode" -3 and goes no further. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plim_sys/iplim_sys.h"

namespace plim_ui {

class Web_forward {
public:
    // `plim_sys` is the UI system the bridge belongs to; its library shows the pages.
    explicit Web_forward(fib_ui::IPlimSys* plim_sys);
    ~Web_forward();
    Web_forward(const Web_forward&) = delete;
    Web_forward& operator=(const Web_forward&) = delete;

    // Listens to the pages of the library's windows and to the launcher mediator; answers
    // whether the mediator was found. The bridge stops listening to the pages when it goes.
    bool Init();

    void AddPagePlugin(fib_ui::IPagePluginListener* listener);
    void RemovePagePlugin(fib_ui::IPagePluginListener* listener);

    // A plugin's answer (user_data of its request) or event (user_data 0).
    void OnPluginCmdArrive(const char* command,
                           std::int32_t game_id,
                           const char* data,
                           std::size_t size,
                           std::uint32_t user_data);

    // Requests unanswered for 20 s are forgotten, all of them at each call. now_ms is a
    // monotonic time.
    void tick(double now_ms);
    // When the next unanswered request expires, on tick's clock; none while none waits.
    std::optional<double> next_expiry() const;

private:
    class Pimpl;
    std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace plim_ui
