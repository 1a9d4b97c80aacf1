// Task ids start at 1 in a process and rise with each accepted start; tasks run and are
// delivered strictly in start order. Every request here goes to a port nobody listens on.

#include <gtest/gtest.h>

#include <vector>

#include "client_test_support.h"
#include "http_client/http_client.h"

namespace {

using namespace http_client_test;
using omra_zast::http_util::get_http_client;

TEST(Http_task_ids, start_at_one_and_rise_in_start_order) {
    ASSERT_TRUE(get_http_client().init());
    const std::string url = "http://127.0.0.1:" + std::to_string(refused_port()) + "/";
    std::vector<std::int32_t> delivered;
    const auto start = [&] {
        auto task = Http_task::create(url);
        task->set_callback([&](const http_res& res) { delivered.push_back(res.task_id); });
        return get_http_client().start_task(task);
    };

    EXPECT_EQ(start(), 1);
    auto refused = Http_task::create(url);
    refused->set_timeout(-1);
    EXPECT_EQ(get_http_client().start_task(refused), 0) << "a refused start takes no id";
    EXPECT_EQ(start(), 2);
    EXPECT_EQ(start(), 3);

    ASSERT_TRUE(pump_until([&] { return delivered.size() == 3; }, 30s));
    EXPECT_EQ(delivered, (std::vector<std::int32_t>{1, 2, 3}));
}

}  // namespace
