#pragma once

// The services the host lends the UI library besides its file system: memory, the cursor and
// sound.

#include <cstddef>
#include <cstdint>

#include "tarnis/setting.h"

namespace Tarnis {

class CDefaultAllocImpl final : public IAlloc {
public:
    void* Alloc(std::size_t& size) override;
    void Free(void* block, std::uintptr_t reserved) override;
};

class CDefaultSysAPIManager final : public ISystemApiManager {
public:
    // Confining the pointer is a window-system grab that the platform layer does not offer;
    // the library is told that it did not happen.
    bool ClipCursor(const TRect* rect) override;
    // The library draws its own cursors on its windows; there is no previous one to answer.
    std::uintptr_t SetCursor(std::uintptr_t cursor, std::uintptr_t reserved) override;
};

// The helper plays no sound.
class CDefaultAudioPlayer final : public IAudioPlayer {
public:
    std::int32_t Play(std::uintptr_t sound) override;
    std::int32_t Stop(std::uintptr_t sound) override;
    void SetVolume(std::uintptr_t volume) override;
};

}  // namespace Tarnis
