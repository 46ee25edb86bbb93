// SPDX-License-Identifier: Apache-2.0
// Synthetic input through XTEST: key and button presses and releases and
// pointer motion, queued on the connection (the caller flushes).
#pragma once

#include <cstdint>
#include <vector>

#include "pokelet/platform.h"
#include "pokelet/x11/keymap.h"
#include "x11/connection.h"

namespace pokelet::x11 {

struct KeyAction;

void fakeKey(const ::x11::Connection& connection, Keycode keycode, bool press);
void fakeKeys(const ::x11::Connection& connection, const std::vector<KeyAction>& actions);
void fakeButton(const ::x11::Connection& connection, std::uint8_t button, bool press);
// Moves the pointer to a point of the root window; coordinates are rounded
// and clamped to what X can address.
void fakeMotion(const ::x11::Connection& connection, Point to);

// The X button of a mouse event: 1 left, 3 right, 2 center, and further
// buttons (back, forward, ...) after the wheel buttons 4 to 7.
std::uint8_t xButtonOf(const Event& event);

}  // namespace pokelet::x11
