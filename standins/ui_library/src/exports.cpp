// The library's exports: the only symbols it shows its callers (exports.map). The two
// "TarnisHeadless" entries exist for tests alone (tarnis_headless.h).

#include <string>
#include <type_traits>

#include "component_factory.h"
#include "library_log.h"
#include "tarnis/tarnis_component.h"
#include "tarnis_headless.h"
#include "ui_library.h"

// Only the factory id yields a component; any other id is logged and answered with null. The
// second argument is not used. The result is the address of the object Component_factory::get()
// returns.
extern "C" Tarnis::ITarnisComponent* CreateComponent(Tarnis::TarnisComponentId id, std::uintptr_t) {
    if (id != Tarnis::component_factory_id) {
        tarnis_fact::library_log("CreateComponent(" + std::to_string(id) +
                                 ") is no factory; the factory is component " +
                                 std::to_string(Tarnis::component_factory_id));
        return nullptr;
    }
    return &tarnis_fact::Component_factory::get();
}

// False when no library is current or the call fails. Null texts are passed on as empty strings,
// so page_call never receives a null pointer.
extern "C" bool TarnisHeadlessPageCall(std::uint32_t object_id,
                                       const char* function_name_utf8,
                                       const char* json_utf8) {
    tarnis_fact::Ui_library* library = tarnis_fact::Ui_library::current();
    return library != nullptr &&
           library->page_call(object_id, function_name_utf8 != nullptr ? function_name_utf8 : "",
                              json_utf8 != nullptr ? json_utf8 : "");
}

// Passes the callback and context to the current library's take_script_calls and returns its
// count; 0 when no library is current.
extern "C" std::uint32_t TarnisHeadlessTakeScriptCalls(TarnisHeadlessScriptCallFn callback,
                                                       void* context) {
    tarnis_fact::Ui_library* library = tarnis_fact::Ui_library::current();
    return library != nullptr ? library->take_script_calls(callback, context) : 0;
}

// Ties this export to the function type the host calls it through, so a change to either one stops
// the build.
static_assert(std::is_same_v<decltype(&CreateComponent), Tarnis::CreateComponentFunction>);
