// SPDX-License-Identifier: Apache-2.0
// The backend a helper picks from the session it was started in.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/backend_choice.h"

namespace {

using linux::Backend;

constexpr std::array<std::string_view, 2> kNeeded = {"wl_shm", "zwlr_screencopy_manager_v1"};

TEST(BackendChoice, FollowsTheSession) {
    using Globals = std::optional<std::vector<std::string>>;
    const Globals wlroots =
        std::vector<std::string>{"wl_shm", "wl_seat", "zwlr_screencopy_manager_v1"};
    const Globals gnome = std::vector<std::string>{"wl_shm", "wl_seat"};
    struct Case {
        const char* name;
        linux::SessionFacts facts;
        bool needsSway;
        Backend expected;
    };
    const Case cases[] = {
        {"no Wayland display", {false, std::nullopt, false}, true, Backend::X11},
        {"Wayland display nobody answers", {true, std::nullopt, true}, true, Backend::X11},
        {"sway", {true, wlroots, true}, true, Backend::Wlroots},
        {"wlroots compositor without sway's IPC",
         {true, wlroots, false},
         true,
         Backend::Unsupported},
        {"wlroots compositor, IPC not needed", {true, wlroots, false}, false, Backend::Wlroots},
        {"compositor lacking a protocol", {true, gnome, true}, true, Backend::Unsupported},
        {"compositor offering nothing",
         {true, std::vector<std::string>{}, false},
         false,
         Backend::Unsupported},
        {"KWin", {true, gnome, false, true}, true, Backend::Kde},
        {"KWin on the bus, no compositor answering",
         {true, std::nullopt, false, true},
         true,
         Backend::X11},
        {"GNOME on Wayland with the extension", {true, gnome, false, false, true}, true, Backend::Gnome},
        {"GNOME on X11 with the extension",
         {false, std::nullopt, false, false, true},
         true,
         Backend::Gnome},
        {"sway beside a KWin name on the bus", {true, wlroots, true, true}, true, Backend::Wlroots},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linux::chooseBackend(c.facts, {kNeeded, c.needsSway}), c.expected) << c.name;
    }
}

}  // namespace
