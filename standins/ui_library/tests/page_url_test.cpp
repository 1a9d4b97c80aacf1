#include "page_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using tarnis_fact::resolve_page_url;

// Runs the test in a folder of its own, as the helper runs in its folder.
class Page_url_test : public testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        fs::current_path(folder_.path());
    }
    void TearDown() override { fs::current_path(saved_); }

    std::optional<std::string> resolve(const std::string& url) {
        error_.clear();
        return resolve_page_url(url, error_);
    }

    platform::testing::Temp_dir folder_;
    fs::path saved_;
    std::string error_;
};

TEST_F(Page_url_test, AbsoluteUrlsAreTakenAsTheyAre) {
    for (const std::string url :
         {"https://example.org/a?b#c", "HTTP://example.org/", "file:///opt/pages/index.html"}) {
        EXPECT_EQ(resolve(url), url);
    }
}

TEST_F(Page_url_test, RelativeUrlsResolveAgainstTheAssetsFolderOrTheConfiguredBase) {
    const std::string assets = "file://" + (folder_.path() / "assets").string() + "/";
    EXPECT_EQ(resolve("pages/eog_stat/index.html?x=1"), assets + "pages/eog_stat/index.html?x=1");
    EXPECT_EQ(resolve("pages/a b.html"), assets + "pages/a%20b.html");

    std::ofstream("tarnis.ini") << "[UI]\nPage_Base_Url = http://127.0.0.1:8080/pages\n";
    EXPECT_EQ(resolve("eog_stat/index.html"), "http://127.0.0.1:8080/pages/eog_stat/index.html");
}

TEST_F(Page_url_test, OtherSchemesAndClimbingPathsAreRefused) {
    struct Case {
        std::string url;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"javascript:alert(1)", "neither http(s), file nor relative"},
        {"data:text/html,x", "neither http(s), file nor relative"},
        {"", "leaves the pages' folder"},
        {"/etc/passwd", "leaves the pages' folder"},
        {"\\etc\\passwd", "leaves the pages' folder"},
        {"pages/../../x.html", "leaves the pages' folder"},
        {"pages\\..\\..\\x.html", "leaves the pages' folder"},
        {"pages/%2E%2e/x.html", "leaves the pages' folder"},
        {"pages/.%2e/x.html", "leaves the pages' folder"},
        {std::string(5000, 'a'), "longer than"},
        {std::string("..\0x/a.html", 11), "NUL"},
        {std::string("http://127.0.0.1/\0../x", 23), "NUL"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(resolve(c.url)) << c.url;
        EXPECT_NE(error_.find(c.reason), std::string::npos) << error_;
    }
    // Dots that do not climb are fine.
    EXPECT_TRUE(resolve("pages/..x/./a.html")) << error_;
    EXPECT_TRUE(resolve("pages/a.html?next=../b")) << error_;
}

}  // namespace
