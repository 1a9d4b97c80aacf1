/*
 * Tests random_bytes on a 1 MiB buffer, on a hundred 16-byte blocks and on an empty span.
 */
#include "platform/random_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace platform {
namespace {

TEST(Random_bytes, FillsBuffersOfAnySizeWithBytesThatDoNotRepeat) {
    std::vector<std::uint8_t> large(1024 * 1024);
    // Over 1 MiB each byte value is expected about 4096 times, so a zero count shows values that
    // never come.
    ASSERT_TRUE(random_bytes(large));
    std::array<int, 256> counts{};
    for (const std::uint8_t byte : large)
        ++counts[byte];
    for (const int count : counts)
        EXPECT_GT(count, 0);

    std::set<std::array<std::uint8_t, 16>> seen;
    for (int i = 0; i < 100; ++i) {
        std::array<std::uint8_t, 16> block{};
        ASSERT_TRUE(random_bytes(block));
        // insert's second is false for a duplicate block, so any repeat among the hundred fails.
        EXPECT_TRUE(seen.insert(block).second);
    }
    // An empty span is still a success.
    EXPECT_TRUE(random_bytes({}));
}

}  // namespace
}  // namespace platform
