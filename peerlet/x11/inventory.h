// SPDX-License-Identifier: Apache-2.0
// What the port lists of the X11 system: the displays, applications and
// windows of a look at it, and what later calls take from the latest look
// (each process's /proc reading, the window manager's process, the host
// behind a windowless parent). Kept from one connection to the next.
// Private to peerlet/x11.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "linux/host_ancestors.h"
#include "linux/proc.h"
#include "peerlet/platform.h"
#include "peerlet/x11/display_session.h"
#include "peerlet/x11/judged_look.h"
#include "peerlet/x11/process_readings.h"
#include "peerlet/x11/window_model.h"
#include "peerlet/x11/window_tree.h"

namespace peerlet::x11 {

class Inventory {
  public:
    // A look at the system through `windows`, on `display`'s server.
    std::shared_ptr<const ShareableContent> take(WindowModel& windows,
                                                 const DisplaySession& display);

    // What /proc tells of `pid`: read in the latest look, or now.
    std::optional<linux::ProcessInfo> process(std::int32_t pid) { return processes_.take(pid); }
    // From the latest look.
    std::optional<std::int32_t> windowManagerPid() const { return windowManager_; }
    std::optional<std::int32_t> hostBehindParent() const { return hostBehindParent_; }
    // The parent as the server counts processes, once a look was taken.
    std::optional<std::int32_t> parent() const { return parent_; }
    // What the latest look judged each process by.
    const JudgedLook& judged() const { return judged_; }

  private:
    ProcessReadings processes_;
    // This process's ancestors, for the host behind a windowless parent.
    linux::AncestorWatch ancestors_;
    std::optional<std::int32_t> windowManager_;
    std::optional<std::int32_t> hostBehindParent_;
    std::optional<std::int32_t> parent_;
    JudgedLook judged_;
};

// The window server's list of the windows that `walked` holds, with the keys
// of the port: one entry a top-level, and one for each window inside them
// whose client the server cannot name.
nlohmann::json windowListOf(const WalkedScreen& walked);

}  // namespace peerlet::x11
