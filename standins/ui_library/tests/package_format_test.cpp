/*
 * Checks the package reader and the layout path splitter that the library builds on. parse_package
 * turns a JSON text into an optional Package, writing the reason into the error string when it
 * refuses; a Package records whether a root is present and the objects of each layout, which find
 * looks up by layout and object name. split_layout_path breaks a path into package file, layout
 * and object, or answers nothing.
 */
#include "package_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tarnis_fact::Layout_path;
using tarnis_fact::Package;
using tarnis_fact::parse_package;
using tarnis_fact::split_layout_path;

TEST(Package_format, ReadsTheRootAndTheObjectsOfEveryLayout) {
    std::string error;
    // Only the presence of "root" is read, and the layout named "Other" is kept even though it is
    // empty.
    const std::optional<Package> package = parse_package(R"({
        "root": {"ignored": true},
        "layouts": {
            "TarnisUILayout/UIObject": {
                "web_window": {"type": "web_window", "url": "pages/eog_stat/index.html",
                               "title": "Summary", "x": -5, "y": 7, "width": 360,
                               "height": 240}},
            "Other": {}}})",
                                                         error);
    ASSERT_TRUE(package) << error;
    EXPECT_TRUE(package->has_root);
    EXPECT_EQ(package->layouts.size(), 2u);
    const tarnis_fact::Object_description* window =
        package->find("TarnisUILayout/UIObject", "web_window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->type, "web_window");
    EXPECT_EQ(window->url, "pages/eog_stat/index.html");
    EXPECT_EQ(window->title, "Summary");
    // Negative positions are accepted; only width and height have a lower bound.
    EXPECT_EQ(window->x, -5);
    EXPECT_EQ(window->y, 7);
    EXPECT_EQ(window->width, 360);
    EXPECT_EQ(window->height, 240);
    EXPECT_EQ(package->find("Other", "web_window"), nullptr);
    EXPECT_EQ(package->find("Missing", "web_window"), nullptr);

    // An empty object is a valid package with no root and no layouts.
    const std::optional<Package> empty = parse_package("{}", error);
    ASSERT_TRUE(empty) << error;
    EXPECT_FALSE(empty->has_root);
    EXPECT_TRUE(empty->layouts.empty());
}

TEST(Package_format, RefusesAWholePackageForAnyBadPartAndSaysWhy) {
    // Nesting 100000 deep is reported as not JSON, like text with comments or duplicate keys.
    const std::string deep(100000, '[');
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each case fails on one part alone: the whole package is refused, and the error names the
    // layout and the object where the fault lies.
    const std::vector<Case> cases = {
        {"", "not JSON"},
        {"{\"root\": {}} // comment", "not JSON"},
        {"{\"root\": {}, \"root\": {}}", "not JSON"},
        {deep, "not JSON"},
        {"[]", "the document is not an object"},
        {R"({"root": 1})", "\"root\" is not an object"},
        {R"({"layouts": []})", "\"layouts\" is not an object"},
        {R"({"layouts": {"L": 3}})", "layout \"L\": not an object"},
        {R"({"layouts": {"L": {"o": []}}})", "layout \"L\": object \"o\": not an object"},
        {R"({"layouts": {"L": {"o": {"url": "a", "width": 1, "height": 1}}}})",
         "\"type\" is missing"},
        {R"({"layouts": {"L": {"o": {"type": "button"}}}})", "unknown type \"button\""},
        {R"({"layouts": {"L": {"o": {"type": "web_window", "width": 1, "height": 1}}}})",
         "\"url\" is missing"},
        {R"({"layouts": {"L": {"o": {"type": "web_window", "url": "", "width": 1,
            "height": 1}}}})",
         "\"url\" is empty"},
        {R"({"layouts": {"L": {"o": {"type": "web_window", "url": 5, "width": 1,
            "height": 1}}}})",
         "\"url\" is not a string"},
        {R"({"layouts": {"L": {"o": {"type": "web_window", "url": "a", "width": 0,
            "height": 1}}}})",
         "\"width\" is not an integer from 1 to 16384"},
        {R"({"layouts": {"L": {"o": {"type": "web_window", "url": "a", "width": 1,
            "height": 1.5}}}})",
         "\"height\" is not an integer"},
        {R"({"layouts": {"L": {"o": {"type": "web_window", "url": "a", "width": 1}}}})",
         "\"height\" is missing"},
        {R"({"layouts": {"L": {"o": {"type": "web_window", "url": "a", "width": 1,
            "height": 1, "x": 99999999999}}}})",
         "\"x\" is not an integer"},
        {R"({"layouts": {"L": {"o": {"type": "web_window", "url": "a", "width": 1,
            "height": 1, "title": null}}}})",
         "\"title\" is not a string"},
    };
    // The first 80 characters suffice to name a case, which keeps the 100000-bracket text out of
    // the failure message.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_package(c.text, error)) << c.text.substr(0, 80);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Package_format, SplitsLayoutPathsAtTheFirstPackageSegment) {
    struct Case {
        std::string path;
        std::optional<Layout_path> parts;
    };
    // The split falls at the first segment ending in ".plim/", so ".plimsy/" does not count, and
    // the object keeps any later "?"; a missing "?", an empty layout, object or file stem, or no
    // ".plim/" segment before the "?" yields nothing.
    const std::vector<Case> cases = {
        {"eog_stat_window.plim/TarnisUILayout/UIObject?web_window",
         Layout_path{"eog_stat_window.plim", "TarnisUILayout/UIObject", "web_window"}},
        {"ui/a.plim/L?o", Layout_path{"ui/a.plim", "L", "o"}},
        {"x.plimsy/a.plim/L?o?p", Layout_path{"x.plimsy/a.plim", "L", "o?p"}},
        {"a.plim/L", std::nullopt},
        {"a.plim/?o", std::nullopt},
        {"a.plim/L?", std::nullopt},
        {".plim/L?o", std::nullopt},
        {"a.plim?o", std::nullopt},
        {"a.zip/L?o", std::nullopt},
        {"L?a.plim/o", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Layout_path> parts = split_layout_path(c.path);
        // ASSERT stops here when only one side has parts, so the dereferences below always have a
        // value.
        ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.path;
        if (parts) {
            EXPECT_EQ(parts->package_file, c.parts->package_file) << c.path;
            EXPECT_EQ(parts->layout, c.parts->layout) << c.path;
            EXPECT_EQ(parts->object, c.parts->object) << c.path;
        }
    }
}

}  // namespace
