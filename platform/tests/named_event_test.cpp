#include "platform/named_event.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace platform {
namespace {

using testing::Forked_child;
using testing::Scoped_env;
using testing::Temp_dir;

constexpr std::uint32_t generous_ms = 10'000;
constexpr char name[] = "OMRA-ZAST-31F73356-9B60-ABCD-9FF0-F27E3A9BBEC2";

class NamedEventTest : public ::testing::Test {
protected:
    Temp_dir temp_;
    // Gives the test its own namespace of IPC names.
    Scoped_env runtime_{"VELK_RUNTIME_DIR", temp_.path().string()};
};

TEST_F(NamedEventTest, SetFromAnotherProcessWakesTheWaiter) {
    Named_event event(name);
    ASSERT_TRUE(event.valid());
    Forked_child setter([] { return set_existing_named_event(name) ? 0 : 1; });
    EXPECT_TRUE(event.wait(generous_ms));
    EXPECT_EQ(setter.wait(), 0);
}

TEST_F(NamedEventTest, WaitTimesOutWhenNotSet) {
    Named_event event(name);
    EXPECT_FALSE(event.wait(30));
}

TEST_F(NamedEventTest, SeveralSetsWakeOnceAsAnAutoResetEvent) {
    Named_event event(name);
    ASSERT_TRUE(set_existing_named_event(name));
    ASSERT_TRUE(set_existing_named_event(name));
    EXPECT_TRUE(event.wait(generous_ms));
    EXPECT_FALSE(event.wait(30));
}

TEST_F(NamedEventTest, SetFailsWithoutACreator) {
    EXPECT_FALSE(set_existing_named_event(name));
    { Named_event event(name); }
    EXPECT_FALSE(set_existing_named_event(name));  // the creator took the name away again
}

}  // namespace
}  // namespace platform
