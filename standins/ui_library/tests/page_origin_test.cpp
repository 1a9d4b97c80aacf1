#include "page_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tarnis_fact::Page_origin;

struct Case {
    std::string page;
    std::string uri;
    bool ours;
};

TEST(Page_origin, AnHttpPagesOriginIsItsSchemeHostAndPort) {
    const std::string page = "http://127.0.0.1:8080/pages/eog_stat/index.html";
    const std::vector<Case> cases = {
        {page, page, true},
        {page, "http://127.0.0.1:8080/other/place.html?q=1#f", true},
        {page, "http://127.0.0.1:8080", true},
        {page, "HTTP://127.0.0.1:8080/x", true},
        {page, "http://127.0.0.1:8081/pages/eog_stat/index.html", false},
        {page, "https://127.0.0.1:8080/", false},
        {page, "http://127.0.0.1/", false},
        {page, "http://localhost:8080/", false},
        // User information is refused outright: the host is what follows the '@'.
        {page, "http://127.0.0.1:8080@evil.example/", false},
        {page, "http://evil.example@127.0.0.1:8080/", false},
        {page, "http://127.0.0.1:8080\\@evil.example/", false},
        {page, "http://127.0.0.1:8080.evil.example/", false},
        {page, "http://127.0.0.1%3a8080/", false},
        {page, "http://127.0.0.1:8080 /", false},
        {page, std::string("http://127.0.0.1:8080/\0x", 24), false},
        {page, "//127.0.0.1:8080/", false},
        {page, "data:text/html,<script>alert(1)</script>", false},
        {page, "about:blank", false},
        {page, "blob:http://127.0.0.1:8080/0f1e2d3c", false},
        {page, "javascript:alert(1)", false},
        {page, "", false},
        {page, "http://127.0.0.1:8080/" + std::string(70000, 'a'), false},
        // Default ports and the case of names.
        {"http://Example.ORG/a", "http://example.org:80/b", true},
        {"https://example.org/a", "https://EXAMPLE.org:443/", true},
        {"https://example.org/a", "https://example.org:80/", false},
        {"https://example.org/a", "http://example.org:443/", false},
        {"http://[::1]:8080/a", "http://[::1]:8080/b", true},
        {"http://[::1]:8080/a", "http://[::1%25eth0]:8080/b", false},
    };
    for (const Case& c : cases) {
        const std::optional<Page_origin> origin = Page_origin::of_page(c.page);
        ASSERT_TRUE(origin) << c.page;
        EXPECT_EQ(origin->holds(c.uri), c.ours) << c.page << " holding " << c.uri;
    }
}

TEST(Page_origin, AFilePagesOriginIsItsFolderAndWhatIsBelow) {
    const std::string folder = "file:///opt/helper/assets/pages/eog_stat/";
    const std::string page = folder + "index.html";
    const std::vector<Case> cases = {
        {page, page, true},
        {page, folder + "other.html", true},
        {page, folder + "sub/x.html?q=1#f", true},
        {page, folder + "a%20b.html", true},
        {page, "file://localhost/opt/helper/assets/pages/eog_stat/x.html", true},
        {page, "FILE:///opt/helper/assets/pages/eog_stat/x.html", true},
        {page, "file:///opt/helper/assets/pages/other/x.html", false},
        {page, "file:///opt/helper/assets/pages/eog_stat_evil/x.html", false},
        {page, "file:///opt/helper/assets/pages/eog_stat", false},
        {page, folder + "../../../../../etc/passwd", false},
        {page, folder + "%2e%2e/x.html", false},
        {page, folder + "%2E./x.html", false},
        {page, folder + "./x.html", false},
        {page, "file:///opt/helper/assets/pages/eog_stat%2f..%2fx.html", false},
        {page, folder + "%00x.html", false},
        {page, folder + "..\\x.html", false},
        {page, "file://evil.example/opt/helper/assets/pages/eog_stat/x.html", false},
        {page, "file://localhost:/opt/helper/assets/pages/eog_stat/x.html", false},
        {page, "file:/opt/helper/assets/pages/eog_stat/x.html", false},
        {page, "http://127.0.0.1/opt/helper/assets/pages/eog_stat/x.html", false},
        {page, "about:blank", false},
    };
    for (const Case& c : cases) {
        const std::optional<Page_origin> origin = Page_origin::of_page(c.page);
        ASSERT_TRUE(origin) << c.page;
        EXPECT_EQ(origin->holds(c.uri), c.ours) << c.page << " holding " << c.uri;
    }
}

TEST(Page_origin, PagesWithoutAnOriginOfTheirOwnHaveNone) {
    for (const std::string page :
         {"data:text/html,x", "about:blank", "blob:http://127.0.0.1:8080/x", "ftp://example.org/",
          "javascript:alert(1)", "file://evil.example/x.html", "file:///opt/%2e%2e/x.html",
          "http://user@example.org/", "pages/eog_stat/index.html", ""}) {
        EXPECT_FALSE(Page_origin::of_page(page)) << page;
    }
}

TEST(Page_origin, LogLinesNameTheOrigin) {
    EXPECT_EQ(Page_origin::of_page("HTTP://Example.org/a/b")->text(), "http://example.org:80");
    EXPECT_EQ(Page_origin::of_page("https://[::1]/a")->text(), "https://[::1]:443");
    EXPECT_EQ(Page_origin::of_page("file:///opt/a%20b/index.html")->text(), "file:///opt/a b/");
}

}  // namespace
