/*
 * Checks that the system firewall policy offers no profile of either type, and that its debug
 * notice reaches standard error once even though the policy is made twice.
 */
#include "platform/firewall.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace platform::firewall {
namespace {

TEST(SystemFirewallPolicy, HasNoProfileAndSaysSoOncePerProcess) {
    testing::Stderr_capture capture;
    for (int round = 0; round < 2; ++round) {
        const auto policy = make_system_policy();
        ASSERT_NE(policy, nullptr);
        EXPECT_EQ(policy->profile(Profile_type::standard), nullptr);
        EXPECT_EQ(policy->profile(Profile_type::current), nullptr);
    }
    EXPECT_EQ(capture.text(),
              "[debug] [firewall] Linux has no per-program firewall authorisation to change\n");
}

}  // namespace
}  // namespace platform::firewall
