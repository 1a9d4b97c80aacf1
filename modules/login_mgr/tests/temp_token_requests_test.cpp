/*
 * Checks Temp_token_requests. open hands out a fresh key that begins with the common prefix.
 * answer accepts at most one token per key and reports taken, late, failed or unexpected. wait
 * returns the accepted token, or an empty string. The cases cover an answer from another thread,
 * an answer given before the wait, a failed answer, keys no request carried, answers to earlier
 * requests and an answer that never arrives.
 */
#include "temp_token_requests.h"

#include <gtest/gtest.h>

#include <thread>

namespace omra_zast::login_mgr {
namespace {

using namespace std::chrono_literals;
using Answer = Temp_token_requests::Answer;

constexpr char common_key[] = "sarto_login_data";

TEST(Temp_token_requests, each_request_carries_a_key_of_its_own) {
    Temp_token_requests requests(common_key);
    const std::string first = requests.open();
    requests.withdraw();
    const std::string second = requests.open();
    EXPECT_TRUE(first.starts_with(common_key)) << first;
    EXPECT_TRUE(second.starts_with(common_key)) << second;
    EXPECT_NE(first, second);
}

TEST(Temp_token_requests, token_from_another_thread_ends_the_wait) {
    Temp_token_requests requests(common_key);
    const std::string key = requests.open();
    // The thread may answer before or during the wait, and wait returns the token either way. The
    // jthread joins at the end of the test, so 60s is only an upper bound.
    std::jthread library([&] { EXPECT_EQ(requests.answer(key, "token"), Answer::taken); });
    EXPECT_EQ(requests.wait(60s), "token");
}

TEST(Temp_token_requests, answer_before_the_wait_is_kept_for_it) {
    Temp_token_requests requests(common_key);
    const std::string key = requests.open();
    EXPECT_EQ(requests.answer(key, "early"), Answer::taken);
    EXPECT_EQ(requests.answer(key, "again"), Answer::late) << "one answer per request";
    EXPECT_EQ(requests.wait(0ms), "early");
}

TEST(Temp_token_requests, failed_answer_leaves_the_request_empty) {
    Temp_token_requests requests(common_key);
    const std::string key = requests.open();
    EXPECT_EQ(requests.answer(key, std::nullopt), Answer::failed);
    // A failed answer still ends the request: wait returns an empty string rather than a token,
    // even within 1ms.
    EXPECT_EQ(requests.wait(1ms), "");
}

TEST(Temp_token_requests, answer_with_a_key_no_request_carried_is_unexpected) {
    Temp_token_requests requests(common_key);
    const std::string key = requests.open();
    // The strays are the bare prefix, the real key with a character appended, other numbers after
    // the prefix, a number beyond any integer and another prefix. None may be taken, and the real
    // key still works afterwards.
    for (const std::string& stray :
         {std::string(common_key), key + "0", key + "x", std::string(common_key) + "#0",
          std::string(common_key) + "#2", std::string(common_key) + "#-1",
          std::string(common_key) + "#99999999999999999999999", std::string("other") + "#1"}) {
        EXPECT_EQ(requests.answer(stray, "stray"), Answer::unexpected) << stray;
    }
    EXPECT_EQ(requests.answer(key, "own"), Answer::taken);
    EXPECT_EQ(requests.wait(0ms), "own");
}

TEST(Temp_token_requests, late_answer_never_passes_for_the_next_request) {
    Temp_token_requests requests(common_key);
    const std::string first = requests.open();
    EXPECT_EQ(requests.wait(1ms), "");
    EXPECT_EQ(requests.answer(first, "late"), Answer::late);  // between the requests
    const std::string second = requests.open();
    EXPECT_EQ(requests.wait(1ms), "");
    const std::string third = requests.open();
    // Once a later request is open, an answer for an earlier key is reported late and is never
    // taken for the current request.
    EXPECT_EQ(requests.answer(second, "late again"), Answer::late);  // while the next one waits
    EXPECT_EQ(requests.answer(third, "own"), Answer::taken);
    EXPECT_EQ(requests.wait(0ms), "own");
}

// Answers come in request order, so an answer that never comes once made every later one
// look like the answer to the request before it.
TEST(Temp_token_requests, lost_answer_costs_only_its_own_request) {
    Temp_token_requests requests(common_key);
    requests.open();
    EXPECT_EQ(requests.wait(1ms), "") << "its answer is lost";
    for (const char* token : {"second", "third", "fourth"}) {
        const std::string key = requests.open();
        EXPECT_EQ(requests.answer(key, token), Answer::taken) << token;
        EXPECT_EQ(requests.wait(0ms), token);
    }
}

}  // namespace
}  // namespace omra_zast::login_mgr
