// SPDX-License-Identifier: Apache-2.0
// The windows of the screen as one connection knows them: the windows whose
// changes are reported (FollowedWindows, fed by the session's events), the
// latest walk of them with the change counters it holds for, the window
// manager's process, the monitors' names, and the questions of the next look
// at the system, which a capture sends ahead. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "peerlet/x11/display_session.h"
#include "peerlet/x11/followed_windows.h"
#include "peerlet/x11/judged_look.h"
#include "peerlet/x11/monitors.h"
#include "peerlet/x11/process_readings.h"
#include "peerlet/x11/window_manager.h"
#include "peerlet/x11/window_tree.h"

namespace peerlet::x11 {

// What one walk of the windows read: the top-levels with geometry and
// properties, the windows inside them and the clients embedded there, with
// the change counters that it holds for.
struct WalkedScreen {
    std::uint64_t structure = 0;
    std::uint64_t properties = 0;
    std::shared_ptr<const ScreenWindows> screen;
    std::vector<TopLevel> embedded;
    std::vector<TopLevel> unnamed;  // unnamedIn(*screen)
    // The top-level each walked window is in, by window.
    std::unordered_map<xcb_window_t, xcb_window_t> topLevelOf;
    bool whole = true;  // every top-level was read within the walk's limits
};

// The questions of a look at the system that the server answers.
struct SystemQuestions {
    MonitorsAsked monitors;
    WindowManagerQuestion windowManager;
};

// A look at the system: the monitors, the windows (valid until the model's
// next walk) and the window manager's process.
struct SystemLook {
    std::vector<Monitor> monitors;
    const WalkedScreen& windows;
    std::optional<std::int32_t> windowManagerPid;
};

class WindowModel {
  public:
    // Counts the changes that the session's events report.
    explicit WindowModel(DisplaySession& display);
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    // Sends the questions of the next look now (a capture does, as it lets
    // the server go), so that their answers come while it is finished.
    void askAhead();
    // Questions asked for a look that did not come are of no use later.
    void dropAsked() { asked_.reset(); }

    // The system now, in one round trip. While the server answers, the
    // clients of the latest walk's windows (most likely this look's
    // applications) are read into `processes`.
    SystemLook look(ProcessReadings& processes);

    // The windows as the server holds them now. Needs a round trip made
    // since the last question whose answer may be kept: its reply came
    // after the reports of every change made before it. The latest walk
    // serves again while no change was reported since it began.
    const WalkedScreen& current();

    // The windows' structure now, for a capture with the server grabbed
    // after a round trip: the latest walk while no change of structure was
    // reported since it began, else a walk again (not kept).
    std::shared_ptr<const ScreenWindows> structureNow();

    // The processes of `screen`, read with the server grabbed, that
    // `judged` did not see as they are now (judged_look.h).
    std::unordered_set<std::int32_t> unjudged(const ScreenWindows& screen,
                                              const JudgedLook& judged) {
        return unjudgedProcesses(display_.connection(), followed_, screen, judged);
    }

    // The RandR monitors (or the whole screen).
    std::vector<Monitor> monitors() { return readMonitors(display_.connection(), &atomNames_); }

  private:
    SystemQuestions ask();
    // The windows' structure now, read again where the reports since the
    // latest walk named a window.
    ScreenWindows walkAgain(const std::unordered_set<xcb_window_t>& touched);

    DisplaySession& display_;
    FollowedWindows followed_;
    std::optional<WalkedScreen> latest_;
    WindowManagerProcess windowManager_;
    // What the server has told for good: the names of the monitors' atoms.
    AtomNames atomNames_;
    std::optional<SystemQuestions> asked_;
};

}  // namespace peerlet::x11
