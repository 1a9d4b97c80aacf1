#include "platform/guid.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace platform {
namespace {

TEST(Guid, RandomVersion4GuidsThatDoNotRepeat) {
    std::set<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::array<std::uint8_t, 8>>>
        seen;
    for (int i = 0; i < 1000; ++i) {
        const auto guid = create_guid();
        ASSERT_TRUE(guid);
        // The version sits in the top of data3 and the variant in data4[0], where Windows
        // prints them: xxxxxxxx-xxxx-4xxx-[89ab]xxx-...
        EXPECT_EQ(guid->data3 >> 12, 4);
        EXPECT_EQ(guid->data4[0] & 0xC0, 0x80);
        EXPECT_TRUE(seen.emplace(guid->data1, guid->data2, guid->data3, guid->data4).second);
    }
}

}  // namespace
}  // namespace platform
