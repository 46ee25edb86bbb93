// SPDX-License-Identifier: Apache-2.0
// The pure parts of peerlet's KDE backend: the window script's report read
// into values, and what of a frame is painted over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peerlet/kde/kwin_content.h"
#include "peerlet/kde/painted_look.h"
#include "peerlet/kde/window_report.h"
#include "peerlet/kde/window_script.h"
#include "peerlet/platform.h"

namespace {

using peerlet::Box;
using peerlet::PlatformError;
using peerlet::Rect;
using peerlet::kde::hiddenBoxes;
using peerlet::kde::kOccluderInset;
using peerlet::kde::kShadowMargin;
using peerlet::kde::KwinWindow;
using peerlet::kde::parseReport;
using peerlet::kde::windowNumber;

// Process ids: painted() below always hides kHidden and never kPlain.
constexpr int kHidden = 100, kPlain = 200;
// The expected boxes are computed from peerlet's own margin and inset, so they follow when those
// constants change.
constexpr auto kMargin = static_cast<std::int32_t>(kShadowMargin);
constexpr auto kInset = static_cast<std::int32_t>(kOccluderInset);

// The starting point of the cases: shown, fully opaque and with a buffer equal to its frame, so it
// can cover what lies below it. Each case then changes only what it is about.
KwinWindow window(const char* id, int pid, Rect frame, std::int64_t stack) {
    KwinWindow w;
    w.id = id;
    w.pid = pid;
    w.frame = frame;
    w.buffer = frame;
    w.stack = stack;
    w.shown = true;
    w.opacity = 1;
    return w;
}

// The area painted over, in one box where it is one.
std::vector<Box> painted(const std::vector<KwinWindow>& windows, double scale = 1,
                         std::unordered_set<std::uint32_t> excepted = {}) {
    // The frame is 1000 x 800 units at the origin, and the image size follows the scale: at scale
    // 2 it is 2000 x 1600 pixels.
    return hiddenBoxes(windows, Rect{0, 0, 1000, 800}, scale, scale, static_cast<int>(1000 * scale),
                       static_cast<int>(800 * scale), {kHidden}, excepted);
}

// Overlapping boxes would be counted twice, so the expected areas hold only while hiddenBoxes
// returns boxes that do not overlap.
std::int64_t areaOf(const std::vector<Box>& boxes) {
    std::int64_t sum = 0;
    for (const Box& b : boxes) {
        // The width is widened to 64 bits first, so the product is not computed in 32 bits.
        sum += std::int64_t{b.x1 - b.x0} * (b.y1 - b.y0);
    }
    return sum;
}

TEST(KdePaintedArea, FollowsStackingShadowsAndOpacity) {
    const KwinWindow hidden = window("h", kHidden, {300, 300, 200, 100}, 1);
    const Box withMargin{300 - kMargin, 300 - kMargin, 500 + kMargin, 400 + kMargin};
    // A plain window over the left part of the hidden one.
    KwinWindow cover = window("p", kPlain, {0, 0, 400, 800}, 2);
    // Takes the window by value, so a change made for one case does not leak into the next.
    auto with = [](KwinWindow w, auto change) {
        change(w);
        return w;
    };
    struct Case {
        const char* name;
        std::vector<KwinWindow> windows;
        std::int64_t area;
    };
    // The whole hidden window with its margin, (200 + 2 * margin) x (100 + 2 * margin). The cases
    // that expect this value are those where nothing may be left uncovered.
    const std::int64_t full = areaOf({withMargin});
    // In the second case the cover ends at x = 400 but counts only up to 400 - kInset, so painting
    // starts there. It spans y 0 to 800, so no strip is left above or below the hidden window.
    const Case cases[] = {
        {"alone, with its margin", {hidden}, full},
        {"under an opaque window: only where its inset lets it show",
         {hidden, cover},
         areaOf({Box{400 - kInset, 300 - kMargin, 500 + kMargin, 400 + kMargin}})},
        {"above the plain window", {with(cover, [](auto& w) { w.stack = 0; }), hidden}, full},
        {"under a translucent window",
         {hidden, with(cover, [](auto& w) { w.opacity = 0.9; })},
         full},
        {"under a window of unknown opacity",
         {hidden, with(cover, [](auto& w) { w.opacity = -1; })},
         full},
        {"under a minimized window", {hidden, with(cover, [](auto& w) { w.shown = false; })}, full},
        {"minimized itself: still covered",
         {with(hidden,
               [](auto& w) {
                   w.minimized = true;
                   // Not being shown stops a plain window from covering others, but does not stop
                   // a hidden one from being painted over.
                   w.shown = false;
               })},
         full},
        {"not placed in the stacking: on top",
         {with(hidden, [](auto& w) { w.stack.reset(); }), cover},
         full},
        {"its buffer beyond its frame",
         {with(hidden,
               [](auto& w) {
                   // The buffer reaches 20 units past the frame on the left and right and 10 above
                   // and below; the margin is added around the buffer, not around the frame.
                   w.buffer = {280, 290, 240, 120};
               })},
         areaOf({Box{280 - kMargin, 290 - kMargin, 520 + kMargin, 410 + kMargin}})},
        {"a plain window alone", {cover}, 0},
        {"a window without a process", {with(hidden, [](auto& w) { w.pid.reset(); })}, 0},
    };
    for (const auto& c : cases) {
        // Only areas are compared, so a result may be split into boxes in whatever way.
        EXPECT_EQ(areaOf(painted(c.windows)), c.area) << c.name;
    }
    EXPECT_TRUE(painted({hidden}, 1, {windowNumber("h")}).empty()) << "an excepted window";
    // The margin is in units and doubles with the scale as well, so both sides double and the area
    // is exactly four times as large.
    EXPECT_EQ(areaOf(painted({hidden}, 2)), 4 * full) << "two pixels per unit";
}

// The window spans -50 to 50 on both axes. Clipping cuts the negative part and the margin there,
// while the margin past 50 stays.
TEST(KdePaintedArea, ClipsToTheFrameAndComparesEqualForEqualLooks) {
    const KwinWindow corner = window("h", kHidden, {-50, -50, 100, 100}, 0);
    const auto boxes = painted({corner});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (Box{0, 0, 50 + kMargin, 50 + kMargin}));
    // The same windows listed in another order paint the same boxes.
    const KwinWindow a = window("a", kHidden, {100, 100, 300, 200}, 0);
    // This window lies over the lower right part of the first one, so what is painted there is no
    // plain rectangle. The comparison below is between vectors, so the boxes must also come out in
    // the same order.
    const KwinWindow b = window("b", kPlain, {200, 150, 300, 200}, 1);
    const KwinWindow c = window("c", kHidden, {600, 100, 100, 100}, 2);
    EXPECT_EQ(painted({a, b, c}), painted({c, a, b}));
    KwinWindow moved = c;
    // The buffer stays behind, so a shift of the frame alone, by a single unit, has to show in the
    // boxes.
    moved.frame.x += 1;
    EXPECT_NE(painted({a, b, c}), painted({a, b, moved}));
}

// The look after the frame against the one the frame was painted from.
TEST(KdePaintedLook, RefusesAnyChangeOfWhatWouldBePainted) {
    // The plain window is stacked above but ends at x = 200, 100 units short of the hidden one, so
    // at first it covers nothing of it.
    const KwinWindow hidden = window("h", kHidden, {300, 300, 200, 100}, 0);
    const KwinWindow plain = window("p", kPlain, {0, 0, 200, 400}, 1);
    peerlet::ContentFilter filter;
    filter.excludedApplications.push_back({kHidden, "", ""});
    const auto look = peerlet::kde::paintedLook(":1.1", Rect{0, 0, 1000, 800}, 1000, 800, filter,
                                                {hidden, plain});
    // Frame and buffer shift together, as they do when a window is really moved.
    auto moved = [](KwinWindow w, double dx) {
        w.frame.x += dx;
        w.buffer.x += dx;
        return w;
    };
    KwinWindow raised = hidden;
    raised.stack = 2;
    KwinWindow second = window("h2", kHidden, {700, 100, 50, 50}, 2);
    struct Case {
        const char* name;
        std::vector<KwinWindow> after;
        bool changed;
        std::vector<std::int32_t> processes;
    };
    // Moved by 250, the plain window spans x 250 to 450 and covers part of the hidden one, so the
    // painted area changes although the hidden window stayed put. A process is listed once per
    // hidden window, hence kHidden twice. When the hidden window is gone no process is left to
    // name, which is why the change is reported separately.
    const Case cases[] = {
        {"the same", {hidden, plain}, false, {}},
        {"a plain window moved away from it", {hidden, moved(plain, -300)}, false, {}},
        {"the hidden window moved", {moved(hidden, 1), plain}, true, {kHidden}},
        {"a plain window moved over it", {hidden, moved(plain, 250)}, true, {kHidden}},
        {"raised over the plain one, which it does not meet", {raised, plain}, false, {}},
        {"another hidden window", {hidden, plain, second}, true, {kHidden, kHidden}},
        {"the hidden window gone", {plain}, true, {}},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a result cannot carry over from the one before.
        bool changed = false;
        EXPECT_EQ(peerlet::kde::changedHiddenProcesses(look, c.after, changed), c.processes)
            << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
    }
}

TEST(KdePaintedLook, CutsARegionRoundedOutwards) {
    // Each pixel's first byte holds its column, its second its row.
    std::vector<std::uint8_t> pixels(40 * 30 * 4);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            pixels[(y * 40 + x) * 4] = static_cast<std::uint8_t>(x);
            pixels[(y * 40 + x) * 4 + 1] = static_cast<std::uint8_t>(y);
        }
    }
    // The last value is the stride in bytes: 40 pixels of 4 bytes are 160.
    const peerlet::kde::FramePart frame{pixels.data(), 40, 30, 160};
    // The part returned holds a bare pointer to pixels, so this buffer and the frame's must
    // outlive the reads below.
    std::vector<std::uint8_t> into;
    // Two pixels per unit: 2.5 .. 6.25 units is pixels 5 .. 13 (outwards).
    const auto part = peerlet::kde::regionOf(frame, Rect{2.5, 1, 3.75, 2}, 2, 2, into);
    // Columns 5 up to but not including 13 make 8. The rows run from 1 to 3 units, pixels 2 to 6,
    // which makes 4.
    EXPECT_EQ(part.width, 8);
    EXPECT_EQ(part.height, 4);
    EXPECT_EQ(part.pixels[0], 5);
    EXPECT_EQ(part.pixels[1], 2);
    // The last pixel of the part, row 3 and column 7, comes from column 5 + 7 = 12 and row 2 + 3 =
    // 5 of the frame. Rows are stepped by the part's own stride, which need not be the frame's
    // 160.
    EXPECT_EQ(part.pixels[3 * part.stride + 7 * 4], 12);
    EXPECT_EQ(part.pixels[3 * part.stride + 7 * 4 + 1], 5);
    // 30 to 35 units are pixels 60 to 70, past the 40 columns of the frame: this throws instead of
    // giving an empty part.
    EXPECT_THROW(peerlet::kde::regionOf(frame, Rect{30, 0, 5, 5}, 2, 2, into), PlatformError);
}

// Popups and tooltips no list holds: those of the active window's process
// and of the topmost window under the pointer.
TEST(KdeContent, NamesTheProcessesThatMayShowUnlistedPopups) {
    using peerlet::kde::KwinWindows;
    const KwinWindow hidden = window("h", kHidden, {300, 300, 200, 100}, 0);
    const KwinWindow plain = window("p", kPlain, {400, 350, 200, 100}, 1);
    // It fills the whole area at the top of the stack but is not shown. If the search under the
    // pointer did not skip it, each case with a pointer would name process 300.
    KwinWindow minimized = window("m", 300, {0, 0, 1000, 800}, 2);
    minimized.shown = false;
    struct Case {
        const char* name;
        std::optional<std::int32_t> active;
        std::optional<KwinWindows::Point> cursor;
        std::vector<std::int32_t> expected;
    };
    // Point (450, 370) lies in both windows and the higher stack number wins. Point (900, 700)
    // lies only in the minimized window, so just the active process remains.
    const Case cases[] = {
        {"nothing active, no pointer", std::nullopt, std::nullopt, {}},
        {"the active window", kPlain, std::nullopt, {kPlain}},
        {"the pointer over the hidden window",
         std::nullopt,
         KwinWindows::Point{310, 310},
         {kHidden}},
        {"the pointer where the plain window is above it",
         std::nullopt,
         KwinWindows::Point{450, 370},
         {kPlain}},
        {"the pointer over nothing shown", kHidden, KwinWindows::Point{900, 700}, {kHidden}},
    };
    for (const auto& c : cases) {
        const auto content = peerlet::kde::contentOfWindows(
            KwinWindows{{hidden, plain, minimized}, c.active, c.cursor}, 1);
        EXPECT_EQ(content.processesWithUnlistedWindows, c.expected) << c.name;
    }
}

TEST(KdeWindowReport, ReadsWhatTheScriptWrites) {
    // The second window carries the script's ways of saying "unknown": -1 for the process and the
    // stacking, null for the rectangles, and no opacity at all.
    const auto list = parseReport(
        R"({"active": 42, "cursor": {"x": 7.5, "y": 8}, "windows": [
            {"id": "{1}", "pid": 42, "name": "Plain", "frame": {"x": 1, "y": 2, "w": 3, "h": 4},
             "buffer": {"x": 0, "y": 1, "w": 5, "h": 6}, "stack": 3, "minimized": true,
             "popup": true, "deleted": true, "shown": false, "opacity": 0.5},
            {"id": "{2}", "pid": -1, "frame": null, "buffer": null, "stack": -1}]})");
    EXPECT_EQ(list.activePid, 42);
    ASSERT_TRUE(list.cursor);
    EXPECT_EQ(list.cursor->x, 7.5);
    EXPECT_EQ(list.cursor->y, 8);
    ASSERT_EQ(list.windows.size(), 2u);
    const KwinWindow& w = list.windows[0];
    EXPECT_EQ(w.id, "{1}");
    EXPECT_EQ(w.pid, 42);
    EXPECT_EQ(w.name, "Plain");
    EXPECT_EQ(w.frame, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(w.buffer, (Rect{0, 1, 5, 6}));
    EXPECT_EQ(w.stack, 3);
    EXPECT_TRUE(w.minimized && w.popup && w.deleted && !w.shown);
    EXPECT_EQ(w.opacity, 0.5);
    const KwinWindow& unknown = list.windows[1];
    // An unknown process or place in the stack becomes an empty optional, not -1. An unplaced
    // window then counts as topmost, and one of unknown opacity covers nothing, as the painted
    // area cases show.
    EXPECT_FALSE(unknown.pid);
    EXPECT_FALSE(unknown.stack);
    EXPECT_EQ(unknown.opacity, -1) << "no opacity said: unknown";
}

TEST(KdeWindowReport, RefusesWhatItCannotRead) {
    // One bad window, such as one without an id or with a negative width, refuses the whole
    // report. Skipping it instead could leave a hidden window unpainted without notice.
    for (const char* text :
         {"", "[]", R"({"error": "ReferenceError: workspace is not defined"})", R"({"windows": 3})",
          R"({"windows": [{"pid": 1}]})", R"({"windows": [{"id": "a", "frame": {"x": 1}}]})",
          R"({"windows": [{"id": "a", "frame": {"x": 0, "y": 0, "w": -1, "h": 1}}]})"}) {
        EXPECT_THROW(parseReport(text), PlatformError) << text;
    }
}

TEST(KdeWindowScript, NamesItsDestinationAndTokenAndBothApis) {
    const std::string text = peerlet::kde::windowScript(":1.42", "00ff");
    EXPECT_NE(text.find("\":1.42\""), std::string::npos);
    EXPECT_NE(text.find("\"00ff\""), std::string::npos);
    // KWin's scripting interface has had two sets of names, windowList and activeWindow or
    // clientList and activeClient; the script must know both to run on either.
    for (const char* api : {"windowList", "clientList", "stackingOrder", "activeWindow",
                            "activeClient", "org.peerlet.WindowList"}) {
        EXPECT_NE(text.find(api), std::string::npos) << api;
    }
    // This forbids the character anywhere in the finished script, its comments included.
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder left";
}

}  // namespace
