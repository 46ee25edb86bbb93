// SPDX-License-Identifier: Apache-2.0
// The input port on a wlroots compositor (sway): a virtual pointer and a
// virtual keyboard with a keymap of its own built by libxkbcommon, outputs'
// power modes for the display questions, sway's tree for running
// applications, and systemd-logind for the screen lock.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "pokelet/platform.h"

namespace pokelet::wlroots {

// The globals this backend needs.
std::span<const std::string_view> requiredGlobals();

std::unique_ptr<InputPlatform> makeInputPlatform();

}  // namespace pokelet::wlroots
