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

TEST(Mask_url, hides_what_can_carry_a_ticket_and_keeps_where_it_goes) {
    struct Case {
        const char* url;
        const char* masked;
    };
    const Case cases[] = {
        {"https://www.lumora.example/match/123", "https://www.lumora.example/match/123"},
        {"https://evil.example/steal?t=zast_biz_ticket%3Dsecret0123",
         "https://evil.example/steal?t=zast************************"},
        {"https://h.example/p?a=1&ticket=abcdefghijklmnop&flag",
         "https://h.example/p?a=*&ticket=abcd************&f***"},
        {"https://h.example/p#ticket=abcdefghijklmnop",
         "https://h.example/p#tick*******************"},
        {"https://user:secretsecret@h.example/p", "https://user*************@h.example/p"},
        {"https://h.example/a@b", "https://h.example/a@b"},
        {"https://h.example/p?", "https://h.example/p?"},
        {"no url at all", "no url at all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask_url(c.url), c.masked) << c.url;
}

}  // namespace
}  // namespace omra_zast::login_mgr
