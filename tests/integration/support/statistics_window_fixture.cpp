/*
 * All tests in the suite share one test CA made in SetUpTestSuite, while each test gets its own
 * display, sandbox and servers. start_services must run before play_match: it starts the TLS
 * web-service simulator and the page server, then writes their addresses into configuration files
 * in the helper's folder before any helper starts. write_log_config gives the helper the public
 * half of key_, and helper_log reads every helper text log back with that same key.
 */
#include "support/statistics_window_fixture.h"

#include <unistd.h>

#include <fstream>
#include <utility>

namespace velk_test {

using web_service_sim::testing::Sim_process;

Suite_test_ca* Statistics_window_fixture::ca_ = nullptr;

void Statistics_window_fixture::SetUpTestSuite() {
    ca_ = new Suite_test_ca;
}

void Statistics_window_fixture::TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
}

void Statistics_window_fixture::start_services(std::vector<std::string> page_server_arguments) {
    ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    web_service_ = std::make_unique<Sim_process>(
        Sim_process::Options{.folder = web_folder_.path(),
                             .tls = ca_->get(),
                             .arguments = {"--eog-base", "1", "--eog-user", "1"}});
    if (page_server_arguments.empty())
        page_server_arguments = {"--pages", (helper_dir_ / "assets/pages").string()};
    page_server_ = std::make_unique<Sim_process>(Sim_process::Options{
        .folder = page_folder_.path(), .arguments = std::move(page_server_arguments)});
    // Without std::ios::app this stream replaces velk_helper.ini, whereas tarnis.ini below keeps
    // its staged content and gains a [ui] section.
    std::ofstream(helper_dir_ / "velk_helper.ini")
        << "[web]\nservice_url=" << web_service_->url()
        << "\nsite_url=https://www.lumora.example/\n[tls]\nca_bundle="
        << ca_->get()->ca_certificate.string() << "\n";
    std::ofstream(helper_dir_ / "tarnis.ini", std::ios::app)
        << "\n[ui]\npage_base_url=" << page_server_->url("/") << "\n";
}

void Statistics_window_fixture::write_log_config() const {
    std::ofstream(helper_dir_ / "brask.cfg")
        << "[log]\nlevel=2\npeer_key0=" << base::to_hex(key_.public_bytes().value()) << "\n";
}

log_reader::Read_result Statistics_window_fixture::helper_log() const {
    log_reader::Read_result log;
    // Only files named like the helper's text logs are read; without an error_code, the iterator
    // throws if the log folder is missing.
    for (const auto& entry : std::filesystem::directory_iterator(helper_dir_ / "log")) {
        if (!entry.path().filename().string().starts_with("lumora.velk_helper."))
            continue;
        // Each file's entries and problems are appended, so the result runs file by file in the
        // order the directory lists them.
        auto file = log_reader::read_log_file(entry.path(), &key_);
        log.entries.insert(log.entries.end(), file.entries.begin(), file.entries.end());
        log.problems.insert(log.problems.end(), file.problems.begin(), file.problems.end());
    }
    return log;
}

std::unique_ptr<Child_process> Statistics_window_fixture::play_match(
    const std::vector<std::string>& first,
    const std::vector<std::string>& then,
    std::map<std::string, std::string> env) const {
    // env is a copy, so the display and WebKit settings added here never reach the caller's map,
    // and they override any value the caller passed under the same names.
    env["DISPLAY"] = display_->name();
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    if (::geteuid() == 0)
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
    std::vector<std::string> steps = first;
    steps.insert(
        steps.end(),
        {R"(send sys_key_info_set {"data":{"lumora_id":"123456789","login_type":1,)"
         R"("account_id":"sim_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})",
         "wait sys_plugin_ready", "sleep 1000",
         R"(send sys_game_begin {"data":{"game_start_result":0,"process_id":4242}})", "sleep 2200",
         R"(send sys_game_end {"data":{"process_id":4242}})", "wait open_lumora_link"});
    steps.insert(steps.end(), then.begin(), then.end());
    return std::make_unique<Child_process>(sandbox_.launcher_options(steps, env));
}

}  // namespace velk_test
