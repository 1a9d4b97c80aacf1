#pragma once

// What the host calls of the UI library's objects and what it implements to hear of them.

#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "tarnis/tarnis_component.h"

namespace Tarnis {

struct TRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Calls a page makes to its host arrive as events with one of these codes; the function
// name and the JSON parameter are read with the two keys.
inline constexpr std::uint32_t event_js_to_host = 0x01300116;
inline constexpr std::uint32_t event_js_to_host_alt = 0x01300109;
inline constexpr std::uint32_t event_key_function_name = 0x01300110;
inline constexpr std::uint32_t event_key_json_param = 0x01300111;

// The root object's id: listeners on it hear the events of every object.
inline constexpr std::uint32_t root_object_id = 1;

class IEvent {
public:
    virtual std::uint32_t GetCode(std::uint32_t size, std::uintptr_t reserved) = 0;
    // A NUL-terminated UTF-16 text owned by the event, or null when the key is absent.
    virtual const char16_t* GetString(std::uint32_t key) = 0;

protected:
    ~IEvent() = default;
};

class IUILibEvent {
public:
    virtual std::int32_t GetState() = 0;  // answers 0
    virtual void OnEvent(std::uint32_t object_id, IEvent* event) = 0;
    virtual void OnPluginCmdArrive(const char* command,
                                   std::int32_t game_id,
                                   const char* data,
                                   std::size_t size,
                                   std::uint32_t user_data) = 0;
    virtual void OnReserved(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) = 0;

protected:
    ~IUILibEvent() = default;
};

class IUIObject {
public:
    virtual std::uint32_t GetId() = 0;
    virtual bool GetRect(TRect* rect, std::uintptr_t reserved) = 0;
    virtual bool SetRect(const TRect& rect) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual IUIObject* GetChild() = 0;
    // The native window: an X11 window id; 0 when the object has none (headless).
    virtual std::uintptr_t GetHwnd() = 0;
    // Calls the page function with the parameter text as its one (string) argument.
    virtual bool ExecuteJS(const char16_t* function_name, const char16_t* parameter) = 0;

protected:
    ~IUIObject() = default;
};

class IUILib : public ITarnisComponent {
public:
    virtual bool LoadPackage(const char16_t* path, std::uintptr_t reserved) = 0;
    // The new object's id; 0 on failure.
    virtual std::uint32_t CreateObject(std::uint32_t parent_id,
                                       const char16_t* layout_path,
                                       std::uint32_t creation_number,
                                       std::uint32_t flags) = 0;
    virtual void DestroyObject(std::uint32_t object_id) = 0;
    virtual IUIObject* GetObject(std::uint32_t object_id) = 0;
    virtual IUIObject* GetRoot() = 0;
    virtual bool AddEventListener(std::uint32_t object_id, IUILibEvent* listener) = 0;
    virtual bool RemoveEventListener(std::uint32_t object_id, IUILibEvent* listener) = 0;
    // Serves the library's pending window-system work for at most budget_ms and returns;
    // the host's message pump calls it, so the library runs no loop of its own.
    virtual void Update(std::uint32_t budget_ms) = 0;
    // What the library's pending work waits on, so that the host's one wait covers it too:
    // writes at most `capacity` descriptors (poll layout) and returns how many there are
    // (more than `capacity`: ask again with room for all); `timeout_ms` gets when the
    // library's own timers fall due (-1: none; 0: work is ready now).
    virtual std::uint32_t GetWaitDescriptors(pollfd* fds,
                                             std::uint32_t capacity,
                                             std::int32_t* timeout_ms) = 0;

protected:
    ~IUILib() = default;
};

}  // namespace Tarnis
