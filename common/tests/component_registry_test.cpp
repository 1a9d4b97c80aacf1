/*
 * Tests Component_registry, which keeps factories by class name, creates components from them and
 * finds them by module name. It also sends the lifecycle calls init, start, tick, app exit and
 * uninit to every component in creation order. Test_component writes each call into a journal
 * shared through a shared_ptr, so one list shows the order across all components. Further tests
 * cover the slow-tick rhythm of Component_impl::tick, and the static Component_registrar that
 * registers with the process-wide registry.
 */
#include "app/component_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace omra_zast::common {
namespace {

using Journal = std::vector<std::string>;

class ITest_component : public IComponent {
public:
    virtual void set_ready(bool ready) = 0;
};

// Test_component does not implement this interface, so find_component_as for it must yield null.
class IOther_component : public IComponent {};

// Writes "<module name>.<operation>" for every call the registry makes.
class Test_component : public Component_impl<ITest_component, Test_component> {
public:
    // A private journal, for components made outside the fixture, such as through `create` or in
    // the tick test.
    Test_component() : journal_(std::make_shared<Journal>()) {}
    Test_component(std::shared_ptr<Journal> journal, bool init_result)
        : journal_(std::move(journal)), init_result_(init_result) {}

    void set_ready(bool ready) override { ready_ = ready; }
    // The tick test toggles this to check that Component_impl::tick skips both callbacks while the
    // component is not ready.
    bool is_ready() override { return ready_; }
    void tick_fast(double) override { note("fast"); }
    void tick_slow(double) override { note("slow"); }
    bool init() override {
        note("init");
        return init_result_;
    }
    void start() override { note("start"); }
    void uninit() override { note("uninit"); }
    void on_app_exit() override { note("exit"); }

    const Journal& journal() const { return *journal_; }

private:
    void note(const std::string& operation) {
        // Entries look like "a.init", so a single journal shows which component got which call;
        // the module name is set after creation.
        journal_->push_back(module_name() + "." + operation);
    }

    std::shared_ptr<Journal> journal_;
    bool init_result_ = true;
    bool ready_ = true;
};

// A namespace-scope object, so the factory is already in Component_registry::instance() before any
// test runs.
const Component_registrar registrar{"registry_test::Test_component", &Test_component::create};

class Registry_test : public ::testing::Test {
protected:
    // Registers class_name and creates one component with that module name.
    std::shared_ptr<IComponent> add(const std::string& class_name,
                                    const std::string& module_name,
                                    bool init_result = true) {
        // The lambda captures `this` so that every component made by this factory shares the
        // fixture's journal.
        registry.register_component(class_name, [this, init_result] {
            return std::make_shared<Test_component>(journal, init_result);
        });
        auto component = registry.create_component(class_name);
        // The returned component is assumed non-null, since this factory always makes one.
        component->set_module_name(module_name);
        return component;
    }

    Component_registry registry;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

TEST_F(Registry_test, SecondRegistrationUnderANameKeepsTheFirstFactory) {
    auto first = std::make_shared<Test_component>();
    auto second = std::make_shared<Test_component>();
    EXPECT_TRUE(registry.register_component("Login_mgr", [first] { return first; }));
    // The later factory is refused and the first kept; a null factory is refused too, so
    // "Download_mgr" then creates nothing.
    EXPECT_FALSE(registry.register_component("Login_mgr", [second] { return second; }));
    EXPECT_FALSE(registry.register_component("Download_mgr", nullptr));

    EXPECT_EQ(registry.create_component("Login_mgr"), first);
    EXPECT_EQ(registry.create_component("Download_mgr"), nullptr);
}

TEST_F(Registry_test, UnknownClassNameCreatesNothing) {
    add("Login_mgr", "login_mgr");
    // create_component looks up class names, not module names. The failed call adds no component,
    // as the single "start" entry shows.
    EXPECT_EQ(registry.create_component("login_mgr"), nullptr);

    registry.start_all();
    EXPECT_EQ(*journal, (Journal{"login_mgr.start"}));
}

TEST_F(Registry_test, CreatingAClassTwiceMakesTwoComponents) {
    auto first = add("Login_mgr", "login_mgr");
    auto second = registry.create_component("Login_mgr");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
}

TEST_F(Registry_test, FindComponentMatchesTheModuleNameExactly) {
    auto login = add("Login_mgr", "login_mgr");
    add("Login_mgr_copy", "login_mgr");

    // Two components share a module name; the one created first is found.
    EXPECT_EQ(registry.find_component("login_mgr"), login) << "first in creation order";
    for (const char* other : {"Login_mgr", "LOGIN_MGR", "login_mgr ", "login", ""})
        EXPECT_EQ(registry.find_component(other), nullptr) << '"' << other << '"';
}

TEST_F(Registry_test, FindComponentAsChecksTheInterface) {
    add("Login_mgr", "login_mgr");

    EXPECT_NE(find_component_as<ITest_component>("login_mgr", registry), nullptr);
    EXPECT_EQ(find_component_as<IOther_component>("login_mgr", registry), nullptr);
    EXPECT_EQ(find_component_as<ITest_component>("zast_mediator", registry), nullptr);
}

TEST_F(Registry_test, FailedInitStillGetsEveryLaterBroadcast) {
    add("A", "a");
    add("B", "b", false);
    add("C", "c");

    // init_all reports the failure of "b" but still calls init on "c". Every later broadcast
    // reaches all three, and tick_all runs one component's fast and slow ticks before the next
    // component's.
    EXPECT_FALSE(registry.init_all());
    registry.start_all();
    registry.tick_all(0.0);
    registry.app_exit_all();
    registry.uninit_all();

    EXPECT_EQ(*journal,
              (Journal{"a.init", "b.init", "c.init", "a.start", "b.start", "c.start", "a.fast",
                       "a.slow", "b.fast", "b.slow", "c.fast", "c.slow", "a.exit", "b.exit",
                       "c.exit", "a.uninit", "b.uninit", "c.uninit"}));
}

TEST_F(Registry_test, InitAllSucceedsWhenEveryComponentDoes) {
    add("A", "a");
    add("B", "b");
    EXPECT_TRUE(registry.init_all());
}

TEST_F(Registry_test, FactoryThatMakesNothingLeavesAGapTheBroadcastsSkip) {
    registry.register_component("Broken", [] { return std::shared_ptr<IComponent>(); });
    EXPECT_EQ(registry.create_component("Broken"), nullptr);
    add("A", "a");

    EXPECT_TRUE(registry.init_all());
    registry.start_all();
    registry.tick_all(0.0);
    registry.app_exit_all();
    registry.uninit_all();
    EXPECT_EQ(registry.find_component(""), nullptr);
    // The null component is skipped by every broadcast and never matches a name. Six entries are
    // the init, start, fast, slow, exit and uninit of "a" alone.
    EXPECT_EQ(journal->size(), 6u);
}

TEST(Component_impl_test, SlowTickRhythmPausesWhileNotReady) {
    struct Frame {
        bool ready;
        bool slow_runs;
        bool next_is_slow;
    };
    // Not ready on the second frame: the flag keeps its value, so the third frame is fast only.
    const Frame frames[] = {
        {true, true, false}, {false, false, false}, {true, false, true},
        {true, true, false}, {true, false, true},
    };

    Test_component component;
    component.set_module_name("c");
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        const Frame& frame = frames[i];
        component.set_ready(frame.ready);
        const auto calls_before = component.journal().size();
        // Each frame ticks at 50 ms steps from 0. At time 0, fast and slow run and the flag
        // returns false. At 50, not ready, nothing runs and the flag stays false. At 100, fast
        // only, then true. At 150, fast and slow, then false.
        EXPECT_EQ(component.tick(50.0 * i), frame.next_is_slow);

        Journal expected;
        if (frame.ready)
            expected.push_back("c.fast");
        if (frame.slow_runs)
            expected.push_back("c.slow");
        EXPECT_EQ(Journal(component.journal().begin() + calls_before, component.journal().end()),
                  expected);
    }
}

TEST(Component_registrar_test, RegistersWithTheProcessRegistry) {
    auto& registry = Component_registry::instance();
    // The static registrar already holds this name, so registering again fails, yet creating still
    // yields a Test_component.
    EXPECT_FALSE(
        registry.register_component("registry_test::Test_component", &Test_component::create));
    auto component = registry.create_component("registry_test::Test_component");
    EXPECT_NE(std::dynamic_pointer_cast<Test_component>(component), nullptr);
}

}  // namespace
}  // namespace omra_zast::common
