// The library when its display goes away: the X server ends while a web window is open. GDK
// would end the process on the spot; the library notes the loss, asks for the process's
// orderly end with SIGTERM, once, and serves the dead connection no more.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "test_support.h"
#include "ui_test_host.h"
#include "xvfb_display.h"

// WebKit's threads crash LeakSanitizer's tracer at exit, as in the web window test.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

namespace {

namespace fs = std::filesystem;
using platform::testing::Scoped_env;
using platform::testing::Stderr_capture;

constexpr char16_t layout[] = u"test.plim/L?page";

volatile sig_atomic_t terminations = 0;

void count_termination(int) {
    terminations = terminations + 1;
}

// The host's SIGTERM handler, as the helper has one, for the test's life.
class Termination_counter {
public:
    Termination_counter() {
        struct sigaction action {};
        action.sa_handler = count_termination;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, &previous_);
    }
    ~Termination_counter() { ::sigaction(SIGTERM, &previous_, nullptr); }
    Termination_counter(const Termination_counter&) = delete;
    Termination_counter& operator=(const Termination_counter&) = delete;

private:
    struct sigaction previous_ {};
};

TEST(Display_loss, TheLibraryAsksForTheOrderlyEndAndLeavesTheDeadDisplayAlone) {
    if (platform::testing::thread_sanitizer_build)
        GTEST_SKIP() << platform::testing::webkit_under_thread_sanitizer;
    const Termination_counter counter;
    auto display = std::make_unique<platform::testing::Xvfb_display>();
    ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
    const std::string display_name = display->name();
    const Scoped_env display_env{"DISPLAY", display_name};
    const Scoped_env headless{"TARNIS_HEADLESS", std::nullopt};
    const Scoped_env compositing{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
    // WebKit's sandbox cannot start for root.
    const Scoped_env sandbox{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                             ::geteuid() == 0 ? std::optional<std::string>("1") : std::nullopt};
    const platform::testing::Temp_dir folder;
    fs::create_directories(folder.path() / "assets" / "pages");
    std::ofstream(folder.path() / "assets" / "pages" / "index.html") << "<p>a page</p>";
    const fs::path saved_dir = fs::current_path();
    fs::current_path(folder.path());

    ui_test::Published_host host;
    host.file_sys.files[u"root.plim"] = R"({"root": {}})";
    host.file_sys.files[u"test.plim"] = R"({"layouts": {"L": {"page": {"type": "web_window",
        "url": "pages/index.html", "width": 320, "height": 200}}}})";
    ui_test::Loaded_library library;
    auto lib = library.create_ui_lib();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(lib->LoadPackage(u"root.plim", 0));
    const std::uint32_t window = lib->CreateObject(Tarnis::root_object_id, layout, 1, 1);
    ASSERT_NE(window, 0u);
    ASSERT_NE(lib->GetObject(window)->GetHwnd(), 0u) << "not on the display";
    lib->GetObject(window)->SetVisible(true);
    lib->Update(100);

    Stderr_capture errors;
    display.reset();
    // Pumped as the helper pumps the library; generous, the server ends first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (terminations == 0 && std::chrono::steady_clock::now() < deadline) {
        lib->Update(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(terminations, 1) << "the process was not asked to end";

    // Nothing of the dead connection wakes the host any more, and no second end is asked for.
    std::array<pollfd, 16> fds{};
    std::int32_t timeout_ms = 0;
    EXPECT_EQ(lib->GetWaitDescriptors(fds.data(), fds.size(), &timeout_ms), 0u);
    EXPECT_EQ(timeout_ms, -1);
    for (int pass = 0; pass < 20; ++pass) {
        lib->Update(20);
    }
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(lib->CreateObject(Tarnis::root_object_id, layout, 2, 1), 0u);
    // The objects are still the host's to end.
    lib->DestroyObject(window);
    EXPECT_EQ(lib->GetObject(window), nullptr);
    lib.reset();

    const std::string text = errors.text();
    EXPECT_NE(text.find("[TarnisFact] the display " + display_name + " went away"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[TarnisFact] CreateObject: the display has gone away"), std::string::npos)
        << text;
    fs::current_path(saved_dir);
}

}  // namespace
