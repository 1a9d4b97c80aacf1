// The HTTP client's own cost: 500 sequential GETs of a small body from a loopback server
// through Http_client (a task, the worker thread, delivery through this thread's message
// pump) against the same GETs with one bare libcurl easy handle reused in a loop.
// Goal: the client at most 1.5 times the bare time.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "http_client/http_client.h"
#include "platform/message_queue.h"
#include "sim_config.h"
#include "sim_routes.h"
#include "sim_server.h"

namespace {

using omra_zast::http_util::get_http_client;
using omra_zast::http_util::http_res;
using omra_zast::http_util::Http_task;

constexpr int gets_per_round = 500;
constexpr char small_body_path[] = "/bytes/64";

// One plain-HTTP server for the whole run.
const std::string& small_body_url() {
    static web_service_sim::Sim_routes routes{web_service_sim::Sim_config{}};
    static web_service_sim::Sim_server server(
        0, std::nullopt,
        [](const web_service_sim::Sim_request& request) { return routes.answer(request); });
    static const std::string url =
        "http://127.0.0.1:" + std::to_string(server.port()) + small_body_path;
    return url;
}

std::size_t append(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

void bare_libcurl_reused_handle(benchmark::State& state) {
    const std::string& url = small_body_url();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    std::string body;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    for (auto _ : state) {
        for (int i = 0; i < gets_per_round; ++i) {
            body.clear();
            if (curl_easy_perform(easy.get()) != CURLE_OK || body.size() != 64) {
                state.SkipWithError("bare GET failed");
                return;
            }
        }
    }
}

// Waits on this thread's queue until the completion has been delivered by the client's hook.
bool get_through_client(const std::string& url) {
    std::optional<http_res> result;
    auto task = Http_task::create(url);
    task->set_callback([&](const http_res& res) { result = res; });
    if (get_http_client().start_task(task) == 0) {
        return false;
    }
    while (!result) {
        platform::wait_for_message(10'000);
        platform::Message message;
        while (platform::peek_message(message)) {
        }
    }
    return result->http_code == 200 && result->rsp_data.size() == 64;
}

void http_client_tasks(benchmark::State& state) {
    const std::string& url = small_body_url();
    if (!get_http_client().init()) {
        state.SkipWithError("the client did not start");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < gets_per_round; ++i) {
            if (!get_through_client(url)) {
                state.SkipWithError("client GET failed");
                return;
            }
        }
    }
}

BENCHMARK(bare_libcurl_reused_handle)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(http_client_tasks)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
