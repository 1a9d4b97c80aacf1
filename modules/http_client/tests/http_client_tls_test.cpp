// HTTPS against the web-service simulator with a throw-away CA: verification fails while the
// CA is not trusted and succeeds once the client's CA bundle names it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_test_support.h"
#include "http_client/http_client.h"
#include "sim_process.h"
#include "support/child_process.h"

namespace {

using namespace http_client_test;
using omra_zast::http_util::get_http_client;
using web_service_sim::testing::make_test_ca;
using web_service_sim::testing::Sim_process;
using web_service_sim::testing::Test_ca;

// Each test gets a new temporary folder, a CA made inside it, and a simulator started with that
// folder and CA. The members must stay in this order: members are built in declaration order, `ca`
// uses `folder`'s path, and `sim` takes `&ca`.
class Http_client_tls : public testing::Test {
protected:
    // The CA bundle is set on the object that get_http_client returns, not on the fixture, so it
    // is reset to empty after each test and a trust granted here does not carry over.
    void TearDown() override { get_http_client().set_ca_bundle(""); }

    velk_test::Temp_dir folder;
    Test_ca ca = make_test_ca(folder.path() / "ca");
    Sim_process sim{{folder.path(), &ca, {"--eog-base", "0"}}};
};

TEST_F(Http_client_tls, an_untrusted_server_fails_verification_in_the_callback) {
    // An empty bundle and a path to a missing file must both end in the same verification failure.
    for (const std::string bundle : {"", "/nonexistent-velk/ca.pem"}) {
        SCOPED_TRACE("bundle: " + bundle);
        get_http_client().set_ca_bundle(bundle);
        const auto delivery = run_task(Http_task::create(sim.url("/status/200")));
        ASSERT_TRUE(delivery);
        EXPECT_EQ(delivery->res.status, 1024);
        EXPECT_LT(delivery->res.curl_code, 0);
        // -7 is what a refused connection gives in the transfer tests, so this shows a connection
        // was made and failed at verification.
        EXPECT_NE(delivery->res.curl_code, -7);
        EXPECT_EQ(delivery->res.http_code, 0);
        EXPECT_EQ(delivery->res.rsp_data, "");
    }
    // The handshake fails before any HTTP request is sent, so the simulator records nothing.
    EXPECT_TRUE(sim.requests().empty()) << "nothing was sent to an unverified peer";
}

TEST_F(Http_client_tls, the_ca_bundle_setting_makes_the_server_trusted) {
    // Naming the CA's certificate file as the bundle makes the simulator's certificate verify.
    get_http_client().set_ca_bundle(ca.ca_certificate.string());
    const std::vector<std::string> headers{"Cookie: ticket=abc",
                                           "Content-Type:application/json;charset=utf-8",
                                           "Referer:https://site.example/"};
    auto task = Http_task::create(
        sim.url("/api/v1/lumora.sarto.game.GameProfile/GetUserSetting"),
        R"({"app_id":"mok1015","from_src":"lumora_client","keys":["eog_stat"],"name":"velk.json"})"
        "\n");
    task->set_timeout(10).set_headers(headers);
    const auto delivery = run_task(std::move(task));
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->res.status, 0);
    EXPECT_EQ(delivery->res.http_code, 200);
    EXPECT_EQ(delivery->res.rsp_data,
              R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":0,"user":1}}})");

    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    // The line was sent as "Cookie: ticket=abc", but the recorded value has no leading space.
    EXPECT_EQ(header_values(requests[0], "Cookie"), std::vector<std::string>{"ticket=abc"});
}

TEST_F(Http_client_tls, skipping_verification_reaches_an_untrusted_server) {
    auto task = Http_task::create(sim.url("/status/200"));
    // No bundle is set here, because TearDown left it empty, so only the skip lets the request
    // through.
    task->skip_tls_verification();
    const auto delivery = run_task(std::move(task));
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->res.status, 0);
    EXPECT_EQ(delivery->res.http_code, 200);
}

}  // namespace
