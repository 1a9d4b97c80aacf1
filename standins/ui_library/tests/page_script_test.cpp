#include "page_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarnis_fact::broadcast_delivery_script;
using tarnis_fact::page_call_script;

TEST(Page_script, TextsReachScriptsOnlyAsStringLiterals) {
    struct Case {
        std::string function;
        std::string parameter;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"onAnswer", R"({"retCode":0})", R"(void window["onAnswer"]("{\"retCode\":0}");)"},
        {"f\"]);alert(1);//", "x", R"(void window["f\"]);alert(1);//"]("x");)"},
        {"f", "</script>\n\\", R"(void window["f"]("</script>\n\\");)"},
        // Line and paragraph separators end a line in older engines; other text is escaped.
        {"f", "\xe2\x80\xa8\xe2\x80\xa9\xc3\xa9", R"(void window["f"]("\u2028\u2029\u00e9");)"},
        // Broken UTF-8 is repaired, never passed raw.
        {"f", "a\xff\xfe", R"(void window["f"]("a\ufffd\ufffd");)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_call_script(c.function, c.parameter), c.script) << c.parameter;
    }
}

TEST(Page_script, BroadcastsGoToThePagesHandlersWhenItHasAny) {
    EXPECT_EQ(broadcast_delivery_script("score", "{\"a\":\"\\u0000\"}"),
              R"(void window.__tarnisDeliverBroadcast?.("score", "{\"a\":\"\\u0000\"}");)");
}

}  // namespace
