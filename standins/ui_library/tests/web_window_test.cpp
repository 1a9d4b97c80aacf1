// The library on a real display (a private Xvfb) with WebKit: a page from a file in a temp
// folder talks to its host through events and to a stand-in of the helper's communication
// centre through the page bridge. Waits are generous: a web process starts slowly on a busy
// machine.

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm_center/js_bridge_table.h"
#include "test_support.h"
#include "ui_test_host.h"
#include "xvfb_display.h"

// WebKit's threads and address-space reservations crash LeakSanitizer's tracer at exit (a
// fatal error of the tracer, not a leak report). This program only drives a real page; the
// library's own allocations are checked by the headless tests, which keep leak detection.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

namespace {

namespace fs = std::filesystem;
using platform::testing::Scoped_env;
using ui_test::Loaded_library;
using ui_test::Recording_listener;

constexpr auto patience = std::chrono::seconds(90);

constexpr char page[] = R"html(<!doctype html>
<html><head><title>test page</title></head><body><script>
  window.echo = (text) => tarnis.callHost("echo", text);
  window.runServices = () => {
    tarnis.callService("Srv_Test", {q: 1}).then(
        (result) => tarnis.callHost("service", result),
        (error) => tarnis.callHost("service_error", String(error)));
    tarnis.callServiceAsync("Srv_Async", "{}").then(
        (result) => tarnis.callHost("async", result));
    tarnis.onBroadcast("news", (body) => tarnis.callHost("news", body));
  };
  tarnis.callHost("ready", JSON.stringify({title: document.title}));
</script></body></html>
)html";

// Our page holds a frame of another origin (a sandboxed document has an origin of its own)
// that tries every way to the bridge: the raw channel, naming our page as the sender, our
// page's tarnis and the events its tarnis sends through. It tells our page what happened.
constexpr char guarded_page[] = R"html(<!doctype html>
<html><body><script type="text/plain" id="hostile">
  const report = [];
  const attempt = (name, action) => {
    try {
      action();
      report.push(name + ":done");
    } catch (error) {
      report.push(name + ":" + error.name);
    }
  };
  const call = {op: "callService", name: "Srv_FromFrame", body: "{}", url: ours};
  attempt("channel", () => window.webkit.messageHandlers.tarnis.postMessage(call));
  attempt("tarnis", () => parent.tarnis.callService("Srv_FromFrame", "{}"));
  attempt("event", () => parent.document.dispatchEvent(new CustomEvent("tarnis:call",
      {detail: JSON.stringify(Object.assign({id: 1}, call))})));
  parent.postMessage(report.join(" "), "*");
</script><script>
  window.addEventListener("message", (event) => tarnis.callHost("frame", String(event.data)));
  const frame = document.createElement("iframe");
  frame.sandbox = "allow-scripts";
  frame.srcdoc = "<script>const ours = " + JSON.stringify(location.href) + ";" +
      document.getElementById("hostile").textContent + "</" + "script>";
  document.body.appendChild(frame);
  window.leave = (url) => {
    location.href = url;
    setTimeout(() => tarnis.callHost("stayed", location.href), 2000);
  };
</script></body></html>
)html";

constexpr char away_page[] = R"html(<!doctype html>
<html><body><script>tarnis.callHost("away", location.href);</script></body></html>
)html";

// The helper's communication centre as far as pages reach it.
struct Fake_centre {
    std::mutex mutex;
    std::vector<std::string> called;
    std::vector<std::string> freed;
    void* subscriber_context = nullptr;
    js_broadcast_func subscriber = nullptr;
    std::vector<void*> unsubscribed;
    std::vector<std::thread> workers;
};
Fake_centre centre;

char* copy_text(const std::string& text) {
    char* buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

const js_bridge_table fake_bridge = {
    [](const char* name, const char* body, char** result) {
        {
            std::lock_guard lock(centre.mutex);
            centre.called.emplace_back(name);
        }
        *result = copy_text(R"({"answer":")" + std::string(name) + " " + body + "\"}");
    },
    [](const char*, void* context, js_broadcast_func function) {
        std::lock_guard lock(centre.mutex);
        centre.subscriber_context = context;
        centre.subscriber = function;
    },
    [](void* context) {
        std::lock_guard lock(centre.mutex);
        centre.unsubscribed.push_back(context);
    },
    [](char* result) {
        std::lock_guard lock(centre.mutex);
        centre.freed.emplace_back(result);
        delete[] result;
    },
    [](const char*, const char*) {},
    [](const char* name,
       const char*,
       void* context,
       js_async_callback callback,
       const char* user_data) {
        std::lock_guard lock(centre.mutex);
        centre.workers.emplace_back(
            [=, name = std::string(name), user_data = std::string(user_data)] {
                callback(context, ("async " + name).c_str(), user_data.c_str());
            });
    },
};

std::optional<pid_t> parent_of(pid_t pid, std::string* name) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, state;
    pid_t parent = 0;
    if (!(stat >> id >> *name >> state >> parent)) {
        return std::nullopt;
    }
    return parent;
}

// WebKit's processes of that kind below this process (the sandbox may stand between). The
// kernel keeps 15 characters of a process name.
constexpr char web_process[] = "WebKitWebProces";
constexpr char network_process[] = "WebKitNetworkPr";

std::set<pid_t> webkit_processes(const std::string& kind) {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string file = entry.path().filename();
        if (file.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string name;
        std::optional<pid_t> parent = parent_of(std::stoi(file), &name);
        if (!parent || name.find(kind) == std::string::npos) {
            continue;
        }
        for (std::string ignored; parent && *parent > 1; parent = parent_of(*parent, &ignored)) {
            if (*parent == ::getpid()) {
                found.insert(std::stoi(file));
                break;
            }
        }
    }
    return found;
}

// GTK keeps its first display for the life of the process, so the tests of one process share
// one server; it ends with the process.
const std::string& display_name() {
    static const platform::testing::Xvfb_display display;
    return display.name();
}

class Web_window_test : public testing::Test {
protected:
    void SetUp() override {
        saved_dir_ = fs::current_path();
        if (platform::testing::thread_sanitizer_build)
            GTEST_SKIP() << platform::testing::webkit_under_thread_sanitizer;
        ASSERT_FALSE(display_name().empty()) << "Xvfb did not start";
        const fs::path pages = folder_.path() / "assets" / "pages";
        fs::create_directories(pages / "test");
        fs::create_directories(pages / "elsewhere");
        std::ofstream(pages / "test" / "index.html") << page;
        std::ofstream(pages / "test" / "guarded.html") << guarded_page;
        std::ofstream(pages / "elsewhere" / "away.html") << away_page;
        fs::current_path(folder_.path());
        host_.file_sys.files[u"root.plim"] = R"({"root": {}})";
        host_.file_sys.files[u"test.plim"] = R"({"layouts": {"L": {"page": {"type": "web_window",
            "url": "pages/test/index.html", "title": "test", "width": 320, "height": 200},
            "guarded": {"type": "web_window", "url": "pages/test/guarded.html",
            "width": 320, "height": 200}}}})";
        start_library();
    }

    void start_library() {
        lib_ = library_.create_ui_lib();
        ASSERT_NE(lib_, nullptr);
        ASSERT_TRUE(lib_->LoadPackage(u"root.plim", 0));
        ASSERT_TRUE(lib_->AddEventListener(Tarnis::root_object_id, &on_root_));
    }

    void TearDown() override {
        lib_.reset();
        for (std::thread& worker : centre.workers) {
            worker.join();
        }
        centre.workers.clear();
        centre.called.clear();
        fs::current_path(saved_dir_);
    }

    // Pumps the library as the helper does until `done` holds.
    bool pump_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            lib_->Update(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void pump_for(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        pump_until([&] { return std::chrono::steady_clock::now() > end; });
    }

    // The JSON text of the first call of that function the root heard, once it arrives.
    std::optional<std::string> heard(const std::string& function) {
        std::optional<std::string> json;
        pump_until([&] {
            for (const ui_test::Heard& event : on_root_.heard) {
                if (event.function == function) {
                    json = event.json;
                    return true;
                }
            }
            return false;
        });
        return json;
    }

    Scoped_env display_{"DISPLAY", display_name()};
    Scoped_env headless_{"TARNIS_HEADLESS", std::nullopt};
    Scoped_env compositing_{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
    // WebKit's sandbox cannot start for root.
    Scoped_env sandbox_{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                        ::geteuid() == 0 ? std::optional<std::string>("1") : std::nullopt};
    platform::testing::Temp_dir folder_;
    fs::path saved_dir_;
    ui_test::Published_host host_;
    Loaded_library library_;
    Loaded_library::Ui_lib lib_{nullptr, {nullptr}};
    Recording_listener on_root_;
};

TEST_F(Web_window_test, APageTalksToItsHostAndToTheCommunicationCentre) {
    const std::uint32_t window_id =
        lib_->CreateObject(Tarnis::root_object_id, u"test.plim/L?page", 1, 1);
    ASSERT_NE(window_id, 0u);
    Tarnis::IUIObject* window = lib_->GetObject(window_id);
    const std::uint32_t view_id = window->GetChild()->GetId();
    EXPECT_NE(window->GetHwnd(), 0u) << "realised while hidden";
    window->SetVisible(true);

    EXPECT_EQ(heard("ready"), R"({"title":"test page"})");
    EXPECT_EQ(on_root_.heard.front().object_id, view_id);
    EXPECT_EQ(on_root_.heard.front().code, Tarnis::event_js_to_host);

    // The parameter reaches the page as one string, whatever it holds.
    const std::u16string tricky = u"quote\" back\\slash </script> \u2028 \u00e9";
    ASSERT_TRUE(window->ExecuteJS(u"echo", tricky.c_str()));
    EXPECT_EQ(heard("echo"), ui_test::utf8(tricky.c_str()));

    // Without the centre's table the service calls are refused.
    ASSERT_TRUE(window->ExecuteJS(u"runServices", u""));
    const std::optional<std::string> refusal = heard("service_error");
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("communication centre is not reachable"), std::string::npos);

    const ui_test::Published_object table(js_bridge_name_prefix + std::to_string(::getpid()),
                                          &fake_bridge, sizeof fake_bridge);
    on_root_.heard.clear();
    ASSERT_TRUE(window->GetChild()->ExecuteJS(u"runServices", u""));
    EXPECT_EQ(heard("service"), R"({"answer":"Srv_Test {"q":1}"})");
    EXPECT_EQ(heard("async"), "async Srv_Async");
    {
        std::lock_guard lock(centre.mutex);
        EXPECT_EQ(centre.freed, std::vector<std::string>{R"({"answer":"Srv_Test {"q":1}"})"});
    }

    // A broadcast from another thread reaches the page's handler.
    ASSERT_TRUE(pump_until([] {
        std::lock_guard lock(centre.mutex);
        return centre.subscriber != nullptr;
    }));
    std::thread([] { centre.subscriber(centre.subscriber_context, "news", "hello"); }).join();
    EXPECT_EQ(heard("news"), "hello");

    // Closing the view closes its window and leaves the centre.
    lib_->DestroyObject(view_id);
    EXPECT_EQ(lib_->GetObject(window_id), nullptr);
    std::lock_guard lock(centre.mutex);
    EXPECT_EQ(centre.unsubscribed, std::vector<void*>{centre.subscriber_context});
}

TEST_F(Web_window_test, AFrameOfAnotherOriginHasNoWayToTheBridge) {
    const ui_test::Published_object table(js_bridge_name_prefix + std::to_string(::getpid()),
                                          &fake_bridge, sizeof fake_bridge);
    ASSERT_NE(lib_->CreateObject(Tarnis::root_object_id, u"test.plim/L?guarded", 1, 1), 0u);

    // The frame's message would have reached the library before its report reached our page.
    const std::optional<std::string> report = heard("frame");
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "channel:TypeError tarnis:SecurityError event:SecurityError");
    std::lock_guard lock(centre.mutex);
    EXPECT_EQ(centre.called, std::vector<std::string>{});
}

TEST_F(Web_window_test, TheWindowStaysOnThePagesOrigin) {
    const std::uint32_t window_id =
        lib_->CreateObject(Tarnis::root_object_id, u"test.plim/L?guarded", 1, 1);
    ASSERT_NE(window_id, 0u);
    ASSERT_TRUE(heard("frame"));

    const std::string away =
        "file://" + (folder_.path() / "assets/pages/elsewhere/away.html").string();
    ASSERT_TRUE(
        lib_->GetObject(window_id)->ExecuteJS(u"leave", tarnis_fact::to_utf16(away)->c_str()));
    ASSERT_TRUE(pump_until([&] {
        return std::any_of(
            on_root_.heard.begin(), on_root_.heard.end(),
            [](const ui_test::Heard& e) { return e.function == "stayed" || e.function == "away"; });
    }));
    EXPECT_EQ(on_root_.heard.back().function, "stayed");
    EXPECT_NE(on_root_.heard.back().json.find("/pages/test/guarded.html"), std::string::npos);
}

// A web process is started when the library starts, and each closed page's view waits in it
// for the next page: every page is served by that same process.
TEST_F(Web_window_test, OneWaitingWebProcessServesEveryPage) {
    ASSERT_TRUE(pump_until([] { return webkit_processes(web_process).size() == 1; }));
    const std::set<pid_t> waiting = webkit_processes(web_process);
    for (std::uint32_t number = 1; number <= 3; ++number) {
        SCOPED_TRACE("page " + std::to_string(number));
        // Time for the waiting view to load its empty page; a page that comes sooner gets a new
        // view.
        pump_for(std::chrono::seconds(2));
        on_root_.heard.clear();
        const std::uint32_t window =
            lib_->CreateObject(Tarnis::root_object_id, u"test.plim/L?page", number, 1);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(heard("ready"));
        EXPECT_EQ(webkit_processes(web_process), waiting);
        lib_->DestroyObject(window);
    }
    pump_for(std::chrono::seconds(1));
    EXPECT_EQ(webkit_processes(web_process), waiting);
}

TEST_F(Web_window_test, NoWebKitProcessOutlivesTheLibraryAndTheNextLibraryStillOpensPages) {
    for (int library = 1; library <= 2; ++library) {
        SCOPED_TRACE("library " + std::to_string(library));
        if (library > 1) {
            start_library();
        }
        on_root_.heard.clear();
        const std::uint32_t window =
            lib_->CreateObject(Tarnis::root_object_id, u"test.plim/L?page", 1, 1);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(heard("ready"));
        EXPECT_FALSE(webkit_processes(network_process).empty());
        lib_->DestroyObject(window);
        lib_.reset();
        // WebKit lets its processes go from GLib's main context, which the host still runs.
        const auto end = std::chrono::steady_clock::now() + patience;
        while (
            !(webkit_processes(web_process).empty() && webkit_processes(network_process).empty()) &&
            std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(webkit_processes(web_process).empty());
        EXPECT_TRUE(webkit_processes(network_process).empty());
    }
}

}  // namespace
