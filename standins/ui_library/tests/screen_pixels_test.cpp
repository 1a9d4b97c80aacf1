#include "screen_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using tarnis_fact::to_page_pixels;
using tarnis_fact::to_screen_pixels;

bool same(const Tarnis::TRect& a, const Tarnis::TRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const Tarnis::TRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

TEST(Screen_pixels, ALayoutGrowsWithTheScaleWithoutWrapping) {
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    struct Case {
        Tarnis::TRect page;
        int scale;
        Tarnis::TRect screen;
    };
    const std::vector<Case> cases = {
        {{10, -20, 370, 220}, 1, {10, -20, 370, 220}},
        {{10, -20, 370, 220}, 2, {20, -40, 740, 440}},
        {{10, -20, 370, 220}, 0, {10, -20, 370, 220}},
        {{0, 0, 16384, 16384}, 1 << 20, {0, 0, most, most}},
    };
    for (const Case& c : cases) {
        EXPECT_PRED2(same, to_screen_pixels(c.page, c.scale), c.screen)
            << text(c.page) << " at " << c.scale;
    }
}

// The host places its window at the work area's bottom-right corner in screen pixels, its
// size the one the window reported (a layout's size times the scale).
TEST(Screen_pixels, AWindowAtTheWorkAreasCornerKeepsItsPageSizeAndStaysInside) {
    struct Case {
        Tarnis::TRect screen;
        int scale;
        Tarnis::TRect page;
    };
    const std::vector<Case> cases = {
        // A 320x200 page on a 1280x760 work area.
        {{960, 560, 1280, 760}, 1, {960, 560, 1280, 760}},
        {{640, 360, 1280, 760}, 2, {320, 180, 640, 380}},
        // An odd corner: GTK's grid is two screen pixels wide, so one pixel short of it.
        {{639, 359, 1279, 759}, 2, {319, 179, 639, 379}},
        {{-641, -3, -1, 397}, 2, {-321, -2, -1, 198}},
        // A window narrower than a page pixel still has one.
        {{10, 10, 11, 10}, 2, {5, 5, 6, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_PRED2(same, to_page_pixels(c.screen, c.scale), c.page)
            << text(c.screen) << " at " << c.scale;
    }
}

}  // namespace
