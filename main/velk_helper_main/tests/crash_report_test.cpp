// Crash reporting from the outside: a child process starts it as the helper does and crashes
// on purpose; its record must be written once with the callback run once, the crash reported
// to the telemetry simulator's UDP daemon and the log closed, and a later start must deliver
// the record to the crash-report service simulator and remove it.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crash_report_loader.h"
#include "crash_routes.h"
#include "log_file_reader.h"
#include "logging/ec_key.h"
#include "report_log.h"
#include "request_recorder.h"
#include "sim_server.h"
#include "support/child_process.h"
#include "udp_daemon.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The limit on each child run; past it wait_for_exit gives no status, which run_child turns into
// -1.
constexpr auto child_time_limit = 60s;

// A missing file reads as an empty string, because the failed stream yields no characters.
std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Entries come in no set order; a missing folder gives an empty list, since the error code
// swallows the failure.
std::vector<fs::path> records_in(const fs::path& directory) {
    std::vector<fs::path> records;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        records.push_back(entry.path());
    return records;
}

// Returns the permission bits only, e.g. 0600 for a file its owner alone may read and write; a
// failed stat leaves the zeroed status, so 0.
unsigned mode_of(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

// A helper folder with the crash-report library, the child and a configuration naming the
// simulators, a state folder, and the simulators themselves recording what they receive: the
// crash-report service's and the telemetry service's UDP daemon.
class CrashReportTest : public ::testing::Test {
protected:
    // The handler records each request before answering it, so requests() sees exactly what
    // reached the simulated service.
    CrashReportTest()
        : server_(0, std::nullopt, [this](const web_service_sim::Sim_request& request) {
              recorder_.record(request);
              return crash_sim::answer_crash_request(request, {});
          }) {
        fs::create_directories(helper_dir());
        fs::create_symlink(CRASH_REPORT_LIBRARY, helper_dir() / "libcrash_report_helper.so");
        // The child stands for the helper's executable: its version is the helper's. It runs
        // from a copy in the helper folder, where the reporter and the logger look beside it.
        fs::create_symlink(CRASH_REPORT_CHILD, helper_dir() / "velk_helper");
        fs::copy_file(CRASH_REPORT_CHILD, child_program());
        // Both telemetry addresses point at the one UDP daemon, so a report sent to either is
        // counted.
        const std::string telemetry = "localhost:" + std::to_string(telemetry_.port());
        std::ofstream(helper_dir() / "velk_helper.ini")
            << "[crash]\nservice_url=http://127.0.0.1:" << server_.port()
            << "/\n[qos]\nudp_old_server=" << telemetry << "\nudp_new_server=" << telemetry << "\n";
        // Only the public bytes go to the child, hex-encoded; the test keeps the whole key in
        // log_key_ to read the log back.
        std::ofstream(helper_dir() / "brask.cfg")
            << "[log]\npeer_key0=" << base::to_hex(log_key_.public_bytes().value()) << "\n";
    }

    fs::path helper_dir() const { return temp_.path() / "helper"; }
    fs::path marker() const { return temp_.path() / "marker"; }
    fs::path child_program() const { return helper_dir() / "crash_report_child"; }
    // The test expects crash records here, under the XDG_STATE_HOME that run_child points at
    // temp/state.
    fs::path crash_dir() const { return temp_.path() / "state" / "velk_helper" / "crash"; }

    // The child's exit status (128 + signal for a crash) and its standard error.
    std::pair<int, std::string> run_child(const std::string& mode) {
        // Each run gets its own output folder, named by mode and a running count, so repeated
        // modes keep separate captures.
        velk_test::Child_process child({
            .argv = {child_program().string(), helper_dir().string(), marker().string(), mode},
            .env = {{"XDG_STATE_HOME", (temp_.path() / "state").string()}},
            .working_directory = temp_.path(),
            .output_directory = temp_.path() / ("output-" + mode + std::to_string(++runs_)),
        });
        const auto status = child.wait_for_exit(child_time_limit);
        return {status.value_or(-1), child.standard_error()};
    }

    // One JSON object per line of the recorder's file, in recorded order; an empty or missing file
    // gives none.
    std::vector<Json::Value> requests() const {
        std::vector<Json::Value> parsed;
        std::istringstream lines(read_text(temp_.path() / "requests.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            Json::Value request;
            std::istringstream(line) >> request;
            parsed.push_back(request);
        }
        return parsed;
    }

    // The child's text log, read back with the key given to it in brask.cfg.
    log_reader::Read_result text_log() const {
        std::error_code error;
        // Takes the first file whose name starts with "lumora."; no log folder, or no such file,
        // gives an empty result.
        for (const auto& entry : fs::directory_iterator(helper_dir() / "log", error)) {
            if (entry.path().filename().string().starts_with("lumora."))
                return log_reader::read_log_file(entry.path(), &log_key_);
        }
        return {};
    }

    // Declaration order matters. temp_ is built first and its path feeds the recorder, whose file
    // the server's handler writes. The constructor body then uses every member.
    velk_test::Temp_dir temp_;
    web_service_sim::Request_recorder recorder_{temp_.path() / "requests.jsonl"};
    web_service_sim::Sim_server server_;
    telemetry_sim::Udp_daemon telemetry_{{}};
    base::Ec_key log_key_ = base::Ec_key::generate().value();
    int runs_ = 0;
};

// The multipart section of that name in a recorded request.
Json::Value section(const Json::Value& request, const std::string& name) {
    // Returns null when no section has the name, so the comparisons below fail instead of
    // crashing.
    for (const auto& part : request["sections"]) {
        if (part["name"].asString() == name)
            return part;
    }
    return Json::nullValue;
}

// Each mode crashes the child on purpose, and then a plain start must upload that record and
// remove it.
TEST_F(CrashReportTest, ACrashIsRecordedOnceAndDeliveredAtTheNextStart) {
    const struct {
        std::string mode;
        int signal_number;
    } cases[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}, {"overflow", SIGSEGV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clearing the marker makes its content show this run's callback alone, and only once.
        fs::remove(marker());
        const auto [status, errors] = run_child(c.mode);
        // The exit status is 128 + signal, e.g. 139 for SIGSEGV (11) or 134 for SIGABRT (6).
        EXPECT_EQ(status, 128 + c.signal_number);
        EXPECT_NE(errors.find("] [CrashReportLoader] InitCrashRpt success\n"), std::string::npos)
            << errors;
        EXPECT_EQ(read_text(marker()), "callback\n");

        const auto records = records_in(crash_dir());
        // Exactly one record, because the previous case's delivery run removed its record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].extension(), ".crash");
        EXPECT_EQ(mode_of(records[0]), 0600u);
        EXPECT_EQ(mode_of(crash_dir()), 0700u);
        const std::string record = read_text(records[0]);
        EXPECT_TRUE(record.starts_with("signal=" + std::to_string(c.signal_number) + "\n"))
            << record;
        EXPECT_NE(record.find("\naddress=0x"), std::string::npos);
        EXPECT_NE(record.find("\nproduct=velk_helper\nversion=" VELK_VERSION "\nuser=4294967303\n"
                              "backtrace:\n"),
                  std::string::npos)
            << record;
        EXPECT_NE(record.find("crash_report_child"), std::string::npos) << "no frame of the child";

        // Counts only the delivery run's requests: a config query, then meta and file uploads
        // sharing the record's stem as their id.
        const std::size_t before = requests().size();
        EXPECT_EQ(run_child("start").first, 0);
        EXPECT_TRUE(records_in(crash_dir()).empty());
        const auto sent = requests();
        ASSERT_EQ(sent.size(), before + 3);
        EXPECT_EQ(sent[before]["method"], "GET");
        EXPECT_EQ(sent[before]["path"], "/query_crash_config.php");
        const Json::Value& meta = sent[before + 1];
        EXPECT_EQ(meta["path"], "/upload_crash_meta.php");
        EXPECT_EQ(section(meta, "signal")["data"], std::to_string(c.signal_number));
        EXPECT_EQ(section(meta, "user")["data"], "4294967303");
        EXPECT_EQ(section(meta, "id")["data"], records[0].stem().string());
        const Json::Value& file = sent[before + 2];
        EXPECT_EQ(file["path"], "/upload_crash_file.php");
        EXPECT_EQ(section(file, "file")["data"], record);
        EXPECT_EQ(section(file, "id")["data"], records[0].stem().string());
    }
    // Delivered records are not sent again.
    const std::size_t delivered = requests().size();
    // A later start finds no record and sends nothing, not even the config query.
    EXPECT_EQ(run_child("start").first, 0);
    EXPECT_EQ(requests().size(), delivered);
}

TEST_F(CrashReportTest, ACrashIsReportedOnceOverUdpAndClosesTheLog) {
    ASSERT_EQ(run_child("segv").first, 128 + SIGSEGV);
    ASSERT_TRUE(telemetry_.wait_for_reports(1, 5s));
    const auto reports = telemetry_.reports();
    ASSERT_EQ(reports.size(), 1u);
    const auto report = telemetry_sim::decode_udp_report(reports[0].body);
    EXPECT_EQ(report.qos_id, 7050);
    EXPECT_EQ(report.kind(), 2);

    const auto log = text_log();
    // ends_early means the log stopped without its closing entry; the last entry must be the
    // shutdown line.
    EXPECT_FALSE(log.ends_early()) << "the log was not closed";
    ASSERT_FALSE(log.entries.empty());
    EXPECT_TRUE(log.entries.back().text.starts_with("log shutdown at: "))
        << log.entries.back().text;
    // The callback's own log line shows it ran before the log closed.
    EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [](const auto& line) {
        return line.text.ends_with("[main]CrashReportCallback");
    }));
}

// In the child's offline mode, not even the config query reaches the simulator, and the record
// stays for a later start.
TEST_F(CrashReportTest, OfflineNothingIsUploadedAndTheRecordStays) {
    ASSERT_EQ(run_child("segv").first, 128 + SIGSEGV);
    ASSERT_EQ(records_in(crash_dir()).size(), 1u);
    EXPECT_EQ(run_child("offline").first, 0);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(records_in(crash_dir()).size(), 1u);
}

// With no library in the folder, loading fails and both failure lines reach standard error, each
// tagged as debug output.
TEST(CrashReportLoader, WithoutTheLibraryTheFailureIsToldOnTheDebuggerOutput) {
    velk_test::Temp_dir folder;
    omra_zast::Crash_report_loader loader(folder.path() / "velk_helper");
    ::testing::internal::CaptureStderr();
    loader.CrashReportLoader(u"velk_helper", 1, 43, 4, 0, nullptr);
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("] [CrashReportLoader] Load library failed="), std::string::npos)
        << output;
    EXPECT_NE(output.find("] [CrashReportLoader] Load library fail\n"), std::string::npos);
    EXPECT_TRUE(output.starts_with("[debug] [")) << output;
}

}  // namespace
