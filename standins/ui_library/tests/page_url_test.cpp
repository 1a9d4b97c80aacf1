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

struct Refused {
    std::string url;
    std::string reason;
};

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

    void expect_refused(const std::vector<Refused>& cases) {
        for (const Refused& c : cases) {
            EXPECT_FALSE(resolve(c.url)) << c.url;
            EXPECT_NE(error_.find(c.reason), std::string::npos) << c.url << ": " << error_;
        }
    }

    void set_base(const std::string& base) {
        std::ofstream("tarnis.ini") << "[UI]\nPage_Base_Url = " << base << "\n";
    }

    // The pages' folder as a file URL.
    std::string assets() const { return "file://" + (folder_.path() / "assets").string(); }

    platform::testing::Temp_dir folder_;
    fs::path saved_;
    std::string error_;
};

TEST_F(Page_url_test, HttpsLoopbackHttpAndFilesOfThePagesFolderAreTakenAsTheyAre) {
    for (const std::string& url : std::vector<std::string>{
             "https://example.org/a?b#c", "HTTPS://example.org/", "http://127.0.0.1:8080/p.html",
             "http://127.255.0.10/", "http://localhost/x", "HTTP://LocalHost:80/",
             "http://[::1]:8080/x", assets() + "/pages/index.html?x=1#y",
             assets() + "/pages/a%20b.html", assets() + "/./pages/index.html"}) {
        EXPECT_EQ(resolve(url), url) << error_;
    }
}

TEST_F(Page_url_test, RelativeUrlsResolveAgainstTheAssetsFolderOrTheConfiguredBase) {
    EXPECT_EQ(resolve("pages/eog_stat/index.html?x=1"),
              assets() + "/pages/eog_stat/index.html?x=1");
    EXPECT_EQ(resolve("pages/a b.html"), assets() + "/pages/a%20b.html");

    set_base("http://127.0.0.1:8080/pages");
    EXPECT_EQ(resolve("eog_stat/index.html"), "http://127.0.0.1:8080/pages/eog_stat/index.html");
    set_base("https://cdn.example/ui/");
    EXPECT_EQ(resolve("index.html"), "https://cdn.example/ui/index.html");
    set_base(assets() + "/pages");
    EXPECT_EQ(resolve("index.html"), assets() + "/pages/index.html");
}

TEST_F(Page_url_test, PagesFromAnywhereElseAreRefused) {
    expect_refused({
        {"javascript:alert(1)", "only https, http from this machine and files"},
        {"data:text/html,x", "only https, http from this machine and files"},
        {"ftp://127.0.0.1/x", "only https, http from this machine and files"},
        {"http://example.org/", "from this machine only"},
        {"http://127.0.0.1.example.org/", "from this machine only"},
        // Other spellings of an address, read by browsers by rules of their own.
        {"http://0127.0.0.1/", "from this machine only"},
        {"http://127.1/", "from this machine only"},
        {"http://2130706433/", "from this machine only"},
        {"http://127.0.0.%31/", "is refused"},
        {"http://[::ffff:127.0.0.1]/", "from this machine only"},
        {"http:127.0.0.1/x", "from this machine only"},
        {"http:///127.0.0.1/x", "from this machine only"},
        {"http://user@127.0.0.1/", "names a user"},
        // Browsers read '\\' as '/' and drop tabs: the host would be another one.
        {"http://evil.example\\@127.0.0.1/", "a backslash"},
        {"http://127.0.0.1\t.evil.example/", "a control character"},
        {"https://example.org/a b", "a space"},
        {"file:///etc/passwd", "not below the pages' folder"},
        {assets(), "not below the pages' folder"},
        {assets() + "x/a.html", "not below the pages' folder"},
        {assets() + "/../secret.html", "climbs"},
        {assets() + "/pages/%2e%2E/../secret.html", "climbs"},
        {assets() + "/..%2fsecret.html", "names no local file"},
        {"file://localhost" + (folder_.path() / "assets/a.html").string(), "with a host"},
    });
}

TEST_F(Page_url_test, RelativeUrlsThatClimbOrStartAtARootAreRefused) {
    expect_refused({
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
    });
    // Dots that do not climb are fine.
    EXPECT_TRUE(resolve("pages/..x/./a.html")) << error_;
    EXPECT_TRUE(resolve("pages/a.html?next=../b")) << error_;
}

TEST_F(Page_url_test, ABaseFromAnywhereElseRefusesEveryRelativePage) {
    for (const std::string& base : std::vector<std::string>{
             "http://example.org/pages/", "file:///tmp/", assets() + "/../", "pages/"}) {
        set_base(base);
        expect_refused({{"index.html", "the page base URL \"" + base + "\" is refused"}});
    }
}

}  // namespace
