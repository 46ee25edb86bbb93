// SPDX-License-Identifier: Apache-2.0
// The parts of top-level windows that their owners have not drawn since the
// X server gave them a fresh offscreen pixmap. Where a compositing manager
// redirects the windows, the server starts the pixmap of a window that is
// mapped or resized with a copy of what the screen showed there: the
// compositor's picture, hidden windows included. A window without a
// background keeps that copy until its owner draws over it. So each map and
// resize records, for the window, where other top-levels lay on the screen
// (or had lain within the last second, as a compositor may still fade them
// out), and what the owner draws afterwards (Damage reports) is taken off.
// At a capture, the parts whose top-level may belong to a hidden process are
// covered. Fed by the root's structure events and the windows' Damage
// reports; the clock is injected. Private to peerlet/x11.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "peerlet/cover.h"

namespace peerlet::x11 {

// A top-level that lay under (or over) a window when the window's pixmap
// was made: what it may have left there.
struct Suspect {
    // The top-level and every window put into it from the root (a client
    // in a window manager's frame, an embedded icon): their makers decide
    // whether it is hidden.
    std::vector<std::uint32_t> owners;
    bool gone = false;       // it no longer exists: its makers cannot be asked
    std::vector<Box> parts;  // not drawn since, relative to the window's outer corner
};

class UnpaintedWindows {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // How long a top-level's place is suspect after it left it.
    static constexpr std::chrono::milliseconds kKeep{1000};
    // Boxes kept per suspect, and places kept; beyond, they merge into one
    // box that holds them all.
    static constexpr std::size_t kMaxBoxes = 64;
    static constexpr std::size_t kMaxPlaces = 512;

    explicit UnpaintedWindows(Clock clock);

    // A top-level found by a walk of the screen, with no history: what it
    // shows is taken as drawn by its owner. `client` is the window inside a
    // window manager's frame (or the top-level itself).
    void found(std::uint32_t window, std::uint32_t client, const Box& outer, std::int32_t border,
               bool mapped);
    // Structure events of the root's children, in the order they came.
    void created(std::uint32_t window, const Box& outer, std::int32_t border);
    // `watched`: Damage followed the window before this happened, so that
    // the server's painting of its background is reported as drawing too.
    void mapped(std::uint32_t window, bool watched);
    void configured(std::uint32_t window, const Box& outer, std::int32_t border, bool watched);
    void unmapped(std::uint32_t window);
    // Destroyed, or put into another window.
    void gone(std::uint32_t window);
    // `child` left the root for `parent`, a top-level or a window inside one.
    void adopted(std::uint32_t parent, std::uint32_t child);
    // The owner drew `area`, relative to the window's origin inside its
    // border (as Damage reports it).
    void drawn(std::uint32_t window, const Box& area);

    // The suspects of a window that still hold undrawn parts.
    std::vector<Suspect> suspects(std::uint32_t window) const;

    // True when the window's pixmap was made before Damage followed it: its
    // background, painted then, went unreported.
    bool unsure(std::uint32_t window) const;
    // What was learnt of such a window: its background covers `painted`
    // (relative to its outer corner).
    void settle(std::uint32_t window, const std::vector<Box>& painted);

    bool known(std::uint32_t window) const { return windows_.contains(window); }
    // `area` of a window as drawn() takes it, in root coordinates, and
    // relative to the window's outer corner.
    std::optional<Box> onScreen(std::uint32_t window, const Box& area) const;
    std::optional<Box> inOuter(std::uint32_t window, const Box& area) const;

  private:
    struct Place {
        std::vector<std::uint32_t> owners;
        Box box;
        std::chrono::steady_clock::time_point until;
    };
    struct Tracked {
        Box outer;
        std::int32_t border = 0;
        bool mapped = false;
        bool unsure = false;
        std::vector<std::uint32_t> owners;
        // By the suspect top-level's id.
        std::unordered_map<std::uint32_t, Suspect> unpainted;
    };

    void freshPixmap(std::uint32_t window, Tracked& t);
    static void takeOff(Tracked& t, const Box& cut);
    void leave(std::uint32_t window, const Tracked& t);

    Clock clock_;
    std::unordered_map<std::uint32_t, Tracked> windows_;
    std::unordered_map<std::uint32_t, std::uint32_t> ownerOf_;  // adopted window -> top-level
    std::vector<std::pair<std::uint32_t, Place>> recent_;       // places top-levels left
};

}  // namespace peerlet::x11
