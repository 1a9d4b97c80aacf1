#include "login_mgr/mask_ticket.h"

#include <gtest/gtest.h>

namespace omra_zast::login_mgr {
namespace {

TEST(Mask_ticket, shows_at_most_a_short_prefix_and_keeps_the_length) {
    struct Case {
        const char* ticket;
        const char* masked;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "***"},
        {"abcdefgh", "ab******"},
        {"abcdefghijklmnopq", "abcd*************"},
        {"Cookie:zast_biz_ticket=secret;", "Cook**************************"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask_ticket(c.ticket), c.masked) << c.ticket;
}

}  // namespace
}  // namespace omra_zast::login_mgr
