/*
 * Records what the UI system asks of the UI library, its objects, the launcher mediator and the
 * download manager, so tests can read the calls back and push events in. Fake_lib owns its
 * Fake_objects in a map keyed by id and hands each one a reference to the library's single scripts
 * vector, so ExecuteJS calls from every object land in one list in call order until take_scripts
 * drains it. LoadPackage is what creates the root object, so CreateWnd has no parent until a
 * package has been loaded. Fake_mediator and Fake_download_mgr live in the process-wide component
 * registry, reached through registered_component, so their recorded state carries from one test to
 * the next unless a test clears it.
 */
#pragma once

// Stand-ins for the UI library's objects and for the components the UI system reaches through
// the registry, recording what the UI system asks of them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/component.h"
#include "app/component_registry.h"
#include "app/module_names.h"
#include "tarnis/ui_lib.h"
#include "text/text_convert.h"
#include "upd_loader/idownload_mgr.h"
#include "zast_mediator/izast_mediator.h"

namespace plim_test {

// Null input is turned into an empty string first, so an ExecuteJS call with a null parameter is
// recorded as "" and never dereferences null.
inline std::string utf8(const char16_t* text) {
    std::string converted;
    omra_zast::common::to_utf8(text != nullptr ? text : u"", converted);
    return converted;
}

// Used by Page_call_event to hold its strings in the UTF-16 form that the library's event
// interface returns.
inline std::u16string utf16(const std::string& text) {
    std::u16string converted;
    omra_zast::common::from_utf8(text, converted);
    return converted;
}

// One ExecuteJS call: the object that ran it, plus the function and parameter converted to UTF-8
// for easy comparison.
struct Script_call {
    std::uint32_t object_id;
    std::string function;
    std::string parameter;
};

// Only visibility and script calls are recorded; geometry calls report failure, there is no child,
// and the native handle is 0.
class Fake_object final : public Tarnis::IUIObject {
public:
    // scripts is a reference into the owning Fake_lib, so an object must not outlive the library
    // that made it.
    Fake_object(std::uint32_t id, std::vector<Script_call>& scripts) : id_(id), scripts_(scripts) {}

    std::uint32_t GetId() override { return id_; }
    bool GetRect(Tarnis::TRect*, std::uintptr_t) override { return false; }
    bool SetRect(const Tarnis::TRect&) override { return false; }
    void SetVisible(bool visible_now) override { visible = visible_now; }
    IUIObject* GetChild() override { return nullptr; }
    std::uintptr_t GetHwnd() override { return 0; }
    bool ExecuteJS(const char16_t* function, const char16_t* parameter) override {
        scripts_.push_back({id_, utf8(function), utf8(parameter)});
        return true;
    }

    // Stays false until the system calls SetVisible, which is how the Init test sees the root
    // being shown.
    bool visible = false;

private:
    std::uint32_t id_;
    std::vector<Script_call>& scripts_;
};

// The arguments of one CreateObject call; the fourth argument is not kept.
struct Created_object {
    std::uint32_t parent_id;
    std::string layout;
    std::uint32_t creation_number;
};

// Objects are made by CreateObject; the root exists once a package is loaded.
class Fake_lib final : public Tarnis::IUILib {
public:
    std::int32_t Initialize(std::uintptr_t) override { return 0; }
    void Release(std::uintptr_t) override {}
    // add_object keeps an object that already exists, so loading a second package neither replaces
    // the root nor resets its visibility.
    bool LoadPackage(const char16_t* path, std::uintptr_t) override {
        packages.push_back(utf8(path));
        add_object(Tarnis::root_object_id);
        return true;
    }
    std::uint32_t CreateObject(std::uint32_t parent_id,
                               const char16_t* layout_path,
                               std::uint32_t creation_number,
                               std::uint32_t) override {
        created.push_back({parent_id, utf8(layout_path), creation_number});
        // The id is 100 plus the number of calls so far, so the first window is 101 and the second
        // 102; created only grows, so ids are not reused after a destroy.
        const std::uint32_t id = 100 + static_cast<std::uint32_t>(created.size());
        add_object(id);
        return id;
    }
    // The id is recorded even when no such object exists; once the object is erased, GetObject
    // returns null for that id.
    void DestroyObject(std::uint32_t object_id) override {
        destroyed.push_back(object_id);
        objects.erase(object_id);
    }
    Tarnis::IUIObject* GetObject(std::uint32_t object_id) override {
        const auto found = objects.find(object_id);
        return found != objects.end() ? found->second.get() : nullptr;
    }
    // Null until LoadPackage has run, because only add_object puts the root into the map.
    Tarnis::IUIObject* GetRoot() override { return GetObject(Tarnis::root_object_id); }
    bool AddEventListener(std::uint32_t object_id, Tarnis::IUILibEvent* listener) override {
        listeners[object_id].push_back(listener);
        return true;
    }
    bool RemoveEventListener(std::uint32_t object_id, Tarnis::IUILibEvent* listener) override {
        // operator[] makes an empty list for an unknown id, and std::erase drops every copy of the
        // listener, not just the first.
        std::erase(listeners[object_id], listener);
        return true;
    }
    void Update(std::uint32_t) override { ++updates; }
    // At most one descriptor is reported, and only when wait_fd is set and there is room for it;
    // the timeout is written on every call, and -1 is the default.
    std::uint32_t GetWaitDescriptors(pollfd* fds,
                                     std::uint32_t capacity,
                                     std::int32_t* timeout_ms) override {
        if (capacity > 0 && wait_fd >= 0)
            fds[0] = pollfd{wait_fd, POLLIN, 0};
        *timeout_ms = wait_timeout_ms;
        return wait_fd >= 0 ? 1 : 0;
    }
    // A test sets this to a pipe's read end so the main thread's wait has a descriptor to watch;
    // -1 means none.
    int wait_fd = -1;
    std::int32_t wait_timeout_ms = -1;

    // Idempotent: the object is created only if the id is absent, and the existing one is returned
    // otherwise, so tests can add windows 7 and 8 freely.
    Fake_object& add_object(std::uint32_t id) {
        auto& object = objects[id];
        if (!object) {
            object = std::make_unique<Fake_object>(id, scripts);
        }
        return *object;
    }
    // Script calls since the last take.
    std::vector<Script_call> take_scripts() { return std::exchange(scripts, {}); }

    // Owns every object; erasing an entry is how a test makes a window disappear without the
    // system asking for it.
    std::map<std::uint32_t, std::unique_ptr<Fake_object>> objects;
    // Raw pointers owned by the system under test; the library only holds them.
    std::map<std::uint32_t, std::vector<Tarnis::IUILibEvent*>> listeners;
    std::vector<std::string> packages;
    std::vector<Created_object> created;
    std::vector<std::uint32_t> destroyed;
    std::vector<Script_call> scripts;
    // Counts Update calls, which the pump test uses to see whether the dispatch reached the
    // library.
    int updates = 0;
};

// A page call as the library hands it to its listeners.
class Page_call_event final : public Tarnis::IEvent {
public:
    // The strings are converted once in the constructor, so the pointers returned by GetString
    // stay valid for as long as the event lives.
    Page_call_event(const std::string& function,
                    const std::string& json,
                    std::uint32_t code = Tarnis::event_js_to_host)
        : code_(code), function_(utf16(function)), json_(utf16(json)) {}

    std::uint32_t GetCode(std::uint32_t, std::uintptr_t) override { return code_; }
    // The function-name key returns the function and the JSON-parameter key returns the JSON; any
    // other key returns null.
    const char16_t* GetString(std::uint32_t key) override {
        if (key == Tarnis::event_key_function_name) {
            return function_.c_str();
        }
        return key == Tarnis::event_key_json_param ? json_.c_str() : nullptr;
    }

private:
    std::uint32_t code_;
    std::u16string function_;
    std::u16string json_;
};

// One send_command call; the web-forward tests also reuse it to record what page plugins receive.
struct Sent_command {
    std::string cmd;
    std::string body;
    std::uint32_t param;
};

// Only send_command and add_listener record anything; every other query returns a fixed empty or
// false value.
class Fake_mediator final
    : public omra_zast::common::Component_impl<omra_zast::zast_mediator::IZast_mediator,
                                               Fake_mediator> {
public:
    void tick_slow(double) override {}
    // Listeners are held as shared_ptr, which keeps them alive here; the web-forward fixture
    // clears the list in SetUp for that reason.
    bool add_listener(std::shared_ptr<omra_zast::zast_mediator::IZAST_listener> listener) override {
        listeners.push_back(std::move(listener));
        return true;
    }
    std::uint32_t current_zone() const override { return 0; }
    omra_zast::zast_mediator::Key_info key_info() const override { return {}; }
    std::string game_path() const override { return {}; }
    bool need_update() const override { return false; }
    bool is_netbar() const override { return false; }
    bool get_netbar_info(std::string*, std::string*) const override { return false; }
    bool start_game() override { return false; }
    bool switch_zone(std::uint32_t) override { return false; }
    bool update_ok() const override { return false; }
    bool send_command(const std::string& cmd,
                      const std::string& body,
                      std::uint32_t param) override {
        sent.push_back({cmd, body, param});
        // accepts decides what send_command reports, which lets tests drive the refused-request
        // path.
        return accepts;
    }

    bool accepts = true;
    std::vector<Sent_command> sent;
    std::vector<std::shared_ptr<omra_zast::zast_mediator::IZAST_listener>> listeners;
};

struct Download_request {
    std::string url;
    std::string destination;
};

// Unlike the mediator, listeners are kept as weak_ptr, so this manager does not keep them alive.
class Fake_download_mgr final
    : public omra_zast::common::Component_impl<omra_zast::upd_loader::IDownload_mgr,
                                               Fake_download_mgr> {
public:
    void tick_slow(double) override {}
    void add_listener(
        std::shared_ptr<omra_zast::upd_loader::IDownload_mgr_event> listener) override {
        listeners.push_back(listener);
    }
    std::int32_t download(const std::string& url,
                          const std::string& destination,
                          std::uint32_t,
                          int) override {
        requests.push_back({url, destination});
        // Ids start at 41 and go up by one per request, so a test can tell returned ids from small
        // counters.
        return static_cast<std::int32_t>(requests.size()) + 40;
    }
    bool cancel(std::int32_t) override { return false; }
    bool pause(std::int32_t) override { return false; }
    bool resume(std::int32_t) override { return false; }
    bool reserved_1(std::int32_t) override { return false; }
    bool reserved_2(std::int32_t) override { return false; }

    // Calls on_finished with the given id and code on each listener that is still alive, passing
    // zeros for the remaining arguments; expired entries are skipped but stay in the list.
    void finish(std::int32_t id, std::int32_t code) {
        for (const auto& weak : listeners) {
            if (const auto listener = weak.lock()) {
                listener->on_finished(id, 0, code, 0, 0);
            }
        }
    }

    std::vector<Download_request> requests;
    std::vector<std::weak_ptr<omra_zast::upd_loader::IDownload_mgr_event>> listeners;
};

// The process's one component of that class, registered under its module name on first use.
template <typename Component>
Component& registered_component(const std::string& class_name, const std::string& module_name) {
    // A component already registered under the module name is reused; if its type differs, the
    // cast yields null and a new one is created.
    auto& registry = omra_zast::common::Component_registry::instance();
    if (auto found = std::dynamic_pointer_cast<Component>(registry.find_component(module_name))) {
        return *found;
    }
    // The class is registered, then created, then given the module name, so that the next
    // find_component call on that name returns the same instance; if the cast fails, the reference
    // dynamic_cast throws std::bad_cast.
    registry.register_component(class_name, &Component::create);
    const auto component = registry.create_component(class_name);
    component->set_module_name(module_name);
    return dynamic_cast<Component&>(*component);
}

// This is the single mediator the UI system finds in the registry under the mediator's module
// name.
inline Fake_mediator& fake_mediator() {
    return registered_component<Fake_mediator>("plim_test::Fake_mediator",
                                               omra_zast::common::module_names::zast_mediator);
}

// Same as fake_mediator, but under the download manager's module name.
inline Fake_download_mgr& fake_download_mgr() {
    return registered_component<Fake_download_mgr>("plim_test::Fake_download_mgr",
                                                   omra_zast::common::module_names::download_mgr);
}

}  // namespace plim_test
