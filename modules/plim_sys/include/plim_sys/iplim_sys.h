#pragma once

// The process-wide UI system: the UI library's component, the root package, windows made
// from layouts, the bridge between pages and plugins and the windows waiting to be
// destroyed. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace Tarnis {
class IUILib;
}  // namespace Tarnis

namespace fib_ui {

// An in-process plugin that serves page requests whose destination is not the launcher.
// It answers later through IPlimSys::PluginAnswer with the same function name and user data.
class IPagePluginListener {
public:
    virtual void OnPageRequest(const std::string& function_name,
                               const std::string& request,
                               std::uint32_t user_data,
                               std::uint32_t source_object_id) = 0;

protected:
    ~IPagePluginListener() = default;
};

class IPlimSys {
public:
    virtual ~IPlimSys() = default;
    // Loads the root package and shows the root; false when there is no library or no root.
    virtual bool Init() = 0;
    // Lets the library serve its pending work for at most budget_ms.
    virtual void Update(std::uint32_t budget_ms) = 0;
    // Null when the library could not be created.
    virtual Tarnis::IUILib* GetUILib() = 0;
    // The new window's object id, 0 on failure. Each successful call takes a new creation
    // number.
    virtual std::uint32_t CreateWnd(Tarnis::IUILib* lib, const char16_t* layout_path) = 0;
    virtual void SetGamePath(const std::string& path) = 0;
    virtual std::string GetGamePath() = 0;
    // The listener must outlive its registration.
    virtual void AddPagePlugin(IPagePluginListener* listener) = 0;
    virtual void RemovePagePlugin(IPagePluginListener* listener) = 0;
    // A page plugin's answer (user_data from the request) or event (user_data 0).
    virtual void PluginAnswer(const std::string& command,
                              std::int32_t game_id,
                              const std::string& data,
                              std::uint32_t user_data) = 0;
    virtual void QueueDestroyWnd(std::uint32_t object_id) = 0;
    virtual void DestroyQueuedWnds() = 0;
};

// The UI system, created (with the library and its root) on the first call. Null only when
// it could not be allocated.
IPlimSys* get_plim_sys();
// The UI system when it exists already; never creates it.
IPlimSys* find_plim_sys();
// Periodic work of the UI system when it exists: expires unanswered page requests and
// destroys the windows queued since the last tick. now_ms is a monotonic time in ms.
void tick_plim_sys(double now_ms);
// When tick_plim_sys next has work, on the same clock; none when it has none.
std::optional<double> plim_sys_next_tick_due(double now_ms);

}  // namespace fib_ui
