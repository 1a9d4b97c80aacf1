#pragma once

// Every module of the helper is a component: created by class name through the
// Component_registry, driven by it on every frame, found by others through its module name.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace omra_zast::common {

class IComponent {
public:
    virtual ~IComponent() = default;

    virtual const std::string& module_name() const = 0;
    virtual void set_module_name(const std::string& name) = 0;
    virtual void* context() const = 0;
    virtual bool is_ready() = 0;
    virtual void tick_slow(double ms_since_start) = 0;
    virtual void tick_fast(double /*ms_since_start*/) {}
    // One frame: returns whether the next frame is a slow one.
    virtual bool tick(double ms_since_start) = 0;
    // When the component next needs a frame, in tick's milliseconds: a time at or before
    // ms_since_start asks for the next frame; no value means none until an event (a posted
    // function, a message, a wait source of its own) gives it work. The default, for a
    // component that cannot tell, asks for every frame.
    virtual std::optional<double> next_tick_due(double ms_since_start) { return ms_since_start; }
    virtual bool init() = 0;
    virtual void start() = 0;
    virtual void uninit() = 0;
    virtual void on_app_exit() = 0;
};

// The common part of every component. A module writes
//   class Login_mgr : public Component_impl<ILogin_mgr, Login_mgr>
// and implements tick_slow plus whatever of the rest it needs.
template <typename Interface, typename Concrete>
class Component_impl : public Interface {
    static_assert(std::is_base_of_v<IComponent, Interface>,
                  "a component's interface derives from IComponent");

public:
    // The factory a component's source file hands to the registry.
    static std::shared_ptr<IComponent> create() { return std::make_shared<Concrete>(); }

    const std::string& module_name() const override { return module_name_; }
    void set_module_name(const std::string& name) override { module_name_ = name; }
    void* context() const override { return context_; }
    bool is_ready() override { return true; }
    bool init() override { return true; }
    void start() override {}
    void uninit() override {}
    void on_app_exit() override {}

    // A component that is not ready misses whole frames, so the fast/slow rhythm resumes
    // where it stopped once the component is ready again.
    bool tick(double ms_since_start) override {
        if (!this->is_ready())
            return false;
        this->tick_fast(ms_since_start);
        if (slow_tick_due_)
            this->tick_slow(ms_since_start);
        slow_tick_due_ = !slow_tick_due_;
        return slow_tick_due_;
    }

    virtual void set_context(void* context) { context_ = context; }

private:
    void* context_ = nullptr;
    std::string module_name_;
    bool slow_tick_due_ = true;
};

}  // namespace omra_zast::common
