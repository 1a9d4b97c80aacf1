/*
 * Tests Snapshot_overlay_cache, which maps an overlay's path to the image decoded from its bytes
 * and evicts the least recently used entry beyond the capacity given to its constructor. An entry
 * is reused only while both path and MD5 match. New bytes at a path replace its entry, and bytes
 * that fail to decode leave nothing cached.
 */
#include "snapshot/snapshot_overlay_cache.h"

#include <gtest/gtest.h>

#include "bytes/md5.h"
#include "snapshot_test_support.h"

namespace omra_zast::mira_plugin {
namespace {

namespace fs = std::filesystem;
using namespace velk_snapshot_test;

struct Overlay_file {
    fs::path file;
    std::string bytes;
    std::string md5;
};

// Reads an overlay from the source tree and computes its hex MD5, so the cache sees the same path,
// digest and bytes that the handler would give it.
Overlay_file overlay_file(const std::string& name) {
    const fs::path file = source_root() / "assets/img" / name;
    std::string bytes = read_bytes(file);
    std::string md5 = common::md5_hex(bytes);
    return {file, std::move(bytes), std::move(md5)};
}

std::shared_ptr<const Overlay_image> get(Snapshot_overlay_cache& cache, const Overlay_file& file) {
    return cache.get(file.file, file.md5, file.bytes);
}

TEST(Snapshot_overlay_cache, TheSameBytesAtTheSamePathAreDecodedOnce) {
    Snapshot_overlay_cache cache(6);
    const Overlay_file mask = overlay_file("mask.png");
    const auto first = get(cache, mask);
    ASSERT_TRUE(first);
    // Pointer equality shows the second call returned the kept object rather than decoding again.
    EXPECT_EQ(get(cache, mask), first);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(Snapshot_overlay_cache, OtherBytesAtAPathReplaceWhatWasKeptForIt) {
    Snapshot_overlay_cache cache(6);
    const Overlay_file mask = overlay_file("mask.png");
    Overlay_file replaced = overlay_file("kill_3.png");
    // Same path but the banner's bytes and MD5, so the path alone does not identify an entry.
    replaced.file = mask.file;

    const auto before = get(cache, mask);
    const auto after = get(cache, replaced);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    // The banner's bytes, not the mask's full width.
    EXPECT_LT(after->visible().width, before->visible().width);
    EXPECT_EQ(cache.size(), 1u);
    // And back: the first bytes are decoded afresh, not taken from a stale entry.
    EXPECT_NE(get(cache, mask), before);
}

TEST(Snapshot_overlay_cache, TheOverlayUnusedForLongestGoesWhenFull) {
    Snapshot_overlay_cache cache(2);
    const Overlay_file mask = overlay_file("mask.png");
    const Overlay_file hero = overlay_file("arin.png");
    const Overlay_file kill = overlay_file("kill_3.png");

    const auto mask_kept = get(cache, mask);
    const auto hero_kept = get(cache, hero);
    EXPECT_EQ(get(cache, mask), mask_kept);  // the mask used last, the hero goes next
    get(cache, kill);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(get(cache, mask), mask_kept);
    // The hero is decoded afresh into a new object, confirming it had been evicted.
    EXPECT_NE(get(cache, hero), hero_kept);
}

TEST(Snapshot_overlay_cache, BytesThatDoNotDecodeGiveNothingAndAreNotKept) {
    Snapshot_overlay_cache cache(6);
    Overlay_file broken = overlay_file("mask.png");
    // Truncated to 100 bytes with the MD5 recomputed, so the digest matches and only the decoding
    // fails.
    broken.bytes.resize(100);
    broken.md5 = common::md5_hex(broken.bytes);
    EXPECT_FALSE(get(cache, broken));
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace omra_zast::mira_plugin
