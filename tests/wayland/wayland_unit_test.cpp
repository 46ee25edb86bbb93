// SPDX-License-Identifier: Apache-2.0
// The pure parts of the wlroots capture backend: sway's IPC framing, the
// tree's windows in drawing order, and what the capture backend makes of
// them.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "peerlet/wlroots/tree_content.h"
#include "wayland/sway_ipc.h"
#include "wayland/sway_tree.h"

namespace {

using nlohmann::json;
using wayland::sway::TreeRect;
using wayland::sway::TreeWindow;

// A message is the header followed directly by the payload. The header is the six magic bytes, a
// 4-byte length and a 4-byte type, 14 bytes in all, so "focus" makes 19. The length counts the
// payload alone, without the header.
TEST(SwayIpc, FramesAndReadsHeaders) {
    const std::string message =
        wayland::sway::encodeMessage(wayland::sway::MessageType::RunCommand, "focus");
    ASSERT_EQ(message.size(), wayland::sway::kHeaderSize + 5);
    auto header = wayland::sway::decodeHeader(message);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->length, 5u);
    EXPECT_EQ(header->type, 0u);
    EXPECT_EQ(message.substr(wayland::sway::kHeaderSize), "focus");

    auto tree = wayland::sway::encodeMessage(wayland::sway::MessageType::GetTree, "");
    // With an empty payload the message is just its header, which makes `tree` a handy base for
    // the damaged headers below.
    EXPECT_EQ(wayland::sway::decodeHeader(tree)->type, 4u);

    std::string tooLong = tree;
    // One more than the limit, so the first length to be refused. The number goes in as its raw
    // bytes in host order, at offset 6 right after the magic, and leaves the type behind it
    // intact. No payload follows: the refusal has to come from the header alone.
    const std::uint32_t huge = wayland::sway::kMaxPayload + 1;
    tooLong.replace(6, 4, reinterpret_cast<const char*>(&huge), 4);
    // Each entry spoils one thing in a header that was accepted above. 13 bytes is one short of a
    // full header, and "i3-ipx" differs from the magic in its last letter.
    const std::pair<const char*, std::string> refused[] = {
        {"short", tree.substr(0, 13)},
        {"wrong magic", "i3-ipx" + tree.substr(6)},
        {"payload beyond the limit", tooLong},
    };
    for (const auto& [name, bytes] : refused) {
        EXPECT_FALSE(wayland::sway::decodeHeader(bytes)) << name;
    }
}

// A leaf of the tree with the members sway gives a window. `appId` is a json and not a string so
// that a caller can pass null, as for an Xwayland window; callers change or erase other members
// afterwards to make special cases.
json view(int id, int pid, json appId, TreeRect r, bool visible = true, bool focused = false) {
    return {{"id", id},
            {"type", "con"},
            {"pid", pid},
            {"app_id", appId},
            {"shell", "xdg_shell"},
            {"visible", visible},
            {"focused", focused},
            {"fullscreen_mode", 0},
            {"rect", {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}},
            {"nodes", json::array()},
            {"floating_nodes", json::array()}};
}

json workspace(json nodes, json floating = json::array()) {
    return {{"type", "workspace"}, {"nodes", nodes}, {"floating_nodes", floating}};
}

json output(const char* name, json workspaces) {
    return {{"type", "output"}, {"name", name}, {"nodes", workspaces}};
}

// Two outputs: on the first, a split holding two tiled windows under a
// floating one, and a fullscreen window on top; on the second an Xwayland
// window (class, no app id) and a window of an unknown process. The
// scratchpad's window is not listed.
json fixtureTree() {
    // It takes up the whole 800 x 600 output. In the tree it is a tiled child and comes before the
    // floating window, so its place on top has to come from `fullscreen_mode` and not from the
    // order of the nodes.
    json fullscreen = view(5, 50, "player", {0, 0, 800, 600});
    fullscreen["fullscreen_mode"] = 1;
    // A container with neither id nor pid: it must not be listed as a window itself, while the two
    // views inside it must. The editor's is the one focused window of the fixture.
    json split = {{"type", "con"},
                  {"layout", "splith"},
                  {"nodes",
                   {view(2, 20, "editor", {0, 0, 400, 600}, true, true),
                    view(3, 30, "Quorvane", {400, 0, 400, 600})}},
                  {"floating_nodes", json::array()}};
    json xwayland = view(6, 60, nullptr, {800, 0, 640, 480});
    xwayland["shell"] = "xwayland";
    xwayland["window_properties"] = {{"class", "XTerm"}};
    // The pid passed here is a placeholder, erased on the next line: the case is a member that is
    // absent, not one that is zero.
    json unknown = view(7, 0, "ghost", {800, 0, 100, 100}, false);
    unknown.erase("pid");
    return {{"type", "root"},
            {"nodes",
             {output("__i3", {workspace({view(9, 90, "stashed", {0, 0, 10, 10}, false)})}),
              output("DP-1",
                     {workspace({split, fullscreen}, {view(4, 40, "calc", {300, 200, 200, 200})})}),
              output("DP-2", {workspace({xwayland, unknown})})}}};
}

TEST(SwayTree, ListsWindowsInDrawingOrder) {
    auto windows = wayland::sway::windowsOfTree(fixtureTree());
    std::vector<std::int64_t> ids;
    for (const auto& w : windows) {
        ids.push_back(w.id);
    }
    // Tiled windows come first, then floating, then fullscreen, one output after the other. Window
    // 5 stands before 4 in the tree but after it here, and 9, on the "__i3" output, is left out.
    // Later tests index into this order.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(windows[0],
              (TreeWindow{2, 20, "editor", false, {0, 0, 400, 600}, true, true, "DP-1"}));
    // The app id was null, so the class from `window_properties` takes its place.
    EXPECT_EQ(windows[4].appId, "XTerm");
    EXPECT_TRUE(windows[4].xwayland);
    EXPECT_EQ(windows[4].output, "DP-2");
    EXPECT_FALSE(windows[5].pid);
}

TEST(SwayTree, MalformedMembersReadAsAbsent) {
    // The wrong shape sits one level deeper each time: the root, its list of nodes, an element of
    // that list. The json library throws when a value is read as the wrong type, so the reader has
    // to check each level to come back with an empty list.
    const std::pair<const char*, json> cases[] = {
        {"not an object", json::array()},
        {"outputs not a list", {{"nodes", 5}}},
        {"output not an object", {{"nodes", {7}}}},
    };
    for (const auto& [name, tree] : cases) {
        EXPECT_TRUE(wayland::sway::windowsOfTree(tree).empty()) << name;
    }
    // Wrong members inside a sound window do not drop the window. Each one falls back by itself
    // and nothing is converted: the string "10" gives no pid, the number 1 does not count as true,
    // and the rect becomes the empty one.
    json odd = view(1, 10, "odd", {0, 0, 5, 5});
    odd["pid"] = "10";
    odd["rect"] = "wide";
    odd["visible"] = 1;
    auto windows = wayland::sway::windowsOfTree({{"nodes", {output("DP-1", {workspace({odd})})}}});
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(windows[0].pid);
    EXPECT_EQ(windows[0].rect, TreeRect{});
    EXPECT_FALSE(windows[0].visible);
}

TEST(TreeContent, OneApplicationPerProcessAndTheFocusedProcess) {
    // The 1 is a process id passed in beside the windows. It owns no window of the fixture, yet it
    // is expected as the last application, with an empty name.
    auto content = peerlet::wlroots::contentOfTree(wayland::sway::windowsOfTree(fixtureTree()), 1);
    std::vector<std::pair<std::int32_t, std::string>> apps;
    for (const auto& a : content.applications) {
        apps.emplace_back(a.processID, a.applicationName);
    }
    EXPECT_EQ(apps, (std::vector<std::pair<std::int32_t, std::string>>{{20, "editor"},
                                                                       {30, "Quorvane"},
                                                                       {40, "calc"},
                                                                       {50, "player"},
                                                                       {60, "XTerm"},
                                                                       {1, ""}}));
    ASSERT_EQ(content.windows.size(), 6u);
    // Window 7 has no pid, so it is listed without an application. Its owner in the window list is
    // its own id negated, -7, which cannot meet a real process id, as those are positive.
    EXPECT_FALSE(content.windows[5].owningApplication);
    // The window of an unknown process stands as a process of its own.
    EXPECT_EQ(content.windowList[5], (json{{peerlet::kWindowNumber, 7},
                                           {peerlet::kWindowOwnerPID, -7},
                                           {peerlet::kWindowOwnerName, "ghost"}}));
    // Process 20 owns the focused window.
    EXPECT_EQ(content.processesWithUnlistedWindows, std::vector<std::int32_t>{20});
}

// The boxes cover every pixel of `expected` and nothing else.
void expectCoverage(const std::vector<peerlet::Box>& boxes,
                    const std::vector<peerlet::Box>& expected, const char* name) {
    // The boxes may be cut up differently from `expected`, so the lists are not compared one to
    // one. The total areas must agree, where a pixel covered by two boxes counts twice, and the
    // corner pixels of each expected box must be covered. With nothing expected, the area must be
    // 0.
    std::int64_t area = 0, expectedArea = 0;
    for (const auto& b : boxes) {
        area += std::int64_t{b.x1 - b.x0} * (b.y1 - b.y0);
    }
    for (const auto& b : expected) {
        expectedArea += std::int64_t{b.x1 - b.x0} * (b.y1 - b.y0);
    }
    EXPECT_EQ(area, expectedArea) << name;
    for (const auto& b : expected) {
        // Boxes are half open: x1 and y1 lie just outside, so the last row and column are one
        // less.
        for (int y : {b.y0, b.y1 - 1}) {
            for (int x : {b.x0, b.x1 - 1}) {
                bool covered = false;
                for (const auto& got : boxes) {
                    covered |= x >= got.x0 && x < got.x1 && y >= got.y0 && y < got.y1;
                }
                EXPECT_TRUE(covered) << name << " " << x << "," << y;
            }
        }
    }
}

TEST(TreeContent, HiddenBoxesAreClippedByWindowsAbove) {
    auto windows = wayland::sway::windowsOfTree(fixtureTree());
    // Index 3 is window 5, by the drawing order checked above. It spans the output and would lie
    // over every other window there.
    windows.erase(windows.begin() + 3);  // no fullscreen window on top
    const peerlet::Rect dp1{0, 0, 800, 600};
    using Boxes = std::vector<peerlet::Box>;
    struct Case {
        const char* name;
        // `hidden` holds process ids, `excepted` window ids: {30} with {3} hides a process but
        // spares its one window.
        std::unordered_set<std::int32_t> hidden;
        std::unordered_set<std::uint32_t> excepted;
        double scale;
        std::string output;
        Boxes expected;
    };
    // The tiled window spans x 400 to 800 and y 0 to 600; the floating one above it spans 300 to
    // 500 and 200 to 400. Their overlap, 100 x 200, stays uncovered, which leaves 240000 - 20000 =
    // 220000 pixels in three boxes. At scale 2 the floating window's own box doubles to 600 to
    // 1000 and 400 to 800. The XTerm window begins at x 800, just past DP-1.
    const Case cases[] = {
        {"nothing hidden", {}, {}, 1, "DP-1", {}},
        {"tiled window under a floating one",
         {30},
         {},
         1,
         "DP-1",
         {{400, 0, 800, 200}, {500, 200, 800, 400}, {400, 400, 800, 600}}},
        {"excepted window", {30}, {3}, 1, "DP-1", {}},
        {"floating window, doubled pixels", {40}, {}, 2, "DP-1", {{600, 400, 1000, 800}}},
        {"window on another output", {60}, {}, 1, "DP-1", {}},
    };
    for (const auto& c : cases) {
        // The rect is in layout units, the boxes are in pixels of the picture, whose size is the
        // rect's times the scale.
        Boxes boxes = peerlet::wlroots::hiddenBoxes(
            windows, c.output, dp1, c.scale, c.scale, static_cast<int>(800 * c.scale),
            static_cast<int>(600 * c.scale), c.hidden, c.excepted);
        expectCoverage(boxes, c.expected, c.name);
    }
}

// Two outputs side by side, each showing workspace "1" or "2": on DP-1 a
// tabbed pair (the second tab not shown, its title is) and a window on a
// workspace not shown; on DP-2 a floating window with a title bar that
// reaches over DP-1. deco_rect lies in the parent's box.
json titledTree() {
    auto titled = [](json v, TreeRect deco) {
        v["deco_rect"] = {
            {"x", deco.x}, {"y", deco.y}, {"width", deco.width}, {"height", deco.height}};
        return v;
    };
    // Both tabs have the same box, below a strip 25 high that their titles share in halves. Only
    // `visible` tells which content is on the screen.
    json tabs = {{"type", "con"},
                 {"layout", "tabbed"},
                 {"rect", {{"x", 0}, {"y", 0}, {"width", 600}, {"height", 800}}},
                 {"deco_rect", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}},
                 {"nodes",
                  {titled(view(11, 110, "first", {0, 25, 600, 775}), {0, 0, 300, 25}),
                   titled(view(12, 120, "second", {0, 25, 600, 775}, false), {300, 0, 300, 25})}}};
    // Workspace "3" has no rect, so the title of its window counts from 0,0.
    json dp1 = output(
        "DP-1", {{{"type", "workspace"},
                  {"name", "1"},
                  {"rect", {{"x", 0}, {"y", 0}, {"width", 1000}, {"height", 800}}},
                  {"nodes", {tabs}},
                  {"floating_nodes", json::array()}},
                 {{"type", "workspace"},
                  {"name", "3"},
                  {"nodes",
                   {titled(view(14, 140, "away", {0, 25, 1000, 775}, false), {0, 0, 1000, 25})}}}});
    dp1["current_workspace"] = "1";
    dp1["rect"] = {{"x", 0}, {"y", 0}, {"width", 1000}, {"height", 800}};
    dp1["scale"] = 1.0;
    dp1["current_mode"] = {{"width", 1000}, {"height", 800}};
    // The title lies relative to the workspace, which starts at x 1000: 1000 - 100 = 900, right
    // above the window. Both reach from 900 to 1100, so 100 units fall on each output.
    json floating = titled(view(13, 130, "reaching", {900, 100, 200, 100}), {-100, 75, 200, 25});
    json dp2 = output("DP-2", {{{"type", "workspace"},
                                {"name", "2"},
                                {"rect", {{"x", 1000}, {"y", 0}, {"width", 1000}, {"height", 800}}},
                                {"nodes", json::array()},
                                {"floating_nodes", {floating}}}});
    dp2["current_workspace"] = "2";
    dp2["rect"] = {{"x", 1000}, {"y", 0}, {"width", 1000}, {"height", 800}};
    dp2["scale"] = 2.0;
    dp2["current_mode"] = {{"width", 2000}, {"height", 1600}};
    return {{"type", "root"}, {"nodes", {dp1, dp2}}};
}

TEST(SwayTree, TitleBarsLieWhereSwayDrawsThem) {
    const auto tree = wayland::sway::treeOf(titledTree());
    using wayland::sway::Layer;
    struct Expected {
        std::int64_t id;
        TreeRect title;
        Layer layer;
        bool workspaceShown;
    };
    // Window 14 is still listed though its workspace is not shown; `workspaceShown` carries the
    // difference. Window 13 comes last because its output does.
    const Expected expected[] = {{11, {0, 0, 300, 25}, Layer::Tiled, true},
                                 {12, {300, 0, 300, 25}, Layer::Tiled, true},
                                 {14, {0, 0, 1000, 25}, Layer::Tiled, false},
                                 {13, {900, 75, 200, 25}, Layer::Floating, true}};
    ASSERT_EQ(tree.windows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& w = tree.windows[i];
        EXPECT_EQ(w.id, expected[i].id);
        EXPECT_EQ(w.title, expected[i].title) << w.id;
        EXPECT_EQ(w.layer, expected[i].layer) << w.id;
        EXPECT_EQ(w.workspaceShown, expected[i].workspaceShown) << w.id;
    }
    ASSERT_EQ(tree.outputs.size(), 2u);
    EXPECT_EQ(tree.outputs[1],
              (wayland::sway::TreeOutput{"DP-2", {1000, 0, 1000, 800}, 2.0, 2000, 1600}));
}

// A hidden window is covered with its title bar wherever it meets the
// captured output, and a hidden tab's title while its window is not shown.
TEST(TreeContent, HiddenWindowsAreCoveredOnEveryOutputTheyMeet) {
    const auto windows = wayland::sway::treeOf(titledTree()).windows;
    using Boxes = std::vector<peerlet::Box>;
    struct Case {
        const char* name;
        std::int32_t hidden;
        std::string output;
        peerlet::Rect rect;
        double scale;
        Boxes expected;
    };
    // On DP-1 the floating window and its title, y 75 to 200, are cut at x 1000. On DP-2 the rest,
    // 1000 to 1100, moves by the output's origin to 0 to 100 and doubles to 0 to 200, with y 150
    // to 400. The second tab comes later in the list with the same box as the first, but as it is
    // not shown it must not clip it, and its own content gets no box, which would cover the first
    // tab's.
    const Case cases[] = {
        {"floating window, on the output beside its own",
         130,
         "DP-1",
         {0, 0, 1000, 800},
         1,
         {{900, 75, 1000, 200}}},
        {"floating window, on its own output",
         130,
         "DP-2",
         {1000, 0, 1000, 800},
         2,
         {{0, 150, 200, 400}}},
        {"shown tab", 110, "DP-1", {0, 0, 1000, 800}, 1, {{0, 0, 300, 25}, {0, 25, 600, 800}}},
        {"tab not shown: its title", 120, "DP-1", {0, 0, 1000, 800}, 1, {{300, 0, 600, 25}}},
        {"workspace not shown", 140, "DP-1", {0, 0, 1000, 800}, 1, {}},
    };
    for (const auto& c : cases) {
        // For DP-2 this gives 2000 x 1600, the size of its mode.
        const int width = static_cast<int>(c.rect.width * c.scale);
        const int height = static_cast<int>(c.rect.height * c.scale);
        Boxes boxes = peerlet::wlroots::hiddenBoxes(windows, c.output, c.rect, c.scale, c.scale,
                                                    width, height, {c.hidden}, {});
        expectCoverage(boxes, c.expected, c.name);
    }
}

}  // namespace
