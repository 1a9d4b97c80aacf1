#include <gtest/gtest.h>

#include "comm_center/comm_center.h"

namespace omra_zast::common {
namespace {

// Alone in its program: the counter is process-wide and starts at the first call.
TEST(CommCenterSeq, StartsAtTwoAndSkipsZeroWhenItWraps) {
    EXPECT_EQ(next_seq(), 2);
    for (int number = 3; number <= 65535; ++number)
        ASSERT_EQ(next_seq(), number);
    EXPECT_EQ(next_seq(), 1);
    EXPECT_EQ(next_seq(), 2);
}

}  // namespace
}  // namespace omra_zast::common
