#pragma once

// What the host lends the UI library, found by the library through the host's shared-memory
// block: its script manager, file system, allocator, system calls and audio.

#include <filesystem>
#include <memory>

#include "host_services.h"
#include "plim_file_sys.h"
#include "tarnis/setting.h"

namespace Tarnis {

class CPLIMSetting final : public ISetting {
public:
    // `helper_dir` is the executable's folder, where the file system's resources are.
    explicit CPLIMSetting(const std::filesystem::path& helper_dir);

    void* GetReserved() override;
    IUILuaScriptManager* GetScriptManager() override;
    ICommonFileSys* GetFileSys() override;
    IAlloc* GetAlloc() override;
    ISystemApiManager* GetSystemApiManager() override;
    IAudioPlayer* GetAudioPlayer() override;

private:
    bool script_manager_requested_ = false;
    IUILuaScriptManager* script_manager_ = nullptr;
    std::unique_ptr<CDefaultAllocImpl> alloc_;
    std::unique_ptr<CDefaultSysAPIManager> system_api_;
    std::unique_ptr<CDefaultAudioPlayer> audio_player_;
    CPlimFileSys file_sys_;
};

}  // namespace Tarnis
