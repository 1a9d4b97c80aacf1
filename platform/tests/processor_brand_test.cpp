/*
 * Checks that processor_brand gives nonempty printable ASCII of at most 48 characters with no NUL
 * inside.
 */
#include "platform/processor_brand.h"

#include <cpuid.h>
#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ProcessorBrandTest, IsPrintableTextOfAtMost48Characters) {
    // The brand string comes from the extended leaves up to 0x80000004, three of 16 bytes each; a
    // lower highest leaf skips the test.
    if (static_cast<unsigned>(::__get_cpuid_max(0x80000000, nullptr)) < 0x80000004u) {
        GTEST_SKIP() << "this processor has no brand leaves";
    }
    const std::string brand = processor_brand();
    ASSERT_FALSE(brand.empty());
    EXPECT_LE(brand.size(), 48u);
    EXPECT_EQ(brand.find('\0'), std::string::npos);
    for (const char c : brand) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(c);
    }
}

}  // namespace
}  // namespace platform
