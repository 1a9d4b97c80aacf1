// A page's call to its host from any page: the function name (the input up to its first line
// end) and any JSON text (the rest), as the UI library hands them to the page bridge. The
// launcher takes or refuses the request by the input's length, and a page plugin hears what
// goes elsewhere; whatever the page is answered goes back through its window. An input that
// starts with '*' comes from a page that has made its full count of registration calls first:
// the launcher holds them all unanswered when it takes requests, or the page holds its full
// count of event registrations when it refuses them, so that the call meets the window's limits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plim_sys.h"
#include "support/plim_fakes.h"

namespace {

using namespace plim_test;

class Recording_plugin final : public fib_ui::IPagePluginListener {
public:
    void OnPageRequest(const std::string&,
                       const std::string& request,
                       std::uint32_t,
                       std::uint32_t) override {
        bytes += request.size();
    }
    std::size_t bytes = 0;
};

constexpr int window_limit = 64;

void page_call(Fake_lib& lib, const std::string& function, const std::string& json) {
    Page_call_event event(function, json);
    for (Tarnis::IUILibEvent* listener : lib.listeners[Tarnis::root_object_id]) {
        listener->OnEvent(7, &event);
    }
}

void fill_window(Fake_lib& lib) {
    for (int i = 0; i < window_limit; ++i) {
        page_call(lib, "register_event",
                  R"({"dest":"0","data":{"game_id":"0","event_name":"e)" + std::to_string(i) +
                      R"(","event_callback":"cb"}})");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool window_full = input.starts_with('*');
    if (window_full) {
        input.remove_prefix(1);
    }
    const std::size_t line_end = input.find('\n');
    const std::string function(input.substr(0, line_end));
    const std::string json(line_end == std::string_view::npos ? std::string_view()
                                                              : input.substr(line_end + 1));

    Fake_mediator& mediator = fake_mediator();
    mediator.sent.clear();
    mediator.listeners.clear();
    mediator.accepts = size % 2 == 0;
    Fake_lib lib;
    fib_ui::CPlimSys sys(&lib);
    sys.Init();
    lib.add_object(7);
    Recording_plugin plugin;
    sys.AddPagePlugin(&plugin);

    if (window_full) {
        fill_window(lib);
    }
    page_call(lib, function, json);
    // Events registered by the request reach the page.
    sys.PluginAnswer(function, 0, R"({"action":"event","data":{"event":"e"}})", 0);
    sys.tick(30000);
    return 0;
}
