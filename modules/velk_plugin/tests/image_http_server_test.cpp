/*
 * Tests the loopback image server that serves files at registered URLs, the parser of those URLs,
 * and Match_pictures, which lists a match's pictures with a URL for each. No thread serves the
 * requests: fetch drives a libcurl multi transfer on the test thread and calls server.poll()
 * between its steps, so the server makes progress only when polled. Results are checked by status,
 * content type and body, and by exact log messages written since the fixture's mark. Each fixture
 * test gets a fresh temporary folder, a port that was free when the fixture was built, and a
 * server that is uninitialized on teardown.
 */
#include "image_server/image_http_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "image_server/image_http_url.h"
#include "image_server/match_pictures.h"
#include "platform/local_socket.h"
#include "support/test_support.h"
#include "test_support.h"

namespace omra_zast::mira_plugin {
namespace {

namespace fs = std::filesystem;
using platform::testing::Temp_dir;
using velk_plugin_test::Log_capture;

Log_capture& log_capture() {
    static Log_capture capture;
    return capture;
}

// Whether the log since the mark has a line with exactly this message.
bool logged(const std::string& message) {
    // Log lines carry a prefix up to a tab. Only the text after the first tab is compared, and it
    // must match whole, so a message that is merely part of a line does not count.
    std::istringstream lines(log_capture().since_mark());
    for (std::string line; std::getline(lines, line);) {
        if (const auto tab = line.find('\t');
            tab != std::string::npos && line.substr(tab + 1) == message)
            return true;
    }
    return false;
}

// A TCP socket bound to 127.0.0.1 on a port the system chose; listening when asked.
platform::Owned_fd bound_loopback_socket(bool listening) {
    // SOCK_CLOEXEC keeps the descriptor out of any process started from the test.
    platform::Owned_fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // address{} leaves sin_port at 0, so bind lets the kernel pick a free port. EXPECT is used
    // instead of ASSERT because gtest's ASSERT cannot return from a function that returns a value.
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
        // A listening socket holds the port, so a server that tries to bind it meets EADDRINUSE,
        // which AFailedRegistrationSkipsOnlyItsUrl relies on.
        EXPECT_EQ(::listen(socket.get(), 1), 0);
    }
    return socket;
}

// Converts the bound port from network byte order. The result of getsockname is not checked; if it
// fails, the zeroed address gives port 0.
std::uint16_t port_of(const platform::Owned_fd& socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// A port that was free a moment ago.
std::uint16_t free_port() {
    return port_of(bound_loopback_socket(false));
}

// header is one extra raw line. Tests use "Host: …" to replace curl's own Host header and
// "X-Filler: …" to make the request large.
struct Request {
    std::string url;
    std::string method = "GET";
    std::string header = {};  // one more header line, or none
};

// result is the CURLcode of the transfer, such as CURLE_COULDNT_CONNECT when nothing listens.
// status and content_type stay 0 and "" when no response arrives.
struct Reply {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string content_type;
    std::string body;
};

// These deleters let unique_ptr release the curl handles on every path out of fetch.
struct Easy_release {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct Multi_release {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct Headers_release {
    void operator()(curl_slist* headers) const { curl_slist_free_all(headers); }
};

// This is the libcurl write callback. Returning size * count tells curl the whole chunk was taken;
// any other count would abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// POST gets a small form body so curl really sends a POST. HEAD uses CURLOPT_NOBODY, which makes
// curl send HEAD and expect no body. GET is curl's default and needs nothing.
void set_method(CURL* easy, const std::string& method) {
    if (method == "POST")
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "name=value");
    else if (method == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

// Runs the request on this thread and polls the server between the transfer's steps, as the
// plugin's tick would.
Reply fetch(image_http_server& server, const Request& request) {
    // The header list must outlive the transfer, so it is held for the whole function. A null list
    // means curl sends no extra headers.
    const std::unique_ptr<CURL, Easy_release> easy(curl_easy_init());
    const std::unique_ptr<curl_slist, Headers_release> headers(
        request.header.empty() ? nullptr : curl_slist_append(nullptr, request.header.c_str()));
    Reply reply;
    curl_easy_setopt(easy.get(), CURLOPT_URL, request.url.c_str());
    // NOPROXY "*" keeps any proxy set in the environment out of loopback requests. The 20 s
    // timeout ends a transfer that never gets an answer.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);
    set_method(easy.get(), request.method);

    const std::unique_ptr<CURLM, Multi_release> multi(curl_multi_init());
    curl_multi_add_handle(multi.get(), easy.get());
    // Each pass lets curl send or receive, then lets the server accept, read and write. While the
    // transfer runs, curl_multi_poll waits at most 10 ms for curl's sockets, which caps how long
    // the server goes unpolled. Without server.poll() no answer would come and the transfer would
    // hit the timeout.
    for (int running = 1; running;) {
        curl_multi_perform(multi.get(), &running);
        server.poll();
        if (running)
            curl_multi_poll(multi.get(), nullptr, 0, 10, nullptr);
    }
    // The finished transfer's message carries its result. If there is no message, the transfer
    // never completed and CURLE_FAILED_INIT stands in.
    int left = 0;
    const CURLMsg* done = curl_multi_info_read(multi.get(), &left);
    reply.result = done ? done->data.result : CURLE_FAILED_INIT;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    const char* content_type = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &content_type);
    reply.content_type = content_type ? content_type : "";
    // The easy handle leaves the multi before either is cleaned up. multi is declared after easy,
    // so it is destroyed first.
    curl_multi_remove_handle(multi.get(), easy.get());
    return reply;
}

// Bytes of every value, more than one socket buffer's worth.
std::string image_bytes(char seed) {
    // Byte i is (i * 7 + seed) cut to a char. Seeds 'a' and 'b' differ by one, so the two images
    // differ at every index, and a swapped, cut or reordered body fails the comparison.
    std::string bytes(300 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + seed);
    return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class Image_http_server_test : public ::testing::Test {
protected:
    // Marking in the constructor makes logged() see only the lines of this test.
    Image_http_server_test() { log_capture().mark(); }
    // Uninitializing here releases the server's listeners after each test. A test that already
    // called UnInit gets false and a log line, which nothing checks.
    ~Image_http_server_test() override { server_.UnInit(); }

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }
    std::string file(const std::string& name) const { return (folder_.path() / name).string(); }
    // "a.jpg" and "b.jpg", served at /img/a.jpg and at /img/b.jpg?v=2.
    void serve_two_images() {
        write_file(file("a.jpg"), image_a_);
        write_file(file("b.jpg"), image_b_);
        ASSERT_TRUE(server_.Init());
        ASSERT_TRUE(server_.AddUrl(
            {{file("a.jpg"), url("/img/a.jpg")}, {file("b.jpg"), url("/img/b.jpg?v=2")}}));
    }
    Reply get(const std::string& target) { return fetch(server_, {url(target)}); }

    Temp_dir folder_;
    // Members are initialized in declaration order, so the port is chosen and the image bytes are
    // built before server_ is constructed.
    const std::uint16_t port_ = free_port();
    const std::string image_a_ = image_bytes('a');
    const std::string image_b_ = image_bytes('b');
    image_http_server server_;
};

struct Url_case {
    const char* url;
    bool accepted;
    const char* host = "";
    std::uint16_t port = 0;
    const char* origin = "";
};

TEST(Image_http_url, TakesHostAndPortOfHttpUrlsWithAPath) {
    const Url_case cases[] = {
        {"http://127.0.0.1:8080/img/a.jpg?v=1", true, "127.0.0.1", 8080, "http://127.0.0.1:8080"},
        {"http://localhost:1/", true, "localhost", 1, "http://localhost:1"},
        {"http://[::1]:65535/a", true, "::1", 65535, "http://[::1]:65535"},
        {"https://127.0.0.1:8080/a", false},
        {"HTTP://127.0.0.1:8080/a", false},
        {"http://127.0.0.1/a", false},
        {"http://127.0.0.1:/a", false},
        {"http://127.0.0.1:0/a", false},
        {"http://127.0.0.1:65536/a", false},
        {"http://127.0.0.1:80x/a", false},
        {"http://127.0.0.1:8080", false},
        {"http://127.0.0.1:8080?a=/b", false},
        {"http://:8080/a", false},
        {"http://::1:8080/a", false},
        {"http://user@127.0.0.1:8080/a", false},
        {"", false},
    };
    for (const Url_case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = parse_image_http_url(c.url);
        ASSERT_EQ(parsed.has_value(), c.accepted);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->origin, c.origin);
    }
}

// An image of 0 means a 404 that must carry no body and no content type.
struct Get_case {
    const char* target;
    long status;
    char image;  // 'a', 'b' or none
};

// Matching is exact on path and query as registered. A different case, a percent-encoded letter,
// or an extra, missing or changed query each get 404.
TEST_F(Image_http_server_test, AnswersTheFileOfExactlyTheRegisteredUrlQueryIncluded) {
    serve_two_images();
    const Get_case cases[] = {
        {"/img/a.jpg", 200, 'a'},   {"/img/b.jpg?v=2", 200, 'b'},
        {"/img/a.jpg?x=1", 404, 0}, {"/img/b.jpg", 404, 0},
        {"/img/b.jpg?v=3", 404, 0}, {"/img/A.jpg", 404, 0},
        {"/img/%61.jpg", 404, 0},   {"/img/", 404, 0},
        {"/unknown.jpg", 404, 0},
    };
    for (const Get_case& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply reply = get(c.target);
        ASSERT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        if (c.image) {
            EXPECT_EQ(reply.content_type, "image/jpeg");
            EXPECT_TRUE(reply.body == (c.image == 'a' ? image_a_ : image_b_));
        } else {
            EXPECT_EQ(reply.content_type, "");
            EXPECT_EQ(reply.body, "");
        }
        // Every GET is logged with its full URL whether it is served or not. A 200 logs the file
        // path as its entity, and a 404 logs an empty one.
        EXPECT_TRUE(logged("HandleHttpReqest GET request url=" + url(c.target)));
    }
    EXPECT_TRUE(logged("SendHttpResponse status_code=200 entity_data=" + file("a.jpg")));
    EXPECT_TRUE(logged("SendHttpResponse status_code=404 entity_data="));
}

// Each method other than GET gets 503 with no body and no content type. It is logged as an unknown
// request and never as a GET.
TEST_F(Image_http_server_test, AnswersOtherMethodsWith503AndNoBody) {
    serve_two_images();
    for (const char* method : {"POST", "HEAD", "DELETE"}) {
        SCOPED_TRACE(method);
        const Reply reply = fetch(server_, {url("/img/a.jpg"), method});
        ASSERT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(reply.body, "");
        EXPECT_EQ(reply.content_type, "");
    }
    EXPECT_TRUE(logged("HandleHttpReqest  a unknown request for " + url("/img/a.jpg")));
    EXPECT_TRUE(logged("SendHttpResponse status_code=503 entity_data="));
    EXPECT_FALSE(logged("HandleHttpReqest GET request url=" + url("/img/a.jpg")));
}

// The file is opened when the answer is sent, so removing it after registration still yields 200,
// but with an empty body and ENOENT logged. The other registered file is still served.
TEST_F(Image_http_server_test, AnswersADeletedFileWith200WithoutBody) {
    serve_two_images();
    fs::remove(file("a.jpg"));
    const Reply reply = get("/img/a.jpg");
    ASSERT_EQ(reply.result, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    EXPECT_TRUE(logged("SendHttpResponse CreateFileW error=" + std::to_string(ENOENT)));
    EXPECT_EQ(get("/img/b.jpg?v=2").body, image_b_);
}

// A 3500-byte header fits the server's request buffer and a 5000-byte one does not, so the limit
// lies between them. Oversized requests get 413, and a normal request afterwards is still served
// in full.
TEST_F(Image_http_server_test, AnswersARequestBeyondTheBufferWith413AndKeepsServing) {
    serve_two_images();
    struct Size_case {
        std::size_t filler;
        long status;
    };
    for (const Size_case c : {Size_case{3500, 200}, Size_case{5000, 413}, Size_case{20000, 413}}) {
        SCOPED_TRACE(c.filler);
        const Reply reply =
            fetch(server_, {url("/img/a.jpg"), "GET", "X-Filler: " + std::string(c.filler, 'f')});
        ASSERT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
    }
    EXPECT_TRUE(logged("SendHttpResponse status_code=413 entity_data="));
    const Reply next = get("/img/a.jpg");
    EXPECT_EQ(next.status, 200);
    EXPECT_TRUE(next.body == image_a_);
}

// A page whose own host name was rebound to the loopback address sends its own Host.
TEST_F(Image_http_server_test, AnswersOnlyRequestsForTheRegisteredHostAndPort) {
    serve_two_images();
    const std::string port = std::to_string(port_);
    struct Host_case {
        std::string host;
        long status;
    };
    // Only the exact host and port of the registered URL pass. Another name, localhost, a missing
    // port, an extra digit or an empty value all get 404 without the file, and the foreign host is
    // logged with the URL.
    const Host_case cases[] = {
        {"127.0.0.1:" + port, 200}, {"evil.example:" + port, 404},    {"localhost:" + port, 404},
        {"127.0.0.1", 404},         {"127.0.0.1:" + port + "0", 404}, {"", 404},
    };
    for (const Host_case& c : cases) {
        SCOPED_TRACE(c.host);
        const Reply reply = fetch(server_, {url("/img/a.jpg"), "GET", "Host: " + c.host});
        ASSERT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body == image_a_, c.status == 200);
    }
    EXPECT_TRUE(
        logged("HandleHttpReqest foreign host=evil.example:" + port + " url=" + url("/img/a.jpg")));
}

TEST_F(Image_http_server_test, ListensOnlyOnTheHostTheUrlNames) {
    serve_two_images();
    const std::string elsewhere = "http://127.0.0.2:" + std::to_string(port_) + "/img/a.jpg";
    EXPECT_EQ(fetch(server_, {elsewhere}).result, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(get("/img/a.jpg").status, 200);
}

// AddUrl before Init returns false and keeps nothing. After Init, nothing listens on the port, so
// the request cannot even connect, rather than getting 404.
TEST_F(Image_http_server_test, AddUrlBeforeInitRegistersNothing) {
    write_file(file("a.jpg"), image_a_);
    EXPECT_FALSE(server_.AddUrl({{file("a.jpg"), url("/img/a.jpg")}}));
    EXPECT_TRUE(logged("AddUrl is_init_==false"));
    ASSERT_TRUE(server_.Init());
    EXPECT_EQ(get("/img/a.jpg").result, CURLE_COULDNT_CONNECT);
}

// A second Init returns true, logs "Inited" and keeps the existing registrations.
TEST_F(Image_http_server_test, InitTwiceChangesNothing) {
    serve_two_images();
    EXPECT_TRUE(server_.Init());
    EXPECT_TRUE(logged("Inited"));
    EXPECT_TRUE(get("/img/a.jpg").body == image_a_);
}

// UnInit closes the listeners and drops the registrations. After Init again, nothing listens until
// AddUrl.
TEST_F(Image_http_server_test, UnInitStopsServingAndInitStartsOver) {
    serve_two_images();
    ASSERT_EQ(get("/img/a.jpg").status, 200);
    EXPECT_TRUE(server_.UnInit());
    EXPECT_EQ(get("/img/a.jpg").result, CURLE_COULDNT_CONNECT);

    ASSERT_TRUE(server_.Init());
    EXPECT_EQ(get("/img/a.jpg").result, CURLE_COULDNT_CONNECT);
    // The old URL now maps to b.jpg and serves its bytes. b's URL was not registered again, so it
    // gets 404 even though its port listens.
    ASSERT_TRUE(server_.AddUrl({{file("b.jpg"), url("/img/a.jpg")}}));
    EXPECT_TRUE(get("/img/a.jpg").body == image_b_);
    EXPECT_EQ(get("/img/b.jpg?v=2").status, 404);

    EXPECT_TRUE(server_.UnInit());
    log_capture().mark();
    // A second UnInit in a row returns false and logs that the server is not initialized.
    EXPECT_FALSE(server_.UnInit());
    EXPECT_TRUE(logged("UnInit is_init_ == false"));
}

// The https URL fails with EINVAL, the port held by the listening socket with EADDRINUSE, and the
// repeat of an already registered URL with EEXIST. AddUrl still returns true because one URL is
// served, and the first file registered for that URL wins. 0.jpg and 1.jpg are never written.
TEST_F(Image_http_server_test, AFailedRegistrationSkipsOnlyItsUrl) {
    const platform::Owned_fd taken = bound_loopback_socket(true);
    const std::string taken_url = "http://127.0.0.1:" + std::to_string(port_of(taken)) + "/a.jpg";
    write_file(file("a.jpg"), image_a_);
    write_file(file("b.jpg"), image_b_);
    ASSERT_TRUE(server_.Init());
    ASSERT_TRUE(server_.AddUrl({{file("0.jpg"), "https://127.0.0.1:1/a.jpg"},
                                {file("1.jpg"), taken_url},
                                {file("a.jpg"), url("/img/a.jpg")},
                                {file("b.jpg"), url("/img/a.jpg")}}));
    for (const int error : {EINVAL, EADDRINUSE, EEXIST})
        EXPECT_TRUE(logged("AddUrl HttpAddUrl error=" + std::to_string(error))) << error;
    EXPECT_TRUE(logged("AddUrl url=" + url("/img/a.jpg") + ", file=" + file("b.jpg")));
    EXPECT_TRUE(get("/img/a.jpg").body == image_a_) << "the first file of a URL stays";
}

// AddUrl returns false when no URL ends up served: for an empty list, or for a single URL without
// a port, which the parser refuses.
TEST_F(Image_http_server_test, AddUrlWithoutAnyServedUrlAnswersFalse) {
    ASSERT_TRUE(server_.Init());
    EXPECT_FALSE(server_.AddUrl({}));
    EXPECT_FALSE(server_.AddUrl({{file("a.jpg"), "http://127.0.0.1/a.jpg"}}));
}

TEST_F(Image_http_server_test, ListensOnAPortTheKernelChooses) {
    EXPECT_EQ(server_.ListenOnFreePort("127.0.0.1"), "") << "not before Init";
    ASSERT_TRUE(server_.Init());
    const std::string origin = server_.ListenOnFreePort("127.0.0.1");
    // "/" is appended because the parser requires a path after the port.
    const auto where = parse_image_http_url(origin + "/");
    ASSERT_TRUE(where) << origin;
    EXPECT_EQ(where->host, "127.0.0.1");
    EXPECT_EQ(where->origin, origin);
    write_file(file("a.jpg"), image_a_);
    ASSERT_TRUE(server_.AddUrl({{file("a.jpg"), origin + "/a.jpg"}}));
    EXPECT_TRUE(fetch(server_, {origin + "/a.jpg"}).body == image_a_);
    EXPECT_EQ(fetch(server_, {origin + "/b.jpg"}).status, 404);
    EXPECT_TRUE(logged("ListenOnFreePort origin=" + origin));
}

// The pictures of a match, as the statistics page fetches them.
class Match_pictures_test : public Image_http_server_test {
protected:
    // A picture file with bytes of its own, listed with its number as caption.
    bool add_picture(int number) {
        // The number seeds the bytes, names the file and sets the kill count and caption, so each
        // listed entry can be traced back to its picture.
        const std::string name = std::to_string(number) + ".jpg";
        write_file(file(name), image_bytes(static_cast<char>(number)));
        return pictures_.add(file(name), "caption " + std::to_string(number), number);
    }
    // An empty host_header leaves curl to send its own Host.
    long status_of(const std::string& url, const std::string& host_header = {}) {
        const Reply reply = fetch(server_, {url, "GET", host_header});
        EXPECT_EQ(reply.result, CURLE_OK) << url;
        return reply.status;
    }

    // Built after the base fixture's server_ and destroyed before it. The fixture never calls
    // Init, yet the pictures are served, so add brings the server up itself.
    Match_pictures pictures_{server_};
};

// "http://127.0.0.1:<port>/<32 hex digits>/<n>.jpg"
const std::regex picture_url(R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{32})/(\d+)\.jpg)");

// Three pictures share one port and one 32-hex-digit secret, are listed newest first, and each URL
// serves its own bytes. The cases then check the Host rule and that a different secret, an
// unlisted number or the bare secret path get 404. A second Match_pictures on its own server draws
// a different secret.
TEST_F(Match_pictures_test, EachPictureGetsAnUnguessableLoopbackUrlServingItsFile) {
    for (int number = 1; number <= 3; ++number)
        ASSERT_TRUE(add_picture(number));
    const std::vector<Match_picture> listed = pictures_.newest_first();
    ASSERT_EQ(listed.size(), 3u);
    std::set<std::string> ports, secrets;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const int number = 3 - static_cast<int>(i);
        SCOPED_TRACE(listed[i].url);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(listed[i].url, parts, picture_url));
        ports.insert(parts[1]);
        secrets.insert(parts[2]);
        EXPECT_EQ(parts[3], std::to_string(number)) << "newest first";
        EXPECT_EQ(listed[i].caption, "caption " + std::to_string(number));
        EXPECT_EQ(listed[i].kill_count, number);
        EXPECT_TRUE(fetch(server_, {listed[i].url}).body == image_bytes(static_cast<char>(number)));
    }
    ASSERT_EQ(ports.size(), 1u);
    ASSERT_EQ(secrets.size(), 1u);

    const std::string port = *ports.begin();
    const std::string first = listed.back().url;
    struct Case {
        std::string url;
        std::string host_header;
        long status;
    };
    const Case cases[] = {
        {first, "", 200},
        {first, "Host: 127.0.0.1:" + port, 200},
        {first, "Host: localhost:" + port, 404},
        {first, "Host: evil.example:" + port, 404},
        {"http://127.0.0.1:" + port + "/" + std::string(32, '0') + "/1.jpg", "", 404},
        {"http://127.0.0.1:" + port + "/" + *secrets.begin() + "/4.jpg", "", 404},
        {"http://127.0.0.1:" + port + "/" + *secrets.begin() + "/", "", 404},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_of(c.url, c.host_header), c.status) << c.url << " " << c.host_header;

    // Another run makes another secret.
    image_http_server other_server;
    Match_pictures other(other_server);
    ASSERT_TRUE(other.add(file("1.jpg"), "", 3));
    std::smatch parts;
    const std::string other_url = other.newest_first().front().url;
    ASSERT_TRUE(std::regex_match(other_url, parts, picture_url));
    EXPECT_NE(parts[2], *secrets.begin());
    // other_server is stopped here, since the fixture's destructor uninitializes only server_.
    other_server.UnInit();
}

// most_listed pictures fill the list, and one more pushes out the oldest. Its URL then gets 404
// while the file stays on disk. After most_listed + 1 additions numbered from 1, the oldest entry
// left has kill count 2.
TEST_F(Match_pictures_test, ANewerPictureBeyondTheBoundMakesTheOldestGo) {
    const int most = static_cast<int>(Match_pictures::most_listed);
    for (int number = 1; number <= most; ++number)
        ASSERT_TRUE(add_picture(number));
    const std::string oldest = pictures_.newest_first().back().url;
    ASSERT_TRUE(add_picture(most + 1));

    const std::vector<Match_picture> listed = pictures_.newest_first();
    ASSERT_EQ(listed.size(), Match_pictures::most_listed);
    EXPECT_EQ(listed.front().kill_count, most + 1);
    EXPECT_EQ(listed.back().kill_count, 2);
    EXPECT_EQ(status_of(oldest), 404);
    EXPECT_EQ(status_of(listed.back().url), 200);
    EXPECT_TRUE(fs::exists(file("1.jpg"))) << "the file stays";
}

// forget_match empties the list and unregisters its URLs, but the files stay.
TEST_F(Match_pictures_test, TheNextMatchForgetsThePicturesButKeepsTheirFiles) {
    ASSERT_TRUE(add_picture(1));
    ASSERT_TRUE(add_picture(2));
    const std::vector<Match_picture> last_match = pictures_.newest_first();
    pictures_.forget_match();

    EXPECT_TRUE(pictures_.newest_first().empty());
    for (const Match_picture& picture : last_match)
        EXPECT_EQ(status_of(picture.url), 404) << picture.url;
    EXPECT_TRUE(fs::exists(file("1.jpg")) && fs::exists(file("2.jpg")));

    ASSERT_TRUE(add_picture(3));
    const std::string next = pictures_.newest_first().front().url;
    // The next picture reuses the run's port and secret, and its URL ends in /3.jpg as the third
    // picture added, not /1.jpg.
    EXPECT_EQ(next.substr(0, next.rfind('/')), last_match[0].url.substr(0, next.rfind('/')))
        << "the same port and secret for the run";
    EXPECT_TRUE(next.ends_with("/3.jpg")) << "numbers never come back";
    EXPECT_EQ(status_of(next), 200);
}

}  // namespace
}  // namespace omra_zast::mira_plugin
