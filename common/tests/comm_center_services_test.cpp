/*
 * Tests the service table, where a view registers a named handler with itself as owner and callers
 * invoke it by name. Callers pass either JSON text and get a text reply, or a message object that
 * the handler changes in place. When a second view registers a name already taken, its handler
 * replaces the first one. Destroying that owner removes the name rather than bringing back the
 * earlier handler. The page bridge table hands back text it allocated, which the caller returns
 * through the table's free_result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm_center/comm_center.h"

namespace omra_zast::common {
namespace {

class Srv_test_init : public msg_base {
public:
    Srv_test_init() { name_ = "Srv_test_init"; }
    std::string ticket;
    std::uint64_t start_time = 0;
    std::int32_t account_type = 0;

    // The descriptor array has static storage, so the returned span stays valid after the call;
    // each entry links a JSON key to a member.
    std::span<const msg_field> fields() const override {
        static constexpr msg_field list[] = {
            field<&Srv_test_init::ticket>("ticket"),
            field<&Srv_test_init::start_time>("start_time"),
            field<&Srv_test_init::account_type>("account_type"),
        };
        return list;
    }
};

// A message of another type with no fields: sent to Srv_test_init's message form, it must not
// reach that handler.
class Srv_other : public msg_base {
public:
    std::span<const msg_field> fields() const override { return {}; }
};

// Another base first, so that the object's address is not its control_base part's.
struct Other_base {
    virtual ~Other_base() = default;
    int padding = 0;
};

class Answering_view : public Other_base, public control_base {
public:
    explicit Answering_view(std::string answer) : answer_(std::move(answer)) {
        // `this` is passed as the owner, which is what lets the view's destruction take the name
        // away again.
        register_service(
            "Srv_test_replace",
            [this](const std::string&, std::string& result) { result = answer_; }, this);
    }

private:
    std::string answer_;
};

TEST(CommCenterServices, SecondRegistrationReplacesAndItsOwnerTakesTheNameAway) {
    Answering_view first("first");
    std::string result;
    {
        Answering_view second("second");
        // The later registration answers, so the reply is "second" while both views live.
        EXPECT_TRUE(call_service("Srv_test_replace", "{}", result));
        EXPECT_EQ(result, "second");
    }
    result = "kept";
    // A failed call leaves `result` as it was.
    EXPECT_FALSE(call_service("Srv_test_replace", "{}", result));
    EXPECT_EQ(result, "kept");
}

TEST(CommCenterServices, PageCallToAnUnknownServiceGetsAnAllocatedEmptyText) {
    const js_bridge_table& table = js_bridge();
    char* result = nullptr;
    // Even for an unknown name, the bridge writes a non-null, allocated empty string, which must
    // go back through free_result.
    table.call_service("Srv_nobody", "{}", &result);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "");
    table.free_result(result);
}

TEST(CommCenterServices, MessageTypeServiceAnswersTextAndMessageForms) {
    struct View : control_base {
        std::optional<std::uint16_t> seen_seq;
        int calls = 0;
    } view;
    // The handler gets the parsed message and edits it in place. Its edits become the text reply
    // and are also what a message-form caller sees afterwards.
    register_msg_type_service<Srv_test_init>(
        "Srv_test_init",
        [&view](const std::shared_ptr<Srv_test_init>& msg) {
            ++view.calls;
            view.seen_seq = msg->seq_num_;
            msg->ticket = "Cookie: t=" + msg->ticket;
            msg->start_time = 1700000000;
        },
        &view);

    std::string result;
    EXPECT_TRUE(
        call_service("Srv_test_init", R"({"seq_num_":7,"ticket":"x","account_type":"3"})", result));
    EXPECT_EQ(view.seen_seq, 7);
    EXPECT_EQ(result,
              "{\"account_type\":3,\"start_time\":1700000000,\"ticket\":\"Cookie: t=x\"}\n");

    // The type does not match, so the call is dropped and `calls` stays at 1.
    call_msg_service("Srv_test_init", std::make_shared<Srv_other>());
    EXPECT_EQ(view.calls, 1);
    const auto msg = std::make_shared<Srv_test_init>();
    call_msg_service("Srv_test_init", msg);
    EXPECT_EQ(view.calls, 2);
    EXPECT_EQ(msg->start_time, 1700000000u);
}

}  // namespace
}  // namespace omra_zast::common
