// SPDX-License-Identifier: Apache-2.0
// Where hidden windows showed lately. A busy or stopped application may keep
// a hidden window's pixels in its own window after the hidden one moved,
// unmapped or closed, and a compositor fades a window out after it went: so
// the places where a hidden window was on top within the last second are
// covered too. Fed with what each capture saw and with the screen's structure
// events in between; the clock is injected. Private to peerlet/x11.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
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
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // How long a place stays covered after a hidden window showed there.
    static constexpr std::chrono::milliseconds kKeep{1000};
    // Boxes kept at most; beyond, they merge into one that holds them all.
    static constexpr std::size_t kMaxBoxes = 512;

    explicit RecentCover(Clock clock);

    // What a capture saw: these top-levels hold the hidden windows now.
    void seen(std::vector<HiddenSighting> sightings);
    // A top-level moved, resized or restacked to `outer`.
    void moved(std::uint32_t topLevel, const Box& outer);
    // A top-level unmapped, closed or left the root.
    void gone(std::uint32_t topLevel);

    // The places where a hidden window was on top within kKeep.
    std::vector<Box> boxes();

  private:
    void remember(const std::vector<Box>& boxes);

    Clock clock_;
    std::unordered_map<std::uint32_t, HiddenSighting> tracked_;
    struct Recent {
        Box box;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Recent> recent_;
};

}  // namespace peerlet::x11
