#pragma once

// The host services the UI library finds through the host's shared-memory block.

#include <cstddef>
#include <cstdint>

#include "tarnis/tarnis_component.h"
#include "tarnis/ui_lib.h"

namespace Tarnis {

class ICommonFileSys;

class IAlloc {
public:
    virtual void* Alloc(std::size_t& size) = 0;
    virtual void Free(void* block, std::uintptr_t reserved) = 0;

protected:
    ~IAlloc() = default;
};

class ISystemApiManager {
public:
    virtual ~ISystemApiManager() = default;
    virtual bool ClipCursor(const TRect* rect) = 0;
    // Answers the previous cursor.
    virtual std::uintptr_t SetCursor(std::uintptr_t cursor, std::uintptr_t reserved) = 0;
};

class IAudioPlayer {
public:
    virtual std::int32_t Play(std::uintptr_t sound) = 0;
    virtual std::int32_t Stop(std::uintptr_t sound) = 0;
    virtual void SetVolume(std::uintptr_t volume) = 0;

protected:
    ~IAudioPlayer() = default;
};

class ISetting {
public:
    virtual void* GetReserved() = 0;
    virtual IUILuaScriptManager* GetScriptManager() = 0;
    virtual ICommonFileSys* GetFileSys() = 0;
    virtual IAlloc* GetAlloc() = 0;
    virtual ISystemApiManager* GetSystemApiManager() = 0;
    virtual IAudioPlayer* GetAudioPlayer() = 0;

protected:
    ~ISetting() = default;
};

// The host's block "<pid>PLIM_Share_Mem" holds one pointer: the host's ISetting.
inline constexpr char16_t share_mem_suffix[] = u"PLIM_Share_Mem";

}  // namespace Tarnis
