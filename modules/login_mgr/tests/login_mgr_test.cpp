#include "login_mgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/component_registry.h"
#include "app/launch_info.h"
#include "logging/logger.h"
#include "support/log_capture.h"
#include "test_support.h"

namespace omra_zast::login_mgr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char web_token[] = "web-token-1";
constexpr char temp_token[] = "temp-token-1";
constexpr char launcher_ticket[] = "launcher-ticket";

// A helper folder: the executable's place, "tarnis.ini" and the stand-in login library with
// its settings in "login/".
class Login_mgr_test : public testing::Test {
protected:
    void SetUp() override {
        common::launch_info() = {.lumora_id = 42, .login_type = 1, .account_id = "player"};
    }

    void install_library(const std::string& settings = "") {
        fs::create_directories(dir_.path() / "login");
        fs::copy_file(VELK_LOGIN_LIBRARY_FILE, dir_.path() / "login" / "libLMLogin.so");
        write_login_settings(settings);
    }

    // The library's answers: the test's tokens, no delay, no failure, unless `settings` says.
    void write_login_settings(const std::string& settings) {
        std::ofstream(dir_.path() / "login" / "LMLogin.ini")
            << "[LMLogin]\n"
            << settings << "\nweb_token=" << web_token << "\ntemp_token=" << temp_token
            << "\ntemp_token_delay_ms=0\n";
    }

    void write_temp_token(const std::string& token, int delay_ms) {
        std::ofstream(dir_.path() / "login" / "LMLogin.ini")
            << "[LMLogin]\ntemp_token=" << token << "\ntemp_token_delay_ms=" << delay_ms << "\n";
    }

    void write_tarnis_ini(const std::string& text) {
        std::ofstream(dir_.path() / "tarnis.ini") << text;
    }

    std::unique_ptr<Login_mgr> make_login_mgr() {
        return std::make_unique<Login_mgr>(dir_.path() / "velk_helper");
    }

    // The library's tokens in use, with the launcher's ticket beside them.
    std::unique_ptr<Login_mgr> start_with_library() {
        install_library();
        auto login_mgr = make_login_mgr();
        EXPECT_TRUE(login_mgr->init());
        login_mgr->UpdateTicket(launcher_ticket);
        return login_mgr;
    }

    platform::testing::Temp_dir dir_;
};

TEST_F(Login_mgr_test, registers_under_its_class_name) {
    const auto component = common::Component_registry::instance().create_component("Login_mgr");
    const auto login_mgr = std::dynamic_pointer_cast<ILogin_mgr>(component);
    ASSERT_NE(login_mgr, nullptr);
    EXPECT_TRUE(login_mgr->is_ready());
}

TEST_F(Login_mgr_test, library_tokens_take_precedence_over_the_launcher_ticket) {
    const auto login_mgr = start_with_library();

    EXPECT_EQ(login_mgr->GetWebSt(), web_token);
    EXPECT_EQ(login_mgr->GetClientSt(), temp_token);
    EXPECT_EQ(login_mgr->GetTicketCookieHeader(),
              "Cookie:zast_biz_ticket=web-token-1;zast_ticket=web-token-1;zast_id=42");

    login_mgr->uninit();
    EXPECT_EQ(login_mgr->GetWebSt(), launcher_ticket);
    EXPECT_EQ(login_mgr->GetClientSt(), "");
}

// Every token is a credential: not even the most detailed log level gets one in clear.
TEST_F(Login_mgr_test, tokens_reach_the_log_only_masked) {
    const velk_test::Log_capture capture(dir_.path() / "log", u"login_mgr_test",
                                         base::Level::debug);
    const auto login_mgr = start_with_library();
    // Each token asked for once, each answered from the library.
    const std::string tokens[] = {login_mgr->GetWebSt(), login_mgr->GetClientSt(),
                                  login_mgr->GetTicketCookieHeader()};
    EXPECT_EQ(tokens[0] + tokens[1], std::string(web_token) + temp_token);
    login_mgr->uninit();

    const std::string log = capture.text();
    EXPECT_NE(log.find("GetTicketCookieHeader=Cook**"), std::string::npos) << log;
    for (const char* secret : {web_token, temp_token})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
}

TEST_F(Login_mgr_test, library_path_comes_from_tarnis_ini) {
    struct Case {
        const char* tarnis_ini;
        bool loads;
    };
    const Case cases[] = {
        {nullptr, true},
        {"[other]\ndll_path=elsewhere/libLMLogin.so\n", true},
        {"[login]\ndll_path=login\\LMLogin.dll\n", true},
        {"[LOGIN]\nDLL_PATH=login/libLMLogin.so\n", true},
        {"[login]\ndll_path=elsewhere\\LMLogin.dll\n", false},
    };
    install_library();
    for (const Case& c : cases) {
        fs::remove(dir_.path() / "tarnis.ini");
        if (c.tarnis_ini != nullptr)
            write_tarnis_ini(c.tarnis_ini);
        EXPECT_EQ(make_login_mgr()->init(), c.loads) << (c.tarnis_ini ? c.tarnis_ini : "none");
    }
}

// Without a working login object the launcher's ticket is the web ticket and no temporary
// token is asked for, although the library's settings hold both tokens.
TEST_F(Login_mgr_test, failed_init_falls_back_to_the_launcher_ticket) {
    struct Case {
        const char* name;
        bool library_present;
        const char* settings;
    };
    const Case cases[] = {
        {"library absent", false, ""},
        {"initialisation fails", true, "fail_init=1"},
        {"account refused", true, "fail_use_account=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.library_present)
            install_library(c.settings);
        const auto login_mgr = make_login_mgr();
        EXPECT_FALSE(login_mgr->init());
        login_mgr->UpdateTicket(launcher_ticket);
        EXPECT_EQ(login_mgr->GetWebSt(), launcher_ticket);
        EXPECT_EQ(login_mgr->GetClientSt(), "");
        EXPECT_EQ(login_mgr->lumora_id(), 42);
        login_mgr->uninit();
        fs::remove_all(dir_.path() / "login");
    }
}

TEST_F(Login_mgr_test, missing_tokens_leave_their_fall_backs) {
    install_library("no_web_token=1\nrefuse_temp_token=1");
    const auto login_mgr = make_login_mgr();
    ASSERT_TRUE(login_mgr->init());
    login_mgr->UpdateTicket(launcher_ticket);
    EXPECT_EQ(login_mgr->GetWebSt(), launcher_ticket);
    EXPECT_EQ(login_mgr->GetClientSt(), "");
}

TEST_F(Login_mgr_test, temporary_token_with_an_error_code_is_dropped) {
    install_library("temp_token_error=5");
    const auto login_mgr = make_login_mgr();
    ASSERT_TRUE(login_mgr->init());
    EXPECT_EQ(login_mgr->GetClientSt(), "");
}

// The first token comes after GetClientSt gave up; the second request must get its own token
// whether the late one comes before that request or while it waits.
TEST_F(Login_mgr_test, late_temporary_token_is_not_taken_for_the_next_request) {
    struct Case {
        const char* name;
        int late_delay_ms;
        std::chrono::milliseconds pause;
        int fresh_delay_ms;
    };
    const Case cases[] = {
        {"late token arrives during the next request", 4000, 0ms, 1500},
        {"late token arrives between the requests", 3700, 1200ms, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_library();
        write_temp_token("late-token", c.late_delay_ms);
        const auto login_mgr = make_login_mgr();
        ASSERT_TRUE(login_mgr->init());
        EXPECT_EQ(login_mgr->GetClientSt(), "");

        std::this_thread::sleep_for(c.pause);
        write_temp_token("fresh-token", c.fresh_delay_ms);
        EXPECT_EQ(login_mgr->GetClientSt(), "fresh-token");
        login_mgr->uninit();
        fs::remove_all(dir_.path() / "login");
    }
}

TEST_F(Login_mgr_test, cookie_header_without_library) {
    struct Case {
        std::int64_t lumora_id;
        std::vector<std::string> launcher_tickets;
        const char* header;
    };
    const Case cases[] = {
        {42,
         {launcher_ticket},
         "Cookie:zast_biz_ticket=launcher-ticket;zast_ticket=launcher-ticket;zast_id=42"},
        {42, {}, "Cookie:zast_biz_ticket=;zast_ticket=;zast_id=42"},
        {7, {"first", ""}, "Cookie:zast_biz_ticket=first;zast_ticket=first;zast_id=7"},
        {7, {"first", "second"}, "Cookie:zast_biz_ticket=second;zast_ticket=second;zast_id=7"},
        {-1, {}, "Cookie:zast_biz_ticket=;zast_ticket=;zast_id=18446744073709551615"},
        {std::numeric_limits<std::int64_t>::min(),
         {},
         "Cookie:zast_biz_ticket=;zast_ticket=;zast_id=9223372036854775808"},
    };
    for (const Case& c : cases) {
        common::launch_info().lumora_id = c.lumora_id;
        const auto login_mgr = make_login_mgr();
        EXPECT_FALSE(login_mgr->init());
        for (const std::string& ticket : c.launcher_tickets)
            login_mgr->UpdateTicket(ticket);
        EXPECT_EQ(login_mgr->GetTicketCookieHeader(), c.header);
    }
}

}  // namespace
}  // namespace omra_zast::login_mgr
