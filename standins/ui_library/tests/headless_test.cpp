// The library without a display, driven as the helper drives it: through its factory, with
// packages read through the host's file system, and pages played by the test hooks.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "ui_test_host.h"

namespace {

using platform::testing::Scoped_env;
using platform::testing::Stderr_capture;
using ui_test::Loaded_library;
using ui_test::Recording_listener;

// Carries only a "root" object; loading it is what makes the root exist, since GetRoot answers
// null before any package is loaded.
constexpr char root_package[] = R"({"root": {}})";
// One layout holding one web window at x 10, y 20, sized 360 by 240; the rectangle test below
// expects these numbers back as edges.
constexpr char window_package[] = R"({"layouts": {"TarnisUILayout/UIObject": {
    "web_window": {"type": "web_window", "url": "pages/eog_stat/index.html",
                   "x": 10, "y": 20, "width": 360, "height": 240}}}})";
// Splits at the ".plim/" segment into the package file, the layout name, and, after "?", the
// object name, as the package format test shows.
constexpr char16_t window_layout[] = u"eog_stat_window.plim/TarnisUILayout/UIObject?web_window";

// Records a failure when GetRect answers false, but still returns the rectangle in whatever state
// it was left.
Tarnis::TRect rect_of(Tarnis::IUIObject* object) {
    Tarnis::TRect rect;
    EXPECT_TRUE(object->GetRect(&rect, 0));
    return rect;
}

// Compares all four edges so EXPECT_TRUE can check whole rectangles.
bool operator==(const Tarnis::TRect& a, const Tarnis::TRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each test gets headless mode, a published host holding the two packages, and one library made
// through the factory.
class Headless_test : public testing::Test {
protected:
    void SetUp() override {
        // The host is published before create_ui_lib because the library reads the host's block
        // only once, when it starts; publishing it later makes every LoadPackage fail.
        host_.emplace();
        host_->file_sys.files[u"root.plim"] = root_package;
        host_->file_sys.files[u"eog_stat_window.plim"] = window_package;
        // ASSERT in SetUp ends the test before create_ui_lib runs when the loaded library lacks
        // its factory or its test hooks.
        ASSERT_NE(library_.factory, nullptr);
        ASSERT_NE(library_.page_call, nullptr);
        ASSERT_NE(library_.take_script_calls, nullptr);
        lib_ = library_.create_ui_lib();
        ASSERT_NE(lib_, nullptr);
    }

    // The helper's start: the root package, then a window below the root.
    std::uint32_t open_window() {
        EXPECT_TRUE(lib_->LoadPackage(u"root.plim", 0));
        return lib_->CreateObject(Tarnis::root_object_id, window_layout, 1, 1);
    }

    // Members are built in declaration order and torn down in reverse, so TARNIS_HEADLESS is set
    // before the host and the library exist, and lib_ is released first, before the library that
    // loaded it and the host it reads.
    Scoped_env headless_{"TARNIS_HEADLESS", "1"};
    std::optional<ui_test::Published_host> host_;
    Loaded_library library_;
    Loaded_library::Ui_lib lib_{nullptr, {nullptr}};
};

// Unknown component ids yield null, and each component is given back in two steps:
// ReleaseComponent through the factory, then its own Release.
TEST_F(Headless_test, FactoryMakesTheLibraryAndTheScriptManagerAndLeavesReleasesToTheCaller) {
    EXPECT_EQ(library_.create_component(Tarnis::ui_lib_id, 0), nullptr);
    EXPECT_EQ(library_.factory->Initialize(0), 0);
    EXPECT_EQ(library_.factory->CreateComponent(999, 0), nullptr);

    Tarnis::ITarnisComponent* manager =
        library_.factory->CreateComponent(Tarnis::lua_script_manager_id, 0);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Initialize(0), 0);
    // Hosts keep the second interface, one pointer past the component, beyond its release.
    auto* script_manager = reinterpret_cast<Tarnis::IUILuaScriptManager*>(
        reinterpret_cast<char*>(manager) + sizeof(void*));
    EXPECT_EQ(library_.factory->ReleaseComponent(manager), 0);
    manager->Release(0);
    EXPECT_EQ(script_manager->GetScriptVersion(), 0);

    // A second library can be made while lib_ is alive, and it is released the same two-step way.
    Tarnis::ITarnisComponent* second_lib = library_.factory->CreateComponent(Tarnis::ui_lib_id, 0);
    ASSERT_NE(second_lib, nullptr);
    EXPECT_EQ(library_.factory->ReleaseComponent(second_lib), 0);
    second_lib->Release(0);
}

TEST_F(Headless_test, RootPackageMakesTheRootAndWindowsGetFreshIdsWithTheirViews) {
    EXPECT_EQ(lib_->GetRoot(), nullptr);
    const std::uint32_t first = open_window();
    Tarnis::IUIObject* root = lib_->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetId(), Tarnis::root_object_id);
    EXPECT_EQ(lib_->GetObject(Tarnis::root_object_id), root);

    ASSERT_NE(first, 0u);
    Tarnis::IUIObject* window = lib_->GetObject(first);
    ASSERT_NE(window, nullptr);
    Tarnis::IUIObject* view = window->GetChild();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->GetId(), first);
    EXPECT_EQ(lib_->GetObject(view->GetId()), view);
    EXPECT_EQ(view->GetChild(), nullptr);
    // Headless windows have no native handle; with a display the handle is non-zero.
    EXPECT_EQ(window->GetHwnd(), 0u);
    // The edges are x 10 and y 20, right 10 + 360 = 370, bottom 20 + 240 = 260.
    EXPECT_TRUE(rect_of(window) == (Tarnis::TRect{10, 20, 370, 260}));
    // The view fills the window, measured from the window's own corner.
    EXPECT_TRUE(rect_of(view) == (Tarnis::TRect{0, 0, 360, 240}));

    // Ids are never handed out twice, also after the first window is gone.
    const std::uint32_t view_id = view->GetId();
    lib_->DestroyObject(first);
    const std::uint32_t second = lib_->CreateObject(Tarnis::root_object_id, window_layout, 2, 1);
    // The second window's id lies beyond the view's id, so the ids the first window freed are not
    // reused.
    EXPECT_GT(second, view_id);
    // Every file the package read opened is closed again.
    EXPECT_EQ(host_->file_sys.open_handles(), 0u);
}

TEST_F(Headless_test, RectanglesAndVisibilityAreKept) {
    Tarnis::IUIObject* window = lib_->GetObject(open_window());
    ASSERT_NE(window, nullptr);
    const Tarnis::TRect moved{900, 500, 1260, 740};
    EXPECT_TRUE(window->SetRect(moved));
    EXPECT_TRUE(rect_of(window) == moved);
    // A rectangle whose right and bottom lie before its left and top is refused, and the earlier
    // rectangle stays.
    EXPECT_FALSE(window->SetRect(Tarnis::TRect{10, 10, 0, 0}));
    EXPECT_TRUE(rect_of(window) == moved);
    // Visibility is only driven here; the test requires nothing more than that these calls return.
    window->SetVisible(true);
    window->SetVisible(false);
    lib_->GetRoot()->SetVisible(true);
}

// Each refusal answers 0 and writes "[TarnisFact] CreateObject: " with its own reason to stderr.
TEST_F(Headless_test, CreateObjectAnswersZeroWithAReasonForEveryMissingPiece) {
    ASSERT_TRUE(lib_->LoadPackage(u"root.plim", 0));
    host_->file_sys.files[u"broken.plim"] = R"({"layouts": {"L": {"o": {"type": "button"}}}})";
    host_->file_sys.files[u"climbing.plim"] =
        R"({"layouts": {"L": {"o": {"type": "web_window", "url": "../../secret.html",
                                     "width": 10, "height": 10}}}})";
    // A custom raw-string delimiter is needed because alert(1)" holds the sequence that would end
    // an ordinary raw string.
    host_->file_sys.files[u"scheme.plim"] =
        R"json({"layouts": {"L": {"o": {"type": "web_window", "url": "javascript:alert(1)",
                                         "width": 10, "height": 10}}}})json";
    // Plain http is accepted only from this machine, so a remote host is refused.
    host_->file_sys.files[u"remote.plim"] =
        R"({"layouts": {"L": {"o": {"type": "web_window", "url": "http://example.org/",
                                     "width": 10, "height": 10}}}})";
    struct Case {
        std::uint32_t parent;
        const char16_t* layout;
        const char* reason;
    };
    // The cases run in order: no such parent, a null path, a path without "?object", no package
    // file, no such object, a bad type, a url leaving the pages folder, a disallowed scheme,
    // remote plain http.
    const std::vector<Case> cases = {
        {77, window_layout, "parent object 77 does not exist"},
        {1, nullptr, "is no layout path"},
        {1, u"eog_stat_window.plim/TarnisUILayout/UIObject", "is no layout path"},
        {1, u"missing.plim/TarnisUILayout/UIObject?web_window", "cannot open \"missing.plim\""},
        {1, u"eog_stat_window.plim/TarnisUILayout/UIObject?other", "has no object \"other\""},
        {1, u"broken.plim/L?o", "unknown type \"button\""},
        {1, u"climbing.plim/L?o", "leaves the pages' folder"},
        {1, u"scheme.plim/L?o", "only https, http from this machine and files"},
        {1, u"remote.plim/L?o", "plain http is taken from this machine only"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so each reason is looked for only in that case's output.
        Stderr_capture errors;
        EXPECT_EQ(lib_->CreateObject(c.parent, c.layout, 1, 1), 0u) << c.reason;
        const std::string text = errors.text();
        EXPECT_NE(text.find("[TarnisFact] CreateObject: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST_F(Headless_test, WithoutTheHostsBlockPackagesFailWithAReason) {
    // The library is released before the host is withdrawn, then a new one starts while no block
    // is published.
    lib_.reset();
    host_.reset();
    lib_ = library_.create_ui_lib();
    ASSERT_NE(lib_, nullptr);
    // Published after the library started: too late, the block is read once.
    host_.emplace();
    host_->file_sys.files[u"root.plim"] = root_package;
    Stderr_capture errors;
    // Loading fails and no root is made, even though the host now holds root.plim.
    EXPECT_FALSE(lib_->LoadPackage(u"root.plim", 0));
    EXPECT_EQ(lib_->GetRoot(), nullptr);
    const std::string text = errors.text();
    EXPECT_NE(text.find("[TarnisFact] LoadPackage: the host's block"), std::string::npos) << text;
}

TEST_F(Headless_test, TheHostsBlockIsReadOnceWhenTheLibraryStarts) {
    // Another settings object written into the block later is never taken.
    ui_test::Memory_file_sys other_files;
    ui_test::Fake_setting other_setting(&other_files);
    Tarnis::ISetting* other_address = &other_setting;
    // Writes the address of a settings object backed by an empty file system into the host's
    // block; had the library read the block again, root.plim would not be found there.
    const ui_test::Published_object rewritten(ui_test::host_block_name(), &other_address,
                                              sizeof other_address);
    EXPECT_NE(open_window(), 0u);
    EXPECT_NE(lib_->GetRoot(), nullptr);
}

TEST_F(Headless_test, PageCallsReachTheListenersOfTheViewItsWindowAndTheRoot) {
    const std::uint32_t window_id = open_window();
    const std::uint32_t view_id = lib_->GetObject(window_id)->GetChild()->GetId();
    Recording_listener on_root, on_window, on_view;
    ASSERT_TRUE(lib_->AddEventListener(Tarnis::root_object_id, &on_root));
    ASSERT_TRUE(lib_->AddEventListener(window_id, &on_window));
    // Adding the same listener twice succeeds both times, yet it hears each event only once and a
    // single removal drops it.
    ASSERT_TRUE(lib_->AddEventListener(window_id, &on_window));
    ASSERT_TRUE(lib_->AddEventListener(view_id, &on_view));
    // Listeners can only be added to objects that exist.
    EXPECT_FALSE(lib_->AddEventListener(999, &on_view));

    // A call from the view goes up through the view, its window and the root, and every listener
    // sees the view as the source and the JSON unchanged.
    ASSERT_TRUE(library_.page_call(view_id, "request", R"({"dest":"0","seq_num":"7"})"));
    for (const Recording_listener* listener : {&on_view, &on_window, &on_root}) {
        ASSERT_EQ(listener->heard.size(), 1u);
        EXPECT_EQ(listener->heard[0].object_id, view_id);
        EXPECT_EQ(listener->heard[0].code, Tarnis::event_js_to_host);
        EXPECT_EQ(listener->heard[0].function, "request");
        EXPECT_EQ(listener->heard[0].json, R"({"dest":"0","seq_num":"7"})");
    }

    // A call from the window itself does not go down to the view.
    ASSERT_TRUE(library_.page_call(window_id, "f", nullptr));
    EXPECT_EQ(on_view.heard.size(), 1u);
    // A null JSON argument reaches listeners as an empty string.
    EXPECT_EQ(on_root.heard.back().json, "");

    EXPECT_TRUE(lib_->RemoveEventListener(window_id, &on_window));
    EXPECT_FALSE(lib_->RemoveEventListener(window_id, &on_window));
    ASSERT_TRUE(library_.page_call(view_id, "g", "{}"));
    // The window heard the request and "f" but not "g"; the root heard all three.
    EXPECT_EQ(on_window.heard.size(), 2u);
    EXPECT_EQ(on_root.heard.size(), 3u);
    // A page call from an unknown object is refused.
    EXPECT_FALSE(library_.page_call(999, "g", "{}"));
}

TEST_F(Headless_test, AListenerClosingItsWindowDuringAnEventLeavesTheRestOfTheDeliverySound) {
    const std::uint32_t window_id = open_window();
    const std::uint32_t view_id = lib_->GetObject(window_id)->GetChild()->GetId();
    Recording_listener closer, second_on_window, on_root;
    // The closer destroys the view from inside its own event, which also ends the window.
    closer.then = [&](std::uint32_t source) { lib_->DestroyObject(source); };
    ASSERT_TRUE(lib_->AddEventListener(view_id, &closer));
    ASSERT_TRUE(lib_->AddEventListener(window_id, &second_on_window));
    ASSERT_TRUE(lib_->AddEventListener(Tarnis::root_object_id, &on_root));

    ASSERT_TRUE(library_.page_call(view_id, "close", "{}"));
    EXPECT_EQ(closer.heard.size(), 1u);
    // The window listener is never called because its window is gone, yet the root listener still
    // hears the event.
    EXPECT_TRUE(second_on_window.heard.empty());
    EXPECT_EQ(on_root.heard.size(), 1u);
    // The view went, and with it the window it filled.
    EXPECT_EQ(lib_->GetObject(view_id), nullptr);
    EXPECT_EQ(lib_->GetObject(window_id), nullptr);
    // The listener cannot be removed from a window that no longer exists.
    EXPECT_FALSE(lib_->RemoveEventListener(window_id, &second_on_window));
}

TEST_F(Headless_test, ScriptCallsOnPagesAreRecordedInOrder) {
    const std::uint32_t window_id = open_window();
    Tarnis::IUIObject* window = lib_->GetObject(window_id);
    const std::uint32_t view_id = window->GetChild()->GetId();
    // Script calls on the view and on the window are both recorded, each under its own id.
    EXPECT_TRUE(window->GetChild()->ExecuteJS(u"onAnswer", u"{\"retCode\":0}"));
    // The UTF-16 text becomes UTF-8: U+00E9 turns into c3 a9, and U+2028 into e2 80 a8.
    EXPECT_TRUE(window->ExecuteJS(u"onEvent", u"\u00e9\u2028"));
    // The root carries no page, so running script on it is refused.
    EXPECT_FALSE(lib_->GetRoot()->ExecuteJS(u"onAnswer", u"{}"));
    const char16_t lone_surrogate[] = {0xd800, 0};
    // An unpaired high surrogate cannot be converted, so the call is refused and nothing is
    // recorded.
    EXPECT_FALSE(window->ExecuteJS(u"f", lone_surrogate));

    using Call = Loaded_library::Script_call;
    EXPECT_EQ(library_.script_calls(),
              (std::vector<Call>{{view_id, "onAnswer", "{\"retCode\":0}"},
                                 {window_id, "onEvent", "\xc3\xa9\xe2\x80\xa8"}}));
    // Reading the recorded calls takes them, so a second read is empty.
    EXPECT_TRUE(library_.script_calls().empty());
}

TEST_F(Headless_test, DestroyingTheWindowEndsItsViewAndTheRootStays) {
    const std::uint32_t window_id = open_window();
    const std::uint32_t view_id = lib_->GetObject(window_id)->GetChild()->GetId();
    Recording_listener on_view;
    ASSERT_TRUE(lib_->AddEventListener(view_id, &on_view));
    lib_->DestroyObject(window_id);
    EXPECT_EQ(lib_->GetObject(window_id), nullptr);
    EXPECT_EQ(lib_->GetObject(view_id), nullptr);
    // Once its view is gone, a page call from that view is refused and its listener hears nothing.
    EXPECT_FALSE(library_.page_call(view_id, "f", "{}"));
    EXPECT_TRUE(on_view.heard.empty());

    Stderr_capture errors;
    // Destroying the root is refused with a line, and so is destroying a window that is already
    // gone; neither harms the root.
    lib_->DestroyObject(Tarnis::root_object_id);
    lib_->DestroyObject(window_id);
    EXPECT_NE(lib_->GetRoot(), nullptr);
    const std::string text = errors.text();
    EXPECT_NE(text.find("the root lives as long as the library"), std::string::npos) << text;
    EXPECT_NE(text.find("no object " + std::to_string(window_id)), std::string::npos) << text;
}

TEST_F(Headless_test, RemotePackagesAreReadFromTheHostsCacheWhenTheirDownloadEnds) {
    ASSERT_TRUE(lib_->LoadPackage(u"root.plim", 0));
    constexpr char16_t later_url[] = u"https://cdn.example/ui/later.plim?v=2";
    constexpr char16_t later_layout[] = u"later.plim/TarnisUILayout/UIObject?web_window";
    // A remote package request succeeds at once and is handed to the host's file system by its
    // URL.
    ASSERT_TRUE(lib_->LoadPackage(later_url, 0));
    EXPECT_EQ(host_->file_sys.asked_urls.back(), later_url);
    // Until the download ends, the package's layouts are unknown.
    EXPECT_EQ(lib_->CreateObject(1, later_layout, 1, 1), 0u);
    host_->file_sys.files[u"/cache/la_later.plim"] = window_package;
    // Once the cache file is written and its task reports code 0, the package is known as
    // "later.plim", the last path segment without the query.
    host_->file_sys.notify(u"/cache/la_later.plim", host_->file_sys.last_task(), 0);
    EXPECT_NE(lib_->CreateObject(1, later_layout, 2, 1), 0u);

    // One the cache has already is read during the request.
    host_->file_sys.cached[u"http://cdn.example/cached.plim"] = u"/cache/la_cached.plim";
    host_->file_sys.files[u"/cache/la_cached.plim"] = R"({"root": {}, "layouts": {"L": {"o":
        {"type": "web_window", "url": "https://example.org/", "width": 5, "height": 5}}}})";
    // When the host already has the URL cached, the package is read during the request and is
    // usable at once.
    ASSERT_TRUE(lib_->LoadPackage(u"http://cdn.example/cached.plim", 0));
    EXPECT_NE(lib_->CreateObject(1, u"cached.plim/L?o", 3, 1), 0u);

    // A failed download leaves nothing behind but a line.
    ASSERT_TRUE(lib_->LoadPackage(u"https://cdn.example/failed.plim", 0));
    Stderr_capture errors;
    // A non-zero code, here 7, loads nothing and only writes a line naming the package and the
    // code.
    host_->file_sys.notify(u"/cache/la_failed.plim", host_->file_sys.last_task(), 7);
    EXPECT_NE(errors.text().find("the download of \"failed.plim\" failed (code 7)"),
              std::string::npos);
}

TEST_F(Headless_test, ReleasingTheLibraryEndsItsObjectsAndLeavesTheHostsListeners) {
    open_window();
    ASSERT_TRUE(lib_->LoadPackage(u"https://cdn.example/x.plim", 0));
    // A pending download holds one listener on the host's file system, and releasing the library
    // removes it.
    EXPECT_EQ(host_->file_sys.listeners(), 1u);
    lib_->Update(10);
    lib_.reset();
    EXPECT_EQ(host_->file_sys.listeners(), 0u);
    // After release the test hooks find no objects and no recorded script calls.
    EXPECT_FALSE(library_.page_call(Tarnis::root_object_id, "f", "{}"));
    EXPECT_EQ(library_.take_script_calls(nullptr, nullptr), 0u);
}

}  // namespace
