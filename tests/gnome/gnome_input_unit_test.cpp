// SPDX-License-Identifier: Apache-2.0
// The GNOME input backend's pure parts: where a request's point lands on the
// monitors' streams, how typed text splits into committed runs and keys, and
// which keysyms a keymap lets Mutter type.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

#include "pokelet/gnome/compositor_keymap.h"
#include "pokelet/gnome/monitor_streams.h"
#include "pokelet/gnome/text_pieces.h"

namespace {

using pokelet::Point;
using pokelet::gnome::Monitor;
using pokelet::gnome::TextPiece;

TEST(GnomeMonitorStreams, PointsLandOnTheNearestMonitorInItsStreamPixels) {
    // A primary 1920x1080 monitor right of a 1280x1024 one at scale 2.
    const std::vector<Monitor> monitors = {
        {"DP-1", 0, 0, 1280, 1024, 2, false},
        {"DP-2", 1280, 0, 1920, 1080, 1, true},
    };
    struct Case {
        const char* name;
        Point request;
        std::size_t monitor;
        double x, y;
        Point placed;
    };
    const Case cases[] = {
        {"origin is the primary's corner", {0, 0}, 1, 0, 0, {0, 0}},
        {"on the primary", {100.5, 200}, 1, 100.5, 200, {100.5, 200}},
        {"left of the primary, on the scaled one", {-100, 10}, 0, 2360, 20, {-100, 10}},
        {"below the primary: its bottom row", {50, 5000}, 1, 50, 1079, {50, 1079}},
        {"right of everything: the primary's last column", {4000, 10}, 1, 1919, 10, {1919, 10}},
        {"below the scaled one", {-1000, 2000}, 0, 560, 2046, {-1000, 1023}},
    };
    for (const Case& c : cases) {
        auto landed = pokelet::gnome::streamPointFor(monitors, c.request);
        ASSERT_TRUE(landed) << c.name;
        EXPECT_EQ(landed->monitor, c.monitor) << c.name;
        EXPECT_DOUBLE_EQ(landed->x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(landed->y, c.y) << c.name;
        EXPECT_EQ(landed->placed, c.placed) << c.name;
    }
    EXPECT_FALSE(pokelet::gnome::streamPointFor({{"DP-1", 0, 0, 0, 0, 1, true}}, {1, 1}));
}

TEST(GnomeTextPieces, RunsBetweenLineBreaksAndTabs) {
    struct Case {
        const char* name;
        std::vector<std::u16string> chunks;
        std::vector<TextPiece> pieces;
    };
    const std::uint32_t ret = 0xff0d;
    const std::uint32_t tab = 0xff09;
    const Case cases[] = {
        {"one run", {u"ab"}, {{"ab", {'a', 'b'}}}},
        {"keys between runs",
         {u"a\tb\nc"},
         {{"a", {'a'}}, {"", {tab}}, {"b", {'b'}}, {"", {ret}}, {"c", {'c'}}}},
        {"\\r\\n across chunks is one Return",
         {u"a\r", u"\nb"},
         {{"a", {'a'}}, {"", {ret}}, {"b", {'b'}}}},
        {"control characters type nothing",
         {u"a\x1b\x7f"
          u"b"},
         {{"ab", {'a', 'b'}}}},
        {"accents and CJK as UTF-8", {u"é漢"}, {{"\xc3\xa9\xe6\xbc\xa2", {0xe9, 0x1006f22}}}},
        {"a surrogate pair split across chunks",
         {u"\xd83d", u"\xde00"},
         {{"\xf0\x9f\x98\x80", {0x101f600}}}},
    };
    for (const Case& c : cases) {
        pokelet::gnome::TextChunks chunks;
        std::vector<TextPiece> pieces;
        for (const auto& chunk : c.chunks) {
            auto more = chunks.pieces(chunk);
            pieces.insert(pieces.end(), more.begin(), more.end());
        }
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
}

struct ContextUnref {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

TEST(GnomeCompositorKeymap, KeysymsReachableOnTheFirstLayout) {
    const std::unique_ptr<xkb_context, ContextUnref> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    ASSERT_TRUE(context);
    const xkb_rule_names names = {"evdev", "pc105", "us,de", "", ""};
    const std::unique_ptr<xkb_keymap, KeymapUnref> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        GTEST_SKIP() << "no XKB data here";
    }
    const auto reachable = pokelet::gnome::reachableKeysyms(keymap.get());
    // US: letters with and without Shift, Return; the German layout's
    // umlauts are on the second layout, out of reach.
    for (std::uint32_t keysym : {XKB_KEY_a, XKB_KEY_A, XKB_KEY_asciitilde, XKB_KEY_Return}) {
        EXPECT_EQ(reachable.count(keysym), 1u) << keysym;
    }
    for (std::uint32_t keysym : {XKB_KEY_adiaeresis, XKB_KEY_ssharp, XKB_KEY_eacute}) {
        EXPECT_EQ(reachable.count(keysym), 0u) << keysym;
    }
    EXPECT_TRUE(pokelet::gnome::keysymsType({"aA", {XKB_KEY_a, XKB_KEY_A}}, reachable));
    EXPECT_FALSE(
        pokelet::gnome::keysymsType({"a\xc3\xa9", {XKB_KEY_a, XKB_KEY_eacute}}, reachable));
}

}  // namespace
