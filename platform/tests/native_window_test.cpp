/*
 * Tests the window helpers work_area and set_window_title against a real X server. One Xvfb server
 * is started for the whole suite. Each test points DISPLAY at it and opens its own connection,
 * which the fixture uses to publish the root window's _NET_WORKAREA property and to read titles
 * back. Titles are read both through the UTF-8 _NET_WM_NAME property and through the WM_NAME path.
 * TearDown deletes the work area property, so a value published by one test is gone before the
 * next one runs. A separate test without a display checks that both functions fail without a
 * server.
 */
#include "platform/native_window.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "xvfb_display.h"

namespace platform {
namespace {

TEST(NativeWindowWithoutDisplay, HasNoWorkAreaAndSetsNoTitle) {
    // With DISPLAY unset there is no server to ask, so work_area yields nullopt and titling any
    // window id returns false.
    const testing::Scoped_env no_display("DISPLAY", std::nullopt);
    EXPECT_EQ(work_area(), std::nullopt);
    EXPECT_FALSE(set_window_title(0x200001, "EOG_SUMMARIZE_WINDOW"));
}

class NativeWindow : public ::testing::Test {
protected:
    // The server is shared by every test in the suite; SetUp asserts its name is nonempty, since
    // an empty name means it did not start.
    static void SetUpTestSuite() { server_ = new testing::Xvfb_display; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start";
        // DISPLAY is set before the functions under test run, so they reach the same server as
        // this fixture's own connection; the Scoped_env is held for the fixture's lifetime.
        display_env_.emplace("DISPLAY", server_->name());
        display_.reset(::XOpenDisplay(server_->name().c_str()));
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        // Only when the connection opened: the sync makes the deletion reach the server before the
        // next test starts.
        if (display_) {
            ::XDeleteProperty(display_.get(), DefaultRootWindow(display_.get()),
                              atom("_NET_WORKAREA"));
            ::XSync(display_.get(), False);
        }
    }

    // False for only_if_exists, so the atom is made if the server has not seen the name yet.
    Atom atom(const char* name) { return ::XInternAtom(display_.get(), name, False); }

    // What a window manager publishes: x, y, width, height for each desktop.
    void publish_work_area(std::vector<long> values) {
        ::XChangeProperty(display_.get(), DefaultRootWindow(display_.get()), atom("_NET_WORKAREA"),
                          XA_CARDINAL, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(values.data()),
                          static_cast<int>(values.size()));
        ::XSync(display_.get(), False);
    }

    // The sync makes the new id known to the server before set_window_title uses it over its own
    // connection.
    Window create_window() {
        const Window window = ::XCreateSimpleWindow(
            display_.get(), DefaultRootWindow(display_.get()), 0, 0, 100, 100, 0, 0, 0);
        ::XSync(display_.get(), False);
        return window;
    }

    // Asks for up to 1024 units of the property as UTF8_STRING; a failed call or an absent
    // property gives an empty string, and for 8-bit data count is the byte count, so text holds
    // exactly the stored bytes.
    std::string utf8_property(Window window, const char* name) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (::XGetWindowProperty(display_.get(), window, atom(name), 0, 1024, False,
                                 atom("UTF8_STRING"), &type, &format, &count, &remaining,
                                 &data) != Success ||
            data == nullptr) {
            return {};
        }
        std::string text(reinterpret_cast<const char*>(data), count);
        ::XFree(data);
        return text;
    }

    // Goes through XGetWMName and Xutf8TextPropertyToTextList, so a title stored in any encoding
    // the server can convert still compares equal to the UTF-8 original; only the first list entry
    // is kept.
    std::string wm_name(Window window) {
        XTextProperty property{};
        if (::XGetWMName(display_.get(), window, &property) == 0) {
            return {};
        }
        char** list = nullptr;
        int count = 0;
        std::string text;
        if (::Xutf8TextPropertyToTextList(display_.get(), &property, &list, &count) >= 0 &&
            count > 0) {
            text = list[0];
        }
        ::XFreeStringList(list);
        ::XFree(property.value);
        return text;
    }

    // Deleter that closes the connection when display_ is reset or the fixture is destroyed.
    struct Display_closer {
        void operator()(Display* display) const { ::XCloseDisplay(display); }
    };
    static inline testing::Xvfb_display* server_ = nullptr;
    std::optional<testing::Scoped_env> display_env_;
    std::unique_ptr<Display, Display_closer> display_;
};

TEST_F(NativeWindow, WithoutAWindowManagerTheWorkAreaIsTheScreen) {
    // Without _NET_WORKAREA the work area is the whole 1280x800 screen, given as left, top, right,
    // bottom.
    EXPECT_EQ(work_area(), (Rect{0, 0, 1280, 800}));
}

TEST_F(NativeWindow, TheWorkAreaIsTheFirstDesktopsPublishedOne) {
    // Only the first desktop's four values count: x 10, y 20, width 1200, height 740 become left
    // 10, top 20, right 1210, bottom 760.
    publish_work_area({10, 20, 1200, 740, 0, 0, 1280, 800});
    EXPECT_EQ(work_area(), (Rect{10, 20, 1210, 760}));

    // Too short or empty is no work area at all.
    publish_work_area({0, 0, 1280});
    // Three values are not a full x, y, width, height set, so the result falls back to the screen.
    EXPECT_EQ(work_area(), (Rect{0, 0, 1280, 800}));
    publish_work_area({0, 0, 0, 0});
    EXPECT_EQ(work_area(), (Rect{0, 0, 1280, 800}));
}

TEST_F(NativeWindow, TheTitleRoundTrips) {
    const Window window = create_window();
    // The second title has multibyte characters, so both read paths must carry non-ASCII text
    // unchanged.
    for (const std::string title : {"EOG_SUMMARIZE_WINDOW", "对局统计 EOG"}) {
        ASSERT_TRUE(set_window_title(window, title)) << title;
        EXPECT_EQ(utf8_property(window, "_NET_WM_NAME"), title);
        EXPECT_EQ(wm_name(window), title);
    }
    ::XDestroyWindow(display_.get(), window);
}

TEST_F(NativeWindow, AWindowThatIsGoneIsRefusedWithoutEndingTheProcess) {
    const Window window = create_window();
    ::XDestroyWindow(display_.get(), window);
    ::XSync(display_.get(), False);
    // A destroyed id and id 0 both give false; the X error must not end the process, which the
    // work_area call after them shows by still getting an answer.
    EXPECT_FALSE(set_window_title(window, "EOG_SUMMARIZE_WINDOW"));
    EXPECT_FALSE(set_window_title(0, "EOG_SUMMARIZE_WINDOW"));
    EXPECT_TRUE(work_area().has_value());
}

}  // namespace
}  // namespace platform
