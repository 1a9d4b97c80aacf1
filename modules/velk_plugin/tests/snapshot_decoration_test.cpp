/*
 * Tests the snapshot decoration pieces one at a time. Snapshot_canvas picks JPEG or PNG by the
 * bytes and refuses oversized or malformed headers. draw_label fits a text into a rectangle, and
 * decorate places overlays and labels against the screenshot's bottom edge. Overlay_image keeps
 * only its non-transparent part, and the helpers build the time, mode and caption texts. The
 * golden test decorates a synthetic screenshot with the source tree's overlays and compares it
 * with a stored JPEG by mean and largest pixel difference. The label tests draw on black canvases
 * and measure the bounding box of the pixels bright enough to count as lit.
 */
#include "snapshot/snapshot_decoration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "snapshot_test_support.h"

namespace omra_zast::mira_plugin {
namespace {

namespace fs = std::filesystem;
using namespace velk_snapshot_test;

// Scale given to pixels_of for the freshly decorated picture but not for the stored file, whose
// name ends in "_half"; the size assertions then require both to come out equally large.
constexpr int golden_scale = 2;

// The three overlays in the order mask, hero portrait, kill banner, each decoded from the source
// tree's images. The banner file is picked by count, so 3 reads kill_3.png.
Snapshot_overlays source_overlays(const std::string& hero, int kill_count) {
    const fs::path images = source_root() / "assets/img";
    return {Overlay_image::decode(read_bytes(images / "mask.png")),
            Overlay_image::decode(read_bytes(images / (hero + ".png"))),
            Overlay_image::decode(
                read_bytes(images / ("kill_" + std::to_string(kill_count) + ".png")))};
}

// The second and third texts have the forms that time_text and mode_text produce in the texts test
// at the end of this file.
const Snapshot_texts sample_texts{"双杀之后再来一次三杀！", "时间：2026-03-07 09:05",
                                  "模式：排位赛  余烬峡谷"};

// Decodes a synthetic screenshot of the given size and decorates it with the "arin" portrait and
// the three-kill banner. The canvas is moved out so the caller owns the decorated pixels.
Snapshot_canvas decorated(int width, int height) {
    std::optional<Snapshot_canvas> canvas =
        Snapshot_canvas::decode(synthetic_screenshot(width, height));
    EXPECT_TRUE(canvas);
    decorate(*canvas, source_overlays("arin", 3), sample_texts);
    return std::move(*canvas);
}

// VELK_SNAPSHOT_GOLDEN_OUT=<folder> writes what the test saw there, to look at or to take as
// the new expected image.
void keep_actual(const Pixels& actual, const std::string& name) {
    // Quality 95 with 4:4:4 sampling keeps colour at full resolution, so a kept file taken as the
    // new expected picture adds little compression error of its own.
    if (const char* folder = std::getenv("VELK_SNAPSHOT_GOLDEN_OUT"))
        write_bytes(fs::path(folder) / name, encode_jpeg(actual, 95, TJSAMP_444));
}

// Parameterised by (width, height) so one body checks every screen size listed in the
// instantiation below.
class Golden : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(Golden, TheDecoratedScreenshotMatchesTheExpectedPicture) {
    const auto [width, height] = GetParam();
    // For example 1920x1080 gives "decorated_1920x1080_half.jpg", looked up in data_dir() and also
    // used for the kept copy.
    const std::string name =
        "decorated_" + std::to_string(width) + "x" + std::to_string(height) + "_half.jpg";
    const Pixels actual = pixels_of(decorated(width, height), golden_scale);
    keep_actual(actual, name);

    const std::optional<Snapshot_canvas> expected_canvas =
        Snapshot_canvas::decode(read_bytes(data_dir() / name));
    ASSERT_TRUE(expected_canvas) << name;
    const Pixels expected = pixels_of(*expected_canvas);
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    // difference() yields the mean and the largest per-pixel difference between the two pictures,
    // which the two bounds below check.
    const Difference diff = difference(actual, expected);
    // Rendering and the expected picture's compression differ by about 0.3 on average and at
    // most about 20; a label or overlay missing or moved differs by well over 100 somewhere.
    EXPECT_LE(diff.mean, 1.0) << name;
    EXPECT_LE(diff.max, 40) << name;
}

INSTANTIATE_TEST_SUITE_P(Screens,
                         Golden,
                         testing::Values(std::pair{1920, 1080}, std::pair{2560, 1440}));

// The pixel vector is zero-initialised, so every pixel is 0 and the encoded picture is black. The
// size_t cast keeps width * height from overflowing int.
std::string black_jpeg(int width, int height) {
    return encode_jpeg(
        {width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)});
}

bool lit(std::uint32_t pixel) {
    // Lit when the three channels sum above 180, i.e. average above 60. 0x404040 sums to 192 and
    // is lit; 0x3C3C3C sums to exactly 180 and is not, so faint JPEG noise on black never counts.
    return (pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF) > 3 * 60;
}

bool inside(const Canvas_rect& area, int x, int y) {
    return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

// The lit pixels' bounding box; width 0 when nothing is lit.
Canvas_rect lit_extent(const Snapshot_canvas& canvas) {
    // Starts with an inverted box (left at the width, right at -1) so the first lit pixel sets all
    // four sides. If no pixel is lit, right stays -1 and the empty rectangle is returned.
    int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (lit(canvas.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? Canvas_rect{} : Canvas_rect{left, top, right - left + 1, bottom - top + 1};
}

// An empty inner box never counts as contained, so a label that drew nothing fails. Otherwise only
// the top-left and bottom-right corners are tested, which suffices for axis-aligned rectangles.
bool contains(const Canvas_rect& outer, const Canvas_rect& inner) {
    return inner.width > 0 && inside(outer, inner.x, inner.y) &&
           inside(outer, inner.x + inner.width - 1, inner.y + inner.height - 1);
}

// One draw_label case: the text, the font it starts from, and whether the returned size must come
// out below the font's start_size.
struct Label_case {
    const char* text;
    Label_font font;
    bool shrinks;
};

TEST(Snapshot_label, AFittedTextIsDrawnInsideItsRectangleAndShrinksOnlyWhenItMust) {
    // A 320x85 rectangle on a 1920x1080 canvas. Both short texts fit at their start size, while
    // the long title, the full time text and the run of W's have to shrink.
    const Canvas_rect area{345, 800, 320, 85};
    const Label_case cases[] = {
        {"五杀", {50, true, true}, false},
        {"一个很长很长的标题，怎么也放不进这个小小的框里面", {50, true, true}, true},
        {"时间：09:05", {30, false, true}, false},
        {"时间：2026-03-07 09:05", {40, false, true}, true},
        {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
         {30, false, true},
         true},
    };
    for (const Label_case& c : cases) {
        // A fresh black canvas per case, so the lit extent measures only this case's label.
        std::optional<Snapshot_canvas> canvas = Snapshot_canvas::decode(black_jpeg(1920, 1080));
        ASSERT_TRUE(canvas);
        const int size = canvas->draw_label(c.text, area, c.font);
        const Canvas_rect extent = lit_extent(*canvas);
        EXPECT_TRUE(contains(area, extent)) << c.text << ": " << extent.x << "," << extent.y << " "
                                            << extent.width << "x" << extent.height;
        // draw_label returns the size it drew at. A result below start_size is how shrinking is
        // observed, and it must happen exactly when the case says so.
        EXPECT_EQ(size < c.font.start_size, c.shrinks) << c.text << ": size " << size;
        // Left-aligned at the rectangle's x, centred vertically.
        EXPECT_LE(extent.x - area.x, 6) << c.text;
        // The gap above the text minus the gap below must stay within a third of the height, 28
        // pixels for the 85-row rectangle.
        EXPECT_LE(std::abs((extent.y - area.y) - (area.y + area.height - extent.y - extent.height)),
                  area.height / 3)
            << c.text;
    }
}

// With the font's last flag false, draw_label returns the start size of 30 unchanged. The long
// text then runs past the rectangle's right edge but stays within its rows.
TEST(Snapshot_label, TheModeLabelKeepsTheTimeLabelsSizeAndIsNotFitted) {
    std::optional<Snapshot_canvas> canvas = Snapshot_canvas::decode(black_jpeg(1920, 1080));
    ASSERT_TRUE(canvas);
    const Canvas_rect area{350, 980, 350, 75};
    const std::string long_mode = "模式：其他模式  其他地图其他地图其他地图";
    EXPECT_EQ(canvas->draw_label(long_mode, area, {30, false, false}), 30);
    const Canvas_rect extent = lit_extent(*canvas);
    EXPECT_GT(extent.x + extent.width, area.x + area.width);
    EXPECT_GE(extent.y, area.y);
    EXPECT_LE(extent.y + extent.height, area.y + area.height);
}

// Labels are placed relative to the bottom of the picture. base is 0 at 1080 rows and 360 at 1440,
// so the caption rectangle's top moves from 800 to 1160.
TEST(Snapshot_decoration, LabelsSitAboveTheBottomOfTallerScreenshots) {
    // With nothing but the labels on black, the lit pixels begin in the caption's rectangle.
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{2560, 1440}}) {
        std::optional<Snapshot_canvas> canvas = Snapshot_canvas::decode(black_jpeg(width, height));
        ASSERT_TRUE(canvas);
        // No overlays, only the texts, so every lit pixel comes from a label.
        decorate(*canvas, {}, sample_texts);
        const int base = height - 1080;
        const Canvas_rect extent = lit_extent(*canvas);
        // The box spans from the caption rectangle's top-left to the bottom of the 1080-row band.
        // The next check requires the topmost lit row to fall within the caption's 85 rows.
        EXPECT_TRUE(contains({345, base + 800, 1920, 1080 - 800}, extent))
            << width << "x" << height << ": " << extent.x << "," << extent.y;
        EXPECT_LT(extent.y, base + 800 + 85) << width << "x" << height;
    }
}

// The format is chosen from the bytes, not from a file name. A JPEG screenshot and a PNG overlay
// both decode to their own dimensions.
TEST(Snapshot_canvas, ScreenshotsAreTakenAsJpegOrPngByTheirContent) {
    const std::string jpeg = synthetic_screenshot(64, 48);
    std::optional<Snapshot_canvas> from_jpeg = Snapshot_canvas::decode(jpeg);
    ASSERT_TRUE(from_jpeg);
    EXPECT_EQ(from_jpeg->width(), 64);
    EXPECT_EQ(from_jpeg->height(), 48);

    const std::string png = read_bytes(source_root() / "assets/img/kill_3.png");
    std::optional<Snapshot_canvas> from_png = Snapshot_canvas::decode(png);
    ASSERT_TRUE(from_png);
    EXPECT_EQ(from_png->width(), 1920);
    // Transparent parts are shown on black, the banner in its own colour.
    EXPECT_EQ(from_png->pixel(10, 10), 0u);
    EXPECT_NE(from_png->pixel(760, 990), 0u);

    // Rejected inputs: empty bytes, a GIF header, a JPEG cut after 40 bytes and a PNG cut after
    // 100. Each must yield no canvas rather than a partial one.
    for (const std::string& bad :
         {std::string(), std::string("GIF89a"), jpeg.substr(0, 40), png.substr(0, 100)})
        EXPECT_FALSE(Snapshot_canvas::decode(bad)) << bad.size();
}

TEST(Snapshot_canvas, AHeaderAskingForAHugeImageIsRefusedBeforeDecoding) {
    std::string png = read_bytes(source_root() / "assets/img/kill_3.png");
    // In a PNG, 8 signature bytes, the IHDR length and the chunk type come first, so byte 16 is
    // the high byte of the big-endian width.
    png[16] = '\x7F';  // width far beyond any screen
    EXPECT_FALSE(Snapshot_canvas::decode(png));

    std::string jpeg = synthetic_screenshot(64, 48);
    // Finds the baseline frame header FF C0, searching from offset 2 to step over the
    // start-of-image marker. Its 2-byte marker, 2-byte length and 1-byte precision put the
    // height's high byte at offset 5.
    const std::size_t frame = jpeg.find("\xFF\xC0", 2, 2);
    ASSERT_NE(frame, std::string::npos);
    jpeg[frame + 5] = '\x7F';  // height high byte
    EXPECT_FALSE(Snapshot_canvas::decode(jpeg));
}

// Grey and uniform, so that the picture costs little to make and almost nothing to hold.
std::string grey_jpeg(int width, int height) {
    // One byte per pixel, all mid-grey. The row pitch equals the width because each row is exactly
    // width bytes.
    const std::vector<unsigned char> grey(static_cast<std::size_t>(width) * height, 0x80);
    // The unique_ptr calls tjDestroy on the compressor handle however the function exits. The
    // output buffer is allocated by TurboJPEG and released with tjFree after it is copied into the
    // string.
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder.get(), grey.data(), width, width, height, TJPF_GRAY, &jpeg, &size,
                TJSAMP_GRAY, 50, 0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    return bytes;
}

// No screen shows more than an 8K one: a larger picture is refused from its header, before
// its pixels would take more than 126 MiB.
TEST(Snapshot_canvas, APictureWithMorePixelsThanAnEightKScreenIsRefused) {
    // 7681x4320 is a single column wider than a 7680x4320 screen, so the refusal is exact at the
    // bound; 8192x8192 is far past it.
    EXPECT_FALSE(Snapshot_canvas::decode(grey_jpeg(7681, 4320)));
    EXPECT_FALSE(Snapshot_canvas::decode(grey_jpeg(8192, 8192)));
}

TEST(Snapshot_canvas, APngWhoseChunkClaimsMoreThanTheFileHoldsIsRefused) {
    const std::string png = read_bytes(source_root() / "assets/img/kill_3.png");
    ASSERT_TRUE(Snapshot_canvas::decode(png));
    // A text chunk declaring 1.7 GB, placed before the end chunk.
    const std::size_t end = png.size() - 12;
    // The explicit length of 13 keeps the bytes after the embedded zero bytes, which the const
    // char* constructor alone would cut off. The declared length is 0x69000025 bytes.
    const std::string lying_chunk = std::string("\x69\x00\x00\x25tEXtcomment", 13);
    EXPECT_FALSE(Snapshot_canvas::decode(png.substr(0, end) + lying_chunk + png.substr(end)));
}

// visible() is the bounding box of pixels that are not fully transparent. The banner's box must
// lie within a loose rectangle and still cover its core, while the mask spans the full width down
// to the bottom edge.
TEST(Overlay_image, OnlyThePartThatIsNotFullyTransparentIsKept) {
    // The banner's rounded box with its shadow and outline; the mask's gradient begins
    // transparent a little above the bottom 440 rows.
    const std::shared_ptr<const Overlay_image> banner =
        Overlay_image::decode(read_bytes(source_root() / "assets/img/kill_3.png"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->width(), 1920);
    EXPECT_EQ(banner->height(), 1080);
    const Canvas_rect banner_part = banner->visible();
    EXPECT_TRUE(contains({700, 820, 520, 210}, banner_part))
        << banner_part.x << "," << banner_part.y << " " << banner_part.width << "x"
        << banner_part.height;
    EXPECT_TRUE(contains(banner_part, {736, 846, 452, 152}));

    const std::shared_ptr<const Overlay_image> mask =
        Overlay_image::decode(read_bytes(source_root() / "assets/img/mask.png"));
    ASSERT_TRUE(mask);
    const Canvas_rect mask_part = mask->visible();
    EXPECT_EQ(mask_part.x, 0);
    EXPECT_EQ(mask_part.width, 1920);
    EXPECT_EQ(mask_part.y + mask_part.height, 1080);
    EXPECT_LE(mask_part.height, 440);

    // Empty bytes and a JPEG screenshot are both refused as overlays.
    for (const std::string& bad : {std::string(), synthetic_screenshot(64, 48)})
        EXPECT_FALSE(Overlay_image::decode(bad)) << bad.size();
}

TEST(Snapshot_canvas, EncodedJpegDecodesToTheSamePicture) {
    std::optional<Snapshot_canvas> canvas = Snapshot_canvas::decode(synthetic_screenshot(320, 240));
    ASSERT_TRUE(canvas);
    // Re-encoding at quality 90 and decoding again must stay within a mean difference of 2.
    const std::optional<Snapshot_canvas> again = Snapshot_canvas::decode(canvas->encode_jpeg(90));
    ASSERT_TRUE(again);
    EXPECT_LE(difference(pixels_of(*canvas), pixels_of(*again)).mean, 2.0);
}

TEST(Snapshot_texts, TimeModeAndCaptionTexts) {
    // std::tm counts years from 1900 and months from 0, so 2 is March. tm_isdst = -1 lets mktime
    // decide whether daylight saving applies, keeping the local time at 09:05.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_isdst = -1;
    EXPECT_EQ(time_text(std::mktime(&local)), "时间：2026-03-07 09:05");
    EXPECT_EQ(mode_text("其他模式", "余烬峡谷"), "模式：其他模式  余烬峡谷");
    // The caption arrives as UTF-16; the emoji is a surrogate pair and must come out as one UTF-8
    // character.
    EXPECT_EQ(caption_text(u"三杀\U0001F525"), "三杀\U0001F525");
    // An unpaired surrogate still leaves the other characters.
    EXPECT_EQ(caption_text(std::u16string(u"a") + char16_t(0xD800) + u"b").front(), 'a');
}

}  // namespace
}  // namespace omra_zast::mira_plugin
