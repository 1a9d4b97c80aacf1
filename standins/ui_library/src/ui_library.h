#pragma once

// The UI library component (id 186): objects made from package layouts, shown with GTK and
// WebKit, or kept in memory only when the process has no display (headless).

#include <cstdint>
#include <memory>
#include <string>

#include "headless_page.h"
#include "host_files.h"
#include "object_tree.h"
#include "package_store.h"
#include "remote_packages.h"
#include "tarnis/ui_lib.h"
#include "tarnis_headless.h"

namespace tarnis_fact {

class Ui_library final : public Tarnis::IUILib {
public:
    // Starts GTK on the calling thread when there is a display.
    Ui_library();
    ~Ui_library();
    Ui_library(const Ui_library&) = delete;
    Ui_library& operator=(const Ui_library&) = delete;

    std::int32_t Initialize(std::uintptr_t) override { return 0; }
    void Release(std::uintptr_t) override { delete this; }

    // A local package is read at once; a remote one (http or https) is downloaded by the host
    // and read when it arrives, so true then means the download is under way.
    bool LoadPackage(const char16_t* path, std::uintptr_t reserved) override;
    // The creation number and flags are not needed by this library.
    std::uint32_t CreateObject(std::uint32_t parent_id,
                               const char16_t* layout_path,
                               std::uint32_t creation_number,
                               std::uint32_t flags) override;
    void DestroyObject(std::uint32_t object_id) override;
    Tarnis::IUIObject* GetObject(std::uint32_t object_id) override;
    Tarnis::IUIObject* GetRoot() override;
    bool AddEventListener(std::uint32_t object_id, Tarnis::IUILibEvent* listener) override;
    bool RemoveEventListener(std::uint32_t object_id, Tarnis::IUILibEvent* listener) override;
    void Update(std::uint32_t budget_ms) override;
    std::uint32_t GetWaitDescriptors(pollfd* fds,
                                     std::uint32_t capacity,
                                     std::int32_t* timeout_ms) override;

    // The library the test hooks reach: the one made last, while it lives.
    static Ui_library* current();
    // A page's call to its host, as an event from that object.
    bool page_call(std::uint32_t object_id, const std::string& function, const std::string& json);
    std::uint32_t take_script_calls(TarnisHeadlessScriptCallFn callback, void* context);

private:
    bool load_local(const std::string& path);
    void adopt(const Package& package);
    std::uint32_t create_web_window(std::uint32_t parent_id,
                                    const char16_t* layout_path,
                                    std::string& error);

    const bool gtk_;
    const Host_services host_;
    Object_tree tree_;
    Package_store packages_;
    Remote_packages remote_;
    Script_calls script_calls_;
};

}  // namespace tarnis_fact
