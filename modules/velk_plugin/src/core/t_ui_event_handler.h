#pragma once

// Listens to one window of the UI library and holds its control. A class that shows a window
// derives from it; the window's page talks to the helper through the communication centre, so
// the library's events need no answer here.

#include <cstddef>
#include <cstdint>

#include "tarnis/ui_lib.h"

namespace Tarnis {

class TUIEventHandler : public IUILibEvent {
public:
    TUIEventHandler(const TUIEventHandler&) = delete;
    TUIEventHandler& operator=(const TUIEventHandler&) = delete;

    std::int32_t GetState() override { return 0; }
    void OnEvent(std::uint32_t /*object_id*/, IEvent* /*event*/) override {}
    void OnPluginCmdArrive(const char* /*command*/,
                           std::int32_t /*game_id*/,
                           const char* /*data*/,
                           std::size_t /*size*/,
                           std::uint32_t /*user_data*/) override {}
    void OnReserved(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) override {}

protected:
    TUIEventHandler() = default;
    // The library must not call a listener that is gone.
    ~TUIEventHandler() { detach(); }

    // Holds the control and listens to its events through `lib`.
    void attach(IUILib* lib, IUIObject* control) {
        detach();
        lib_ = lib;
        m_pUIControl = control;
        lib_->AddEventListener(m_pUIControl->GetId(), this);
    }
    // Stops listening and forgets the control.
    void detach() {
        if (lib_ != nullptr && m_pUIControl != nullptr)
            lib_->RemoveEventListener(m_pUIControl->GetId(), this);
        lib_ = nullptr;
        m_pUIControl = nullptr;
    }

    // Null until a window is attached and after it is let go.
    IUIObject* m_pUIControl = nullptr;

private:
    IUILib* lib_ = nullptr;
};

}  // namespace Tarnis
