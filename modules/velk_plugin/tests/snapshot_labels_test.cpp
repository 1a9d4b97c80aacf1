/*
 * Tests Snapshot_labels::read on the source tree's label table and on missing, malformed and
 * half-valid files. Lookups are by exact, case-sensitive code, and anything unknown gets the
 * default mode or map label.
 */
#include "snapshot/snapshot_labels.h"

#include <gtest/gtest.h>

#include "snapshot_test_support.h"

namespace omra_zast::mira_plugin {
namespace {

using velk_snapshot_test::source_root;

TEST(Snapshot_labels, TheTableNamesSevenModesAndSixMapsAndEveryOtherCodeGetsTheDefault) {
    const Snapshot_labels labels =
        Snapshot_labels::read(source_root() / "assets/snapshot_labels.json");
    for (const char* mode :
         {"classic", "ranked", "brawl", "duel", "versus_ai", "custom", "festival"})
        EXPECT_NE(labels.mode_label(mode), "其他模式") << mode;
    for (const char* map :
         {"ember_valley", "frost_bridge", "mist_forest", "sky_arena", "sunken_ruins", "twin_peaks"})
        EXPECT_NE(labels.map_label(map), "其他地图") << map;
    EXPECT_EQ(labels.mode_label("ranked"), "排位赛");
    EXPECT_EQ(labels.map_label("ember_valley"), "余烬峡谷");
    // Exact and case-sensitive; a map code is no mode code.
    for (const char* other : {"Ranked", "ranked ", "", "ember_valley"})
        EXPECT_EQ(labels.mode_label(other), "其他模式") << other;
    // Modes and maps are separate tables, so a mode code is no map code either.
    EXPECT_EQ(labels.map_label("classic"), "其他地图");
}

TEST(Snapshot_labels, AMissingOrBrokenTableLeavesTheDefaults) {
    velk_test::Temp_dir folder;
    const auto broken = folder.path() / "broken.json";
    // Cut off after a trailing comma, so the text is not valid JSON at all.
    velk_snapshot_test::write_bytes(broken, R"({"modes":[{"code":"ranked"},7,{"label":"x"}],)");
    const auto partial = folder.path() / "partial.json";
    // Valid JSON with a non-object entry in "modes" and an object where "maps" holds entries. The
    // one well-formed mode entry is still taken, as the last check shows.
    velk_snapshot_test::write_bytes(partial,
                                    R"({"modes":[{"code":"ranked","label":"排位"},3],"maps":{}})");
    for (const auto& file : {folder.path() / "missing.json", broken, partial}) {
        const Snapshot_labels labels = Snapshot_labels::read(file);
        EXPECT_EQ(labels.mode_label("classic"), "其他模式");
        EXPECT_EQ(labels.map_label("ember_valley"), "其他地图");
    }
    EXPECT_EQ(Snapshot_labels::read(partial).mode_label("ranked"), "排位");
}

}  // namespace
}  // namespace omra_zast::mira_plugin
