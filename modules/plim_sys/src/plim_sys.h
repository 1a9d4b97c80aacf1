#pragma once

// The process's UI system: the UI library's component, its root package and windows, and the
// bridge to the pages.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "plim_sys/iplim_sys.h"
#include "tarnis/ui_lib.h"
#include "tarnis_ptr.h"
#include "web_forward.h"

namespace fib_ui {

class CPlimSys final : public IPlimSys {
public:
    // Creates the library component through the process's factory.
    CPlimSys();
    // Runs on a library that the caller holds and keeps alive longer than this object.
    explicit CPlimSys(Tarnis::IUILib* lib);
    ~CPlimSys() override;
    CPlimSys(const CPlimSys&) = delete;
    CPlimSys& operator=(const CPlimSys&) = delete;

    bool Init() override;
    void Update(std::uint32_t budget_ms) override;
    Tarnis::IUILib* GetUILib() override;
    std::uint32_t CreateWnd(Tarnis::IUILib* lib, const char16_t* layout_path) override;
    void SetGamePath(const std::string& path) override;
    std::string GetGamePath() override;
    void AddPagePlugin(IPagePluginListener* listener) override;
    void RemovePagePlugin(IPagePluginListener* listener) override;
    void PluginAnswer(const std::string& command,
                      std::int32_t game_id,
                      const std::string& data,
                      std::uint32_t user_data) override;
    void QueueDestroyWnd(std::uint32_t object_id) override;
    void DestroyQueuedWnds() override;

    // Expires unanswered page requests.
    void tick(double now_ms);
    // Now while windows wait to be destroyed, else when the next page request expires.
    std::optional<double> next_tick_due(double now_ms) const;

private:
    // The library's descriptors and timers wake the main thread's wait like its messages,
    // and a pump pass serves the library after them.
    class Library_wait_source final : public platform::Wait_source {
    public:
        explicit Library_wait_source(CPlimSys& owner) : owner_(owner) {}
        std::optional<std::uint32_t> prepare(std::vector<pollfd>& fds) override;
        void dispatch(std::span<const pollfd> polled, std::uint32_t budget_ms) override;

    private:
        CPlimSys& owner_;
    };

    void serve_from_pump();

    std::unique_ptr<Tarnis::TTarnisPtr<Tarnis::IUILib>> ui_lib_ptr_;
    Tarnis::IUILib* uilib_;
    std::string game_path_;
    std::uint32_t last_creation_number_ = 0;
    std::vector<std::uint32_t> destroy_list_;
    std::unique_ptr<plim_ui::Web_forward> web_forward_;
    Library_wait_source wait_source_{*this};
    int wait_source_id_ = -1;
};

}  // namespace fib_ui
