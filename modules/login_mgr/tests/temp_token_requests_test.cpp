#include "temp_token_requests.h"

#include <gtest/gtest.h>

#include <thread>

namespace omra_zast::login_mgr {
namespace {

using namespace std::chrono_literals;
using Answer = Temp_token_requests::Answer;

TEST(Temp_token_requests, token_from_another_thread_ends_the_wait) {
    Temp_token_requests requests;
    requests.open();
    std::jthread library([&] { EXPECT_EQ(requests.answer("token"), Answer::taken); });
    EXPECT_EQ(requests.wait(60s), "token");
}

TEST(Temp_token_requests, answer_before_the_wait_is_kept_for_it) {
    Temp_token_requests requests;
    requests.open();
    EXPECT_EQ(requests.answer("early"), Answer::taken);
    EXPECT_EQ(requests.wait(0ms), "early");
}

TEST(Temp_token_requests, failed_answer_leaves_the_request_empty) {
    Temp_token_requests requests;
    requests.open();
    EXPECT_EQ(requests.answer(std::nullopt), Answer::failed);
    EXPECT_EQ(requests.wait(1ms), "");
}

TEST(Temp_token_requests, answer_without_request_is_unexpected) {
    Temp_token_requests requests;
    EXPECT_EQ(requests.answer("stray"), Answer::unexpected);
    requests.open();
    requests.withdraw();
    EXPECT_EQ(requests.answer("refused"), Answer::unexpected);
}

TEST(Temp_token_requests, late_answer_never_passes_for_the_next_request) {
    Temp_token_requests requests;
    requests.open();
    EXPECT_EQ(requests.wait(1ms), "");
    EXPECT_EQ(requests.answer("late"), Answer::late);  // between the requests
    requests.open();
    EXPECT_EQ(requests.wait(1ms), "");
    requests.open();
    EXPECT_EQ(requests.answer("late again"), Answer::late);  // while the next one waits
    EXPECT_EQ(requests.answer("own"), Answer::taken);
    EXPECT_EQ(requests.wait(0ms), "own");
}

TEST(Temp_token_requests, answer_missing_long_after_its_wait_counts_as_lost) {
    Temp_token_requests requests(0ms);
    requests.open();
    EXPECT_EQ(requests.wait(1ms), "");
    requests.open();
    EXPECT_EQ(requests.answer("own"), Answer::taken);
    EXPECT_EQ(requests.wait(0ms), "own");
}

}  // namespace
}  // namespace omra_zast::login_mgr
