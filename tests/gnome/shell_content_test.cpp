// SPDX-License-Identifier: Apache-2.0
// From the shell's window list and Mutter's monitors to the content the
// capture logic plans with.
#include <gtest/gtest.h>

#include "peerlet/display_id.h"
#include "peerlet/gnome/shell_content.h"

namespace peerlet::gnome {
namespace {

// Fields not set here keep their defaults. A `pid` of 0 or below stands for a process the shell
// could not name.
ShellWindow window(std::uint32_t id, std::int32_t pid, bool focused = false) {
    ShellWindow w;
    w.id = id;
    w.pid = pid;
    w.focused = focused;
    w.mapped = true;
    return w;
}

TEST(ShellContent, ApplicationsWindowsAndTheWindowList) {
    // The second monitor starts where the first ends, at x 1920, and has scale 2: its 2560x1440
    // pixels cover a frame of 1280x720.
    const std::vector<Monitor> monitors{
        {"Meta-0", {0, 0, 1920, 1080}, 1920, 1080, 1, true},
        {"HDMI-1", {1920, 0, 1280, 720}, 2560, 1440, 2, false},
    };
    struct Case {
        const char* name;
        std::vector<ShellWindow> windows;
        // The shell's own process id; with `nullopt` no application is expected for it.
        std::optional<std::int32_t> shell;
        std::vector<std::int32_t> applications;
        nlohmann::json windowList;
        std::vector<std::int32_t> unlisted;
    };
    // Order matters in the expected lists: windows of 20, 10 and 20 give applications 20, 10, with
    // the shell's 77 last. A window without a known process is listed under its negated id, so
    // windows 9 and 8 get owners -9 and -8 and do not merge into one process.
    const Case cases[] = {
        {"nothing but the shell", {}, 77, {77}, nlohmann::json::array(), {}},
        {"one application per process, in the order of its first window",
         {window(3, 20), window(4, 10), window(5, 20)},
         77,
         {20, 10, 77},
         {{{kWindowNumber, 3}, {kWindowOwnerPID, 20}},
          {{kWindowNumber, 4}, {kWindowOwnerPID, 10}},
          {{kWindowNumber, 5}, {kWindowOwnerPID, 20}}},
         {}},
        {"a window of an unknown process stands for a process of its own",
         {window(9, -1), window(8, 0)},
         std::nullopt,
         {},
         {{{kWindowNumber, 9}, {kWindowOwnerPID, -9}}, {{kWindowNumber, 8}, {kWindowOwnerPID, -8}}},
         {}},
        {"the focused window's process may show unlisted menus",
         {window(3, 20), window(4, 10, true)},
         77,
         {20, 10, 77},
         {{{kWindowNumber, 3}, {kWindowOwnerPID, 20}}, {{kWindowNumber, 4}, {kWindowOwnerPID, 10}}},
         {10}},
    };
    for (const Case& c : cases) {
        const ShellContent got = contentOfShell(c.windows, monitors, c.shell);
        std::vector<std::int32_t> pids;
        for (const auto& app : got.content.applications) {
            pids.push_back(app.processID);
        }
        EXPECT_EQ(pids, c.applications) << c.name;
        EXPECT_EQ(got.windowList, c.windowList) << c.name;
        EXPECT_EQ(got.content.processesWithUnlistedWindows, c.unlisted) << c.name;
        // Stops the test here on a mismatch, since the loop below indexes both lists by position.
        ASSERT_EQ(got.content.windows.size(), c.windows.size()) << c.name;
        for (std::size_t i = 0; i < c.windows.size(); ++i) {
            const auto& owner = got.content.windows[i].owningApplication;
            // Pids -1 and 0 both mean no owner here, although the window list still carries a
            // negative number for them.
            EXPECT_EQ(owner.has_value(), c.windows[i].pid > 0) << c.name;
            if (owner) {
                EXPECT_EQ(owner->processID, c.windows[i].pid) << c.name;
            }
        }
        ASSERT_EQ(got.content.displays.size(), 2u);
        // Sizes are those of the frame, 1280x720, not the pixel mode; the factor 2 leads back to
        // 2560x1440.
        const Display& second = got.content.displays[1];
        EXPECT_EQ(second.displayID, displayIdForName("HDMI-1"));
        EXPECT_EQ(second.width, 1280);
        EXPECT_EQ(second.height, 720);
        EXPECT_EQ(second.frame, (Rect{1920, 0, 1280, 720}));
        EXPECT_EQ(second.scaleFactor, 2);
    }
    EXPECT_EQ(monitorWithId(monitors, displayIdForName("HDMI-1"))->connector, "HDMI-1");
    // An id that matches no monitor gives an empty result, which callers must test before they
    // dereference it.
    EXPECT_FALSE(monitorWithId(monitors, displayIdForName("DP-3")));
}

}  // namespace
}  // namespace peerlet::gnome
