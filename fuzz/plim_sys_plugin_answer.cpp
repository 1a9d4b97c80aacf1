// A plugin's answer from anywhere, to a request a page has just made: the first byte chooses
// whether it answers that request (odd) or comes as an event (even, user data 0), the second
// is the game id, the rest is the answer text as the launcher mediator or a page plugin hands
// it over. The page registered for events "e" and "big" of games 0 and 1 beforehand.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plim_sys.h"
#include "support/plim_fakes.h"

namespace {

using namespace plim_test;

void page_call(Fake_lib& lib, const std::string& function, const std::string& json) {
    Page_call_event event(function, json);
    for (Tarnis::IUILibEvent* listener : lib.listeners[Tarnis::root_object_id]) {
        listener->OnEvent(7, &event);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Fake_mediator& mediator = fake_mediator();
    mediator.sent.clear();
    mediator.listeners.clear();
    mediator.accepts = true;
    Fake_lib lib;
    fib_ui::CPlimSys sys(&lib);
    sys.Init();
    lib.add_object(7);
    for (const char* registration :
         {R"({"dest":"0","src":"s","data":{"game_id":"0","event_name":"e","event_callback":"cb"}})",
          R"({"dest":"1","data":{"event_name":"big","event_callback":"cb"}})"}) {
        page_call(lib, "register_event", registration);
    }
    page_call(lib, "f", R"({"dest":"0","seq_num":"1","src":"p","callback_func":"onF"})");

    const std::uint32_t user_data = (data[0] & 1) != 0 ? mediator.sent.back().param : 0;
    const std::string answer(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (data[0] & 2) {
        mediator.listeners.front()->on_com_cmd("f", answer, user_data);
    } else {
        sys.PluginAnswer("f", data[1], answer, user_data);
    }
    return 0;
}
