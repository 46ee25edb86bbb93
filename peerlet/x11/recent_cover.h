// SPDX-License-Identifier: Apache-2.0
// Where hidden windows showed on the screen and may still show: a busy or
// stopped application, or a window without a background, keeps a hidden
// window's pixels in its own part of the screen after the hidden one moved,
// was covered, unmapped or closed, until it draws there. So every place
// where a hidden window was on top at a capture, or passed through between
// captures, stays covered until a window that held no hidden window at the
// latest capture is seen to draw over it (Damage, clipped to what of the
// window shows), the root shows there (the server paints its background
// when it is uncovered), or the window whose pixels they are is shown at a
// capture (its process no longer hidden, or the window kept): however long
// that takes. Fed with what each capture
// saw, the screen's structure events and the top-levels' drawing in between.
// Private to peerlet/x11.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "peerlet/cover.h"

namespace peerlet::x11 {

// The hidden windows of one top-level as a capture saw them.
struct HiddenSighting {
    std::uint32_t topLevel = 0;  // the child of the root they lie in
    Box outer;                   // the top-level's outer rectangle
    std::vector<Box> extent;     // where its hidden windows lie
    std::vector<Box> visible;    // the part of them that was on top
};

class RecentCover {
  public:
    // Boxes kept at most; beyond, they merge into one that holds them all.
    static constexpr std::size_t kMaxBoxes = 512;

    // What a capture saw: these top-levels hold the hidden windows now.
    void seen(std::vector<HiddenSighting> sightings);
    // A top-level moved, resized or restacked to `outer`.
    void moved(std::uint32_t topLevel, const Box& outer);
    // A top-level unmapped, closed or left the root.
    void gone(std::uint32_t topLevel);
    // The top-level drew `box` (root coordinates), as far as it shows.
    void drawn(std::uint32_t topLevel, const Box& box);
    // The root shows in `boxes` (root coordinates) at a capture.
    void rootShows(const std::vector<Box>& boxes);
    // These top-levels show at a capture, with no hidden window in them:
    // their pixels, wherever they still are, may be seen.
    void shownWhole(const std::unordered_set<std::uint32_t>& topLevels);

    // The places that may still show a hidden window.
    std::vector<Box> boxes() const;
    bool empty() const { return places_.empty(); }

  private:
    // A place and the top-level whose hidden pixels it may hold (0: any).
    struct Place {
        Box box;
        std::uint32_t owner = 0;
    };
    void remember(std::uint32_t owner, const std::vector<Box>& boxes);
    void takeOff(const Box& cut);
    void bound();

    std::unordered_map<std::uint32_t, HiddenSighting> tracked_;
    std::vector<Place> places_;
};

}  // namespace peerlet::x11
