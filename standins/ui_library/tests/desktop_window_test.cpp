// A web window placed as the helper places its statistics window, at the bottom-right corner
// of the work area the platform layer reads from X, on the desktops players use: a Wayland
// session, whose X11 programs run on XWayland, and a HiDPI screen (GDK_SCALE=2), where the
// window grows on the screen while its page keeps its size; and where there is no X display
// to show it on. GTK keeps its first display for the life of the process, so each case runs
// in a process of its own.

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/native_window.h"
#include "test_support.h"
#include "ui_test_host.h"
#include "weston_session.h"
#include "xvfb_display.h"

// WebKit's threads crash LeakSanitizer's tracer at exit, as in the web window test.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int page_width = 320, page_height = 200;
// A taskbar of 40 pixels at the bottom of the 1280x800 screen.
constexpr long work_area[] = {0, 0, 1280, 760};
constexpr int work_area_right = 1280, work_area_bottom = 760;

// The page tells its size whenever it changes.
constexpr char page[] = R"html(<!doctype html><html><body><script>
  const tell = () => tarnis.callHost("size",
      [innerWidth, innerHeight, devicePixelRatio].join(" "));
  addEventListener("resize", tell);
  tell();
</script></body></html>
)html";

enum class Server { xvfb, weston };

struct Desktop {
    const char* name;
    Server server;
    std::optional<std::string> gdk_scale;
    // Screen pixels a page pixel spans on each side.
    int scale;
};

// A window's rectangle on the screen.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

// The root object's rectangle (the screen), where the window is, as X has it and as the
// player sees it (the compositor shows it there, or, without one, the X server), and the size
// its page sees.
struct Outcome {
    Place screen;
    Place on_x;
    Place shown;
    // innerWidth, innerHeight and devicePixelRatio.
    std::string page_size;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Place& place) {
    return out << place.width << "x" << place.height << "+" << place.x << "+" << place.y;
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "screen " << outcome.screen << ", on X " << outcome.on_x << ", shown "
               << outcome.shown << ", page " << outcome.page_size;
}

Outcome expected_outcome(const Desktop& desktop) {
    const int width = page_width * desktop.scale, height = page_height * desktop.scale;
    const Place corner{work_area_right - width, work_area_bottom - height, width, height};
    return {{0, 0, 1280, 800},
            corner,
            corner,
            std::to_string(page_width) + " " + std::to_string(page_height) + " " +
                std::to_string(desktop.scale)};
}

struct X_closer {
    void operator()(Display* display) const { ::XCloseDisplay(display); }
};
using X_connection = std::unique_ptr<Display, X_closer>;

// A panel's work area, as a desktop's window manager publishes it.
void publish_work_area(Display* x) {
    ::XChangeProperty(x, DefaultRootWindow(x), ::XInternAtom(x, "_NET_WORKAREA", False),
                      XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(work_area), 4);
    ::XSync(x, False);
}

// The window's place on the X screen once it is shown.
std::optional<Place> place_on_x_screen(Display* x, std::uintptr_t window) {
    XWindowAttributes attributes{};
    if (::XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    Place place;
    Window child = 0;
    ::XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &place.x, &place.y, &child);
    place.width = attributes.width;
    place.height = attributes.height;
    return place;
}

// Where Weston shows the window. Its scene graph lists a view per surface, each as
// "View <n> (..., <description>, <address>):" then "position: (x, y) -> (right, bottom)"; the
// shell's own are the panel and the background, any other is the window's.
std::optional<Place> place_in_compositor() {
    const std::unique_ptr<FILE, int (*)(FILE*)> tool(
        ::popen("weston-debug scene-graph 2>/dev/null", "r"), ::pclose);
    if (!tool) {
        return std::nullopt;
    }
    std::istringstream graph([&] {
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, tool.get())) > 0;) {
            text.append(buffer, n);
        }
        return text;
    }());
    bool ours = false;
    for (std::string line; std::getline(graph, line);) {
        if (line.find("View ") != std::string::npos) {
            ours = line.find("panel for output") == std::string::npos &&
                   line.find("background for output") == std::string::npos;
        }
        Place place;
        int right = 0, bottom = 0;
        if (ours && std::sscanf(line.c_str(), " position: (%d, %d) -> (%d, %d)", &place.x, &place.y,
                                &right, &bottom) == 4) {
            place.width = right - place.x;
            place.height = bottom - place.y;
            return place;
        }
    }
    return std::nullopt;
}

// The library as the helper has it, with the window of a layout made below the root, in the
// folder of the page.
class Library_with_a_window {
public:
    explicit Library_with_a_window(const fs::path& folder) {
        fs::create_directories(folder / "assets" / "pages");
        std::ofstream(folder / "assets" / "pages" / "index.html") << page;
        fs::current_path(folder);
        host_.file_sys.files[u"root.plim"] = R"({"root": {}})";
        host_.file_sys.files[u"test.plim"] = R"({"layouts": {"L": {"page": {"type":
            "web_window", "url": "pages/index.html", "title": "corner", "width": 320,
            "height": 200}}}})";
        lib_ = library_.create_ui_lib();
        if (lib_ != nullptr && lib_->LoadPackage(u"root.plim", 0) &&
            lib_->AddEventListener(Tarnis::root_object_id, &on_root_)) {
            window_ = lib_->GetObject(
                lib_->CreateObject(Tarnis::root_object_id, u"test.plim/L?page", 1, 1));
        }
    }

    Tarnis::IUILib* lib() { return lib_.get(); }
    // Null when it could not be made.
    Tarnis::IUIObject* window() { return window_; }
    const std::vector<ui_test::Heard>& heard() const { return on_root_.heard; }

private:
    ui_test::Published_host host_;
    ui_test::Loaded_library library_;
    ui_test::Loaded_library::Ui_lib lib_{nullptr, {nullptr}};
    ui_test::Recording_listener on_root_;
    Tarnis::IUIObject* window_ = nullptr;
};

// Runs in the desktop's own process: opens the window, shows it at the corner as the helper's
// statistics view does, and waits until it is there and its page has its size, or a minute
// has passed. Answers "ok <outcome>" or what went wrong.
std::string show_at_the_corner(const Desktop& desktop, const fs::path& folder) {
    const X_connection x(::XOpenDisplay(nullptr));
    if (!x) {
        return "the test cannot open the display";
    }
    publish_work_area(x.get());
    Library_with_a_window library(folder);
    Tarnis::IUIObject* window = library.window();
    if (window == nullptr || window->GetHwnd() == 0) {
        return "no window on the display";
    }

    Outcome seen;
    Tarnis::TRect rect;
    library.lib()->GetRoot()->GetRect(&rect, 0);
    seen.screen = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    window->GetRect(&rect, 0);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const std::optional<platform::Rect> area = platform::work_area();
    if (!area) {
        return "no work area";
    }
    window->SetRect({area->right - width, area->bottom - height, area->right, area->bottom});
    window->GetChild()->SetRect({0, 0, width, height});
    window->SetVisible(true);

    const Outcome expected = expected_outcome(desktop);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto next_look = std::chrono::steady_clock::now();
         !(seen == expected) && std::chrono::steady_clock::now() < deadline;) {
        library.lib()->Update(20);
        std::this_thread::sleep_for(5ms);
        for (const ui_test::Heard& event : library.heard()) {
            if (event.function == "size") {
                seen.page_size = event.json;
            }
        }
        if (std::chrono::steady_clock::now() < next_look) {
            continue;
        }
        next_look += 200ms;
        seen.on_x = place_on_x_screen(x.get(), window->GetHwnd()).value_or(Place{});
        seen.shown =
            desktop.server == Server::weston ? place_in_compositor().value_or(Place{}) : seen.on_x;
    }
    std::ostringstream answer;
    for (const Place& place : {seen.screen, seen.on_x, seen.shown}) {
        answer << place.x << " " << place.y << " " << place.width << " " << place.height << " ";
    }
    answer << seen.page_size;
    return "ok " + answer.str();
}

void set_env(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// The process's environment is the desktop's alone, as a test under Xvfb has it.
void enter_desktop(const std::optional<std::string>& x_display,
                   const std::optional<fs::path>& wayland_runtime_dir,
                   const std::optional<std::string>& gdk_scale) {
    set_env("DISPLAY", x_display);
    set_env("WAYLAND_DISPLAY",
            wayland_runtime_dir ? std::optional<std::string>(ui_test::Weston_session::socket_name)
                                : std::nullopt);
    if (wayland_runtime_dir) {
        set_env("XDG_RUNTIME_DIR", wayland_runtime_dir->string());
    }
    set_env("GDK_SCALE", gdk_scale);
    set_env("GDK_BACKEND", std::nullopt);
    set_env("TARNIS_HEADLESS", std::nullopt);
    set_env("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    // WebKit's sandbox cannot start for root.
    if (::geteuid() == 0) {
        set_env("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1");
    }
}

// Runs `body` in a process of its own and answers what it answered; empty when it gave
// nothing within the time.
std::string answer_of_own_process(const std::function<std::string()>& body) {
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        return {};
    }
    platform::testing::Forked_child child([&] {
        ::close(answer[0]);
        const std::string text = body();
        return ::write(answer[1], text.data(), text.size()) == static_cast<ssize_t>(text.size())
                   ? 0
                   : 1;
    });
    ::close(answer[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 100s;
    for (char buffer[512]; std::chrono::steady_clock::now() < deadline;) {
        pollfd readable{answer[0], POLLIN, 0};
        if (::poll(&readable, 1, 1000) != 1) {
            continue;
        }
        const ssize_t n = ::read(answer[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(answer[0]);
    return text;
}

std::optional<Outcome> parse_outcome(const std::string& answer) {
    std::istringstream words(answer);
    std::string ok;
    Outcome outcome;
    words >> ok;
    for (Place* place : {&outcome.screen, &outcome.on_x, &outcome.shown}) {
        words >> place->x >> place->y >> place->width >> place->height;
    }
    if (!words || ok != "ok") {
        return std::nullopt;
    }
    std::getline(words >> std::ws, outcome.page_size);
    return outcome;
}

void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

class Desktop_window : public testing::TestWithParam<Desktop> {};

TEST_P(Desktop_window, TakesTheWorkAreasBottomRightCornerAndThePageKeepsItsSize) {
    if (platform::testing::thread_sanitizer_build)
        GTEST_SKIP() << platform::testing::webkit_under_thread_sanitizer;
    const Desktop& desktop = GetParam();
    std::optional<ui_test::Weston_session> weston;
    std::optional<platform::testing::Xvfb_display> xvfb;
    std::string x_display;
    std::optional<fs::path> wayland_runtime_dir;
    if (desktop.server == Server::weston) {
        weston.emplace();
        if (weston->x_display().empty())
            GTEST_SKIP() << "Weston's headless backend with XWayland did not come up (weston "
                            "--backend=headless-backend.so --xwayland, in a runtime folder of "
                            "its own; scripts/bootstrap installs weston and xwayland). Its log:\n"
                         << weston->log();
        x_display = weston->x_display();
        wayland_runtime_dir = weston->runtime_dir();
    } else {
        xvfb.emplace();
        ASSERT_FALSE(xvfb->name().empty()) << "Xvfb did not start";
        x_display = xvfb->name();
    }

    const platform::testing::Temp_dir folder;
    const std::string text = answer_of_own_process([&] {
        enter_desktop(x_display, wayland_runtime_dir, desktop.gdk_scale);
        return show_at_the_corner(desktop, folder.path());
    });
    const std::optional<Outcome> outcome = parse_outcome(text);
    ASSERT_TRUE(outcome) << "the desktop's process answered: " << text;
    EXPECT_EQ(*outcome, expected_outcome(desktop));
}

INSTANTIATE_TEST_SUITE_P(
    Desktops,
    Desktop_window,
    testing::Values(Desktop{"WaylandThroughXWayland", Server::weston, std::nullopt, 1},
                    Desktop{"HiDpiOnX11", Server::xvfb, "2", 2},
                    Desktop{"HiDpiWaylandThroughXWayland", Server::weston, "2", 2}),
    [](const testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

// Without an X display nothing is shown, and the line says why.
TEST(Desktop_without_x, KeepsItsWindowsInMemoryAndSaysWhy) {
    struct Case {
        std::optional<std::string> display;
        std::optional<std::string> wayland_display;
        std::optional<std::string> gdk_backend;
        std::string line;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "wayland-0", std::nullopt,
         "[TarnisFact] WAYLAND_DISPLAY is set but DISPLAY is not: windows need X11 (XWayland), "
         "so nothing is shown (headless)"},
        {":4242", std::nullopt, "wayland",
         "[TarnisFact] GTK cannot open the X display \":4242\" (GDK_BACKEND=\"wayland\" must "
         "allow x11): running headless"},
        {":4242", std::nullopt, std::nullopt,
         "[TarnisFact] GTK cannot open the X display \":4242\": running headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const platform::testing::Temp_dir folder;
        const std::string answer = answer_of_own_process([&] {
            enter_desktop(c.display, std::nullopt, std::nullopt);
            set_env("WAYLAND_DISPLAY", c.wayland_display);
            set_env("GDK_BACKEND", c.gdk_backend);
            platform::testing::Stderr_capture errors;
            Library_with_a_window library(folder.path());
            const bool in_memory = library.window() != nullptr && library.window()->GetHwnd() == 0;
            return std::string(in_memory ? "in memory\n" : "not in memory\n") + errors.text();
        });
        EXPECT_EQ(answer.rfind("in memory\n", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.line + "\n"), std::string::npos) << answer;
    }
}

}  // namespace
