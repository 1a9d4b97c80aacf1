#include "plim_setting.h"

#include "tarnis_ptr.h"

namespace Tarnis {

namespace {

template <typename Service>
Service* created_on_first_request(std::unique_ptr<Service>& service) {
    if (!service) {
        service = std::make_unique<Service>();
    }
    return service.get();
}

}  // namespace

CPLIMSetting::CPLIMSetting(const std::filesystem::path& helper_dir) : file_sys_(helper_dir) {}

void* CPLIMSetting::GetReserved() {
    return nullptr;
}

// The component is handed back to the factory at once: the factory keeps the script manager
// alive for the process, and the host only keeps its interface.
IUILuaScriptManager* CPLIMSetting::GetScriptManager() {
    if (!script_manager_requested_) {
        script_manager_requested_ = true;
        TTarnisPtr<IUILuaScriptManager> manager;
        script_manager_ = manager.get();
    }
    return script_manager_;
}

ICommonFileSys* CPLIMSetting::GetFileSys() {
    return &file_sys_;
}

IAlloc* CPLIMSetting::GetAlloc() {
    return created_on_first_request(alloc_);
}

ISystemApiManager* CPLIMSetting::GetSystemApiManager() {
    return created_on_first_request(system_api_);
}

IAudioPlayer* CPLIMSetting::GetAudioPlayer() {
    return created_on_first_request(audio_player_);
}

}  // namespace Tarnis
