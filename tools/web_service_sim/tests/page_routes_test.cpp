// The pages of the UI library's windows come from here in tests and the demo: files below the
// folder, typed for the page engine, and nothing outside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim_routes.h"
#include "test_support.h"

namespace {

using namespace web_service_sim;
namespace fs = std::filesystem;

void write_file(const fs::path& file, const std::string& text) {
    // Creates the parent folders so that nested pages can be written in one call. Binary mode
    // keeps bytes such as the PNG header's CR LF unchanged.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class Page_routes_test : public testing::Test {
protected:
    void SetUp() override {
        write_file(pages() / "eog_stat/index.html", "<html></html>");
        write_file(pages() / "eog_stat/eog_stat.css", "body {}");
        write_file(pages() / "eog_stat/eog_stat.js", "void 0;");
        // The explicit length of 9 keeps the trailing NUL byte in the string.
        write_file(pages() / "img/logo.png", std::string("\x89PNG\r\n\x1a\n\0", 9));
        write_file(pages() / "notes.txt", "notes");
        // secret.txt lies beside the pages folder, not inside it.
        write_file(root_.path() / "secret.txt", "secret");
        // link.txt is inside the folder but points out of it, and the tests expect it to be
        // refused with 404.
        fs::create_symlink(root_.path() / "secret.txt", pages() / "link.txt");
    }

    fs::path pages() const { return root_.path() / "pages"; }

    // Builds fresh routes on each call with only pages_dir set, and the request has no headers and
    // no body.
    Sim_response get(const std::string& path, const std::string& method = "GET") {
        Sim_config config;
        config.pages_dir = pages();
        return Sim_routes(config).answer({method, path, {}, {}});
    }

    platform::testing::Temp_dir root_;
};

// An unknown extension such as .txt falls back to application/octet-stream, and a "./" segment
// still resolves to the file.
TEST_F(Page_routes_test, FilesAreServedWithTheirType) {
    const struct {
        const char* path;
        const char* content_type;
        std::string body;
    } cases[] = {
        {"/pages/eog_stat/index.html", "text/html; charset=utf-8", "<html></html>"},
        {"/pages/eog_stat/eog_stat.css", "text/css; charset=utf-8", "body {}"},
        {"/pages/eog_stat/eog_stat.js", "text/javascript; charset=utf-8", "void 0;"},
        {"/pages/./eog_stat/index.html", "text/html; charset=utf-8", "<html></html>"},
        {"/pages/img/logo.png", "image/png", std::string("\x89PNG\r\n\x1a\n\0", 9)},
        {"/pages/notes.txt", "application/octet-stream", "notes"},
    };
    for (const auto& c : cases) {
        const Sim_response response = get(c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(response.content_type, c.content_type) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
}

// Parent segments, a doubled slash, backslashes and an empty file name are rejected with 400. The
// outward symlink, a missing file and a folder give 404. No body may contain "secret".
TEST_F(Page_routes_test, NothingOutsideTheFolderIsServed) {
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/pages/../secret.txt", 400},
        {"/pages/eog_stat/../../secret.txt", 400},
        {"/pages/..", 400},
        {"/pages//etc/passwd", 400},
        {"/pages/eog_stat\\..\\..\\secret.txt", 400},
        {"/pages/", 400},
        {"/pages/link.txt", 404},
        {"/pages/missing.html", 404},
        {"/pages/eog_stat", 404},
    };
    for (const auto& c : cases) {
        const Sim_response response = get(c.path);
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.body.find("secret"), std::string::npos) << c.path;
    }
}

TEST_F(Page_routes_test, OnlyGetIsAPageRequestAndOnlyWithAFolder) {
    EXPECT_EQ(get("/pages/eog_stat/index.html", "POST").status, 404);
    // A default Sim_config has no pages_dir, so even a GET for an existing page gets 404.
    EXPECT_EQ(Sim_routes(Sim_config{}).answer({"GET", "/pages/eog_stat/index.html", {}, {}}).status,
              404);
}

}  // namespace
