/*
 * In-memory fakes of the UI library, its objects and the system that opens windows with it.
 * Fake_plim_sys::CreateWnd forwards to the given library's CreateObject, which makes a window and
 * a page object as its child, both with window_rect, and owns them in a map keyed by id. Objects
 * record every SetRect, and the library records every layout and listener pair. Windows passed to
 * QueueDestroyWnd are destroyed only when DestroyQueuedWnds runs, through `lib`, which must be set
 * first.
 */
#pragma once

// A UI system and library that keep their windows in memory and write down what the host
// asked of them, for the views' tests and fuzz targets.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plim_sys/iplim_sys.h"
#include "tarnis/ui_lib.h"

namespace velk_plugin_test {

// Replacing the rect also appends it to rects_set, so a test sees every resize in order.
class Fake_ui_object final : public Tarnis::IUIObject {
public:
    Fake_ui_object(std::uint32_t id, Tarnis::TRect rect) : id_(id), rect_(rect) {}

    std::uint32_t GetId() override { return id_; }
    // `rect` must not be null; the second argument is ignored.
    bool GetRect(Tarnis::TRect* rect, std::uintptr_t) override {
        *rect = rect_;
        return true;
    }
    bool SetRect(const Tarnis::TRect& rect) override {
        rect_ = rect;
        rects_set.push_back(rect);
        return true;
    }
    // Only stored; nothing in the fake reads it.
    void SetVisible(bool visible) override { this->visible = visible; }
    // Null unless the library set it; only windows made by CreateObject get their page here.
    Tarnis::IUIObject* GetChild() override { return child; }
    std::uintptr_t GetHwnd() override { return 0; }
    bool ExecuteJS(const char16_t*, const char16_t*) override { return true; }

    const Tarnis::TRect& rect() const { return rect_; }

    bool visible = true;
    Tarnis::IUIObject* child = nullptr;
    std::vector<Tarnis::TRect> rects_set;

private:
    std::uint32_t id_;
    Tarnis::TRect rect_;
};

// Every layout makes a 360x240 window at the origin whose page is its child.
class Fake_ui_lib final : public Tarnis::IUILib {
public:
    // The rect of both the window and its page.
    static constexpr Tarnis::TRect window_rect{0, 0, 360, 240};

    std::int32_t Initialize(std::uintptr_t) override { return 0; }
    void Release(std::uintptr_t) override {}
    bool LoadPackage(const char16_t*, std::uintptr_t) override { return true; }
    // Ids come in pairs from next_id_: the first call makes window 2 and page 3, the next window 4
    // and page 5, so a window id is never 0, the value CreateWnd answers on failure.
    std::uint32_t CreateObject(std::uint32_t,
                               const char16_t* layout,
                               std::uint32_t,
                               std::uint32_t) override {
        // Builds the text from a zero-terminated pointer, so `layout` must not be null; CreateWnd
        // checks it before calling.
        layouts.emplace_back(layout);
        const std::uint32_t window_id = next_id_++;
        const std::uint32_t page_id = next_id_++;
        // The reference stays valid while the page is inserted, since std::map insertion moves no
        // element.
        auto& window = objects_[window_id];
        window = std::make_unique<Fake_ui_object>(window_id, window_rect);
        objects_[page_id] = std::make_unique<Fake_ui_object>(page_id, window_rect);
        window->child = objects_[page_id].get();
        return window_id;
    }
    // Destroying a window leaves its page in the map; an unknown id changes nothing.
    void DestroyObject(std::uint32_t id) override { objects_.erase(id); }
    Tarnis::IUIObject* GetObject(std::uint32_t id) override { return object(id); }
    Tarnis::IUIObject* GetRoot() override { return nullptr; }
    // The set ignores a pair that is already registered.
    bool AddEventListener(std::uint32_t id, Tarnis::IUILibEvent* listener) override {
        listeners.insert({id, listener});
        return true;
    }
    bool RemoveEventListener(std::uint32_t id, Tarnis::IUILibEvent* listener) override {
        // True only when this exact id and listener pair was registered.
        return listeners.erase({id, listener}) == 1;
    }
    void Update(std::uint32_t) override {}
    // No descriptors to wait on, and -1 as the timeout.
    std::uint32_t GetWaitDescriptors(pollfd*, std::uint32_t, std::int32_t* timeout_ms) override {
        *timeout_ms = -1;
        return 0;
    }

    // Null for an id never made or already destroyed.
    Fake_ui_object* object(std::uint32_t id) {
        const auto found = objects_.find(id);
        return found == objects_.end() ? nullptr : found->second.get();
    }

    std::vector<std::u16string> layouts;
    std::set<std::pair<std::uint32_t, Tarnis::IUILibEvent*>> listeners;

private:
    std::uint32_t next_id_ = 2;
    std::map<std::uint32_t, std::unique_ptr<Fake_ui_object>> objects_;
};

class Fake_plim_sys final : public fib_ui::IPlimSys {
public:
    bool Init() override { return true; }
    void Update(std::uint32_t) override {}
    Tarnis::IUILib* GetUILib() override { return lib; }
    std::uint32_t CreateWnd(Tarnis::IUILib* with, const char16_t* layout) override {
        // Answers 0 when either argument is null or windows_open is false; otherwise it asks
        // `with`, not necessarily `lib`.
        return with != nullptr && layout != nullptr && windows_open
                   ? with->CreateObject(1, layout, 0, 1)
                   : 0;
    }
    void SetGamePath(const std::string& path) override { game_path = path; }
    std::string GetGamePath() override { return game_path; }
    void AddPagePlugin(fib_ui::IPagePluginListener*) override {}
    void RemovePagePlugin(fib_ui::IPagePluginListener*) override {}
    void PluginAnswer(const std::string&,
                      std::int32_t,
                      const std::string&,
                      std::uint32_t) override {}
    void QueueDestroyWnd(std::uint32_t id) override { queued.push_back(id); }
    // Ids are destroyed in the order queued; a repeated id erases nothing the second time.
    void DestroyQueuedWnds() override {
        for (const std::uint32_t id : queued)
            lib->DestroyObject(id);
        queued.clear();
    }

    // Null until a test sets it; GetUILib answers it as it stands.
    Fake_ui_lib* lib = nullptr;
    // False: the library makes no window.
    bool windows_open = true;
    std::string game_path;
    std::vector<std::uint32_t> queued;
};

}  // namespace velk_plugin_test
