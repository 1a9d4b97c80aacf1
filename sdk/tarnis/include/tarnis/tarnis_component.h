#pragma once

// The UI library's component model: a factory library hands out components by id; the
// caller initialises each with 0, and releases it by offering it to the factory first.

#include <cstdint>

namespace Tarnis {

using TarnisComponentId = std::uint32_t;

inline constexpr TarnisComponentId component_factory_id = 361;
inline constexpr TarnisComponentId ui_lib_id = 186;
inline constexpr TarnisComponentId lua_script_manager_id = 785;

class ITarnisComponent {
public:
    // 0 on success.
    virtual std::int32_t Initialize(std::uintptr_t reserved) = 0;
    virtual void Release(std::uintptr_t reserved) = 0;

protected:
    ~ITarnisComponent() = default;
};

class ITarnisComponentFactory : public ITarnisComponent {
public:
    // A component of that id, not yet initialised; null when the id is unknown.
    virtual ITarnisComponent* CreateComponent(TarnisComponentId id, std::uintptr_t reserved) = 0;
    // 0 when the caller must now release the component itself.
    virtual std::int32_t ReleaseComponent(ITarnisComponent* component) = 0;

protected:
    ~ITarnisComponentFactory() = default;
};

// The script manager is a component whose second interface (one pointer past the
// component's address) is what hosts keep.
class IUILuaScriptManager {
public:
    virtual std::int32_t GetScriptVersion() = 0;

protected:
    ~IUILuaScriptManager() = default;
};

// "CreateComponent", the factory library's only entry: (361, 0) gives the factory.
using CreateComponentFunction = ITarnisComponent* (*)(TarnisComponentId id,
                                                      std::uintptr_t reserved);
inline constexpr char create_component_symbol[] = "CreateComponent";

}  // namespace Tarnis
