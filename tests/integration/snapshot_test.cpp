// A game on the game pipe while the launcher holds its session: the staged helper between the
// launcher simulator, the game simulator, the web-service simulator and a second, plain-HTTP
// simulator standing in for the download server. The game asks for the ticket, opens a link,
// announces a multi-kill screenshot and hears of changed settings; the screenshot comes back
// decorated in "snapshot/", uploaded and recorded.

#include <gtest/gtest.h>
#include <json/json.h>
#include <turbojpeg.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "sim_process.h"
#include "support/helper_sandbox.h"
#include "support/suite_test_ca.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::await_output_line;
using velk_test::Child_process;
using velk_test::lines_starting_with;
using web_service_sim::testing::Sim_process;

// Each path is compared exactly with the "path" field of the requests a simulator recorded,
// through requests_to; the check list is asked of the download server, the other three of the web
// service.
constexpr char upload_path[] = "/api/v1/lumora.platform.game.Picture/Upload";
constexpr char record_path[] = "/api/v1/lumora.sarto.game.BattleSnapshot/SaveBattleSnapshot";
constexpr char settings_path[] = "/api/v1/lumora.sarto.game.GameProfile/GetUserSetting";
constexpr char check_list_path[] = "/hobr/zast/ostrel_helper/img/md5_check.json";
// The first open_lumora_link the launcher receives must carry this URL as an open_web link, which
// ties it to the game's "link" step and not to the closing one.
constexpr char game_link[] = "https://lumora.example/helper/velk/page";
// Compared with the record's exdata as a whole string, trailing newline included; game_type,
// map_id and hero_id are the arguments of play_game's snapshot step.
constexpr char expected_exdata[] =
    R"({"game_time":0,"game_type":"ranked","hero_id":"cyra","map_id":"mist_forest"})"
    "\n";
// The helper's line for an overlay that failed its check ends with this.
constexpr char overlay_check_failure[] = "md5校验失败";

// The screenshot reaches the record within ten seconds; the bound leaves room for a busy machine.
constexpr auto record_bound = 20s;

// A file that cannot be opened yields an empty string, which the tests read as "nothing was
// written".
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The defaulted == lets EXPECT_EQ compare two optional sizes directly; two bytes strings that are
// not JPEGs both give nullopt and so compare equal.
struct Picture_size {
    int width = 0;
    int height = 0;
    bool operator==(const Picture_size&) const = default;
};

// The size a JPEG declares; nothing when the bytes are not one.
std::optional<Picture_size> jpeg_size(const std::string& bytes) {
    // Only the header is parsed, so width and height come without decoding pixels; subsampling and
    // colorspace are required out-parameters and are thrown away.
    tjhandle decoder = tjInitDecompress();
    Picture_size size;
    int subsampling = 0;
    int colorspace = 0;
    // A null handle short-circuits the header read, and the handle is destroyed whether or not the
    // header was read.
    const bool read = decoder != nullptr &&
                      tjDecompressHeader3(
                          decoder, reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), &size.width, &size.height, &subsampling, &colorspace) == 0;
    if (decoder != nullptr)
        tjDestroy(decoder);
    return read ? std::optional(size) : std::nullopt;
}

// The requests to `path`, oldest first.
std::vector<Json::Value> requests_to(const Sim_process& service, const std::string& path) {
    // requests() hands back a fresh list on each call, so repeated polling sees new requests, and
    // matches can be moved out of it; the order it gives is kept.
    std::vector<Json::Value> found;
    for (Json::Value& request : service.requests()) {
        if (request["path"] == path)
            found.push_back(std::move(request));
    }
    return found;
}

// The first section with that name, or nullopt; callers use value_or(Json::Value()) so a missing
// section compares as null.
std::optional<Json::Value> first_section(const Json::Value& request, const std::string& name) {
    for (const Json::Value& section : request["sections"]) {
        if (section["name"] == name)
            return section;
    }
    return std::nullopt;
}

// Headers are [name, value] pairs and the name must match exactly; an absent header gives an empty
// string, which makes the ticket size check fail.
std::string header_value(const Json::Value& request, const std::string& name) {
    for (const Json::Value& header : request["headers"]) {
        if (header[0] == name)
            return header[1].asString();
    }
    return {};
}

// The announced screenshot's path as the game simulator prints it.
fs::path announced_image(const std::string& game_output) {
    // The text between " image=" and " md5=", where 7 is the length of " image="; e.g. "send
    // SNAPSHOT_INFO ... image=/tmp/i/a.jpg md5=ab" gives "/tmp/i/a.jpg".
    const auto lines = lines_starting_with(game_output, "send SNAPSHOT_INFO ");
    if (lines.empty())
        return {};
    const std::size_t start = lines[0].find(" image=") + 7;
    return lines[0].substr(start, lines[0].find(" md5=") - start);
}

class Snapshot_match : public testing::Test {
protected:
    // One CA per test suite, shared by every test's web service and helper ini, and deleted once
    // the suite has run.
    static void SetUpTestSuite() { ca_ = new velk_test::Suite_test_ca; }
    static void TearDownTestSuite() { delete ca_; }

    // A new web service per test, using the suite CA for TLS and storing uploads in upload_dir_,
    // where the decoration test reads the stored picture back.
    void SetUp() override {
        web_service_ = std::make_unique<Sim_process>(
            Sim_process::Options{.folder = web_folder_.path(),
                                 .tls = ca_->get(),
                                 .arguments = {"--upload-dir", upload_dir_.path().string()}});
    }

    // `with_check_list`: a download server offers the staged overlays' check list.
    void write_helper_ini(bool with_check_list) {
        // ca_bundle names the suite CA's certificate, so the helper can verify the web simulator's
        // TLS.
        std::ofstream ini(sandbox_.helper_dir() / "velk_helper.ini");
        ini << "[web]\nservice_url=" << web_service_->url()
            << "\nsite_url=https://site.test/\n[tls]\nca_bundle="
            << ca_->get()->ca_certificate.string() << "\n";
        if (with_check_list) {
            // A plain-HTTP server (no TLS) serving the staged md5_check.json; without it the ini
            // has no [download] section and the overlays cannot be checked.
            download_server_ = std::make_unique<Sim_process>(Sim_process::Options{
                .folder = download_folder_.path(),
                .tls = nullptr,
                .arguments = {"--md5-check-list",
                              (sandbox_.helper_dir() / "md5_check.json").string()}});
            ini << "[download]\nserver_url=" << download_server_->url("/") << "\n";
        }
    }

    // The launcher's session: key information, then it waits for the game's link, changes a
    // setting (the game hears of it) and ends once the game opens one more link.
    void start_session() {
        // The first 30-second wait is met by the game's link; set_setting then produces
        // SETTING_CHANGED in the game, and the second wait is met by end_session's closing link,
        // after which sys_zast_exits ends the helper.
        launcher_ = std::make_unique<Child_process>(sandbox_.launcher_options(
            {"wait sys_standby",
             R"(send sys_key_info_set {"data":{"lumora_id":"123456789","login_type":1,)"
             R"("account_id":"sim_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})",
             "wait sys_plugin_ready", "wait open_lumora_link 30000",
             R"(send set_setting {"data":{"eog_stat":0}})", "wait open_lumora_link 60000",
             "send sys_zast_exits"},
            {{"APPDATA", app_data_.path().string()}}));
        ASSERT_TRUE(await_output_line(*launcher_, "recv sys_plugin_ready"))
            << launcher_->standard_output() << launcher_->standard_error();
    }

    // The game's match: the ticket, a link, a quadruple kill on a known mode, map and hero,
    // and the settings notice.
    void play_game() {
        // announced_ holds the moment the SNAPSHOT_INFO line appeared, or nullopt if it never did,
        // and the record bound is measured from that moment.
        game_ = std::make_unique<Child_process>(sandbox_.game_options(
            {"ticket", std::string("link ") + game_link,
             "snapshot 4 ranked mist_forest cyra 四杀！", "wait_setting 30000"},
            image_dir_.path(), "game_sim"));
        announced_ = await_output_line(*game_, "send SNAPSHOT_INFO ");
    }

    // The game leaves and comes back to open the link the launcher ends its session on.
    void end_session() {
        // The match must be over before a second game simulator, with its own output name, opens
        // the link that releases the launcher's second wait.
        ASSERT_EQ(game_->wait_for_exit(30s), 0) << game_->standard_output();
        Child_process closing(sandbox_.game_options({"link https://lumora.example/bye"},
                                                    image_dir_.path(), "game_sim_closing"));
        EXPECT_EQ(closing.wait_for_exit(30s), 0) << closing.standard_output();
        ASSERT_TRUE(await_output_line(*launcher_, "helper exit status", 30s))
            << launcher_->standard_output() << launcher_->standard_error();
        // Exactly one exit line with status 0, so the helper ended once and cleanly.
        EXPECT_EQ(lines_starting_with(launcher_->standard_output(), "helper exit status 0").size(),
                  1u)
            << launcher_->standard_output();
    }

    // The record of the screenshot, once it has arrived within the bound.
    std::optional<Json::Value> await_snapshot_record() {
        // Without an announcement nothing is awaited; otherwise the web service is polled every 50
        // ms and the oldest record is returned.
        if (!announced_)
            return std::nullopt;
        while (std::chrono::steady_clock::now() - *announced_ < record_bound) {
            if (const auto records = requests_to(*web_service_, record_path); !records.empty())
                return records.front();
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    std::string helper_output() const {
        // The helper's own lines are read from the launcher's streams, which is where the overlay
        // check failures are counted.
        return launcher_->standard_output() + launcher_->standard_error();
    }

    static velk_test::Suite_test_ca* ca_;
    velk_test::Helper_sandbox sandbox_;
    velk_test::Temp_dir app_data_;
    velk_test::Temp_dir web_folder_;
    velk_test::Temp_dir download_folder_;
    velk_test::Temp_dir upload_dir_;
    velk_test::Temp_dir image_dir_;
    std::unique_ptr<Sim_process> web_service_;
    std::unique_ptr<Sim_process> download_server_;
    std::unique_ptr<Child_process> launcher_;
    std::unique_ptr<Child_process> game_;
    std::optional<std::chrono::steady_clock::time_point> announced_;
};

velk_test::Suite_test_ca* Snapshot_match::ca_ = nullptr;

TEST_F(Snapshot_match, TheGameGetsTheMaskedTicketOpensALinkAndHearsOfChangedSettings) {
    write_helper_ini(true);
    start_session();
    play_game();
    end_session();

    const std::string game_output = game_->standard_output();
    const auto settings = requests_to(*web_service_, settings_path);
    ASSERT_EQ(settings.size(), 1u);
    const std::string cookie = header_value(settings[0], "Cookie");
    // For a cookie "t=abcdefgh; path=/" the part before ';' is "t=abcdefgh", and cutting after the
    // first '=' leaves the ticket "abcdefgh".
    const std::string ticket = cookie.substr(0, cookie.find(';')).substr(cookie.find('=') + 1);
    ASSERT_GE(ticket.size(), 8u) << cookie;
    const auto answers = lines_starting_with(game_output, "recv RSP_LOGIN_TICKET ");
    ASSERT_EQ(answers.size(), 1u) << game_output;
    const std::string whole_header = "Cookie:" + cookie;
    // The masked form keeps "Cook" and stars the rest at the same length; "Cookie:t=abcdefgh" is
    // 17 bytes and becomes "Cook" followed by 13 stars.
    EXPECT_TRUE(answers[0].ends_with(" header=Cook" + std::string(whole_header.size() - 4, '*')))
        << answers[0] << "\nexpected the masked form of " << whole_header.size() << " bytes";
    EXPECT_EQ(helper_output().find(ticket), std::string::npos) << "the ticket in clear";
    EXPECT_EQ(game_output.find(ticket), std::string::npos) << "the ticket in clear";

    const auto links = lines_starting_with(launcher_->standard_output(), "recv open_lumora_link ");
    // One link from the match and one from the closing game.
    ASSERT_EQ(links.size(), 2u) << launcher_->standard_output();
    EXPECT_NE(links[0].find(std::string(R"("type":"open_web","url":")") + game_link + '"'),
              std::string::npos)
        << links[0];
    EXPECT_EQ(lines_starting_with(game_output, "recv SETTING_CHANGED ").size(), 1u) << game_output;
}

TEST_F(Snapshot_match, AScreenshotIsDecoratedSavedUploadedAndRecordedInTime) {
    write_helper_ini(true);
    start_session();
    play_game();
    const std::optional<Json::Value> record = await_snapshot_record();
    ASSERT_TRUE(record) << "no snapshot record within the bound\n"
                        << helper_output() << game_->standard_output();

    const fs::path screenshot = announced_image(game_->standard_output());
    // The decorated copy keeps the screenshot's file name, under snapshot/ in the helper's folder.
    const fs::path decorated = sandbox_.helper_dir() / "snapshot" / screenshot.filename();
    const std::string picture = read_bytes(decorated);
    ASSERT_FALSE(picture.empty()) << decorated;
    const auto size = jpeg_size(picture);
    ASSERT_TRUE(size) << "not a JPEG: " << decorated;
    // Decoration must not change the picture's dimensions.
    EXPECT_EQ(size, jpeg_size(read_bytes(screenshot)));
    EXPECT_EQ(helper_output().find(overlay_check_failure), std::string::npos)
        << "every overlay passes the staged check list\n"
        << helper_output();
    // The check list is fetched only once for the whole match.
    EXPECT_EQ(requests_to(*download_server_, check_list_path).size(), 1u);

    const auto uploads = requests_to(*web_service_, upload_path);
    ASSERT_EQ(uploads.size(), 1u);
    const auto image = first_section(uploads[0], "img");
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)["filename"], screenshot.filename().string());
    // "4" is the kill count from play_game's snapshot step, sent as text in the upload and as a
    // number in the record below.
    EXPECT_EQ(first_section(uploads[0], "type").value_or(Json::Value())["data"], "4");
    EXPECT_EQ(read_bytes(upload_dir_.path() / screenshot.filename()), picture)
        << "the service stores the decorated picture";

    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse((*record)["body"].asString(), body)) << *record;
    EXPECT_EQ(body["game_id"], 2001715);
    EXPECT_EQ(body["snapshot"]["type"], 4);
    EXPECT_EQ(body["snapshot"]["exdata"], expected_exdata);
    // The record points at the image host, with the uploaded file's name.
    EXPECT_EQ(body["snapshot"]["file_url"],
              "https://img.lumora.example/" + screenshot.filename().string());
    end_session();
}

TEST_F(Snapshot_match, WithoutACheckListTheScreenshotGoesOutWithoutOverlays) {
    write_helper_ini(false);
    start_session();
    play_game();
    ASSERT_TRUE(await_snapshot_record()) << helper_output() << game_->standard_output();

    const fs::path screenshot = announced_image(game_->standard_output());
    // With no overlays the helper still writes a readable JPEG into snapshot/.
    EXPECT_TRUE(jpeg_size(read_bytes(sandbox_.helper_dir() / "snapshot" / screenshot.filename())));
    // The mask, the hero and the kill banner each fail their check.
    const std::string output = helper_output();
    std::size_t failures = 0;
    // Searching again from at + 1 counts every occurrence, even adjacent ones; three failing
    // overlays give three matches.
    for (std::size_t at = output.find(overlay_check_failure); at != std::string::npos;
         at = output.find(overlay_check_failure, at + 1))
        ++failures;
    EXPECT_EQ(failures, 3u) << output;
    // The picture is uploaded once even though every overlay failed.
    EXPECT_EQ(requests_to(*web_service_, upload_path).size(), 1u);
    end_session();
}

}  // namespace
