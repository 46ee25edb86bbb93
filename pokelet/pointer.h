// SPDX-License-Identifier: Apache-2.0
// The pointer operations: "move", "click", "mouse_down", "mouse_up", "drag"
// and "scroll", the "pointer" question, and the button table they share
// with "release_all".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pokelet/keyboard/held_state.h"
#include "pokelet/platform.h"

namespace pokelet {

struct ButtonInfo {
    std::string name;
    std::int32_t button = 0;
    std::uint32_t downType = 0;
    std::uint32_t upType = 0;
    std::uint32_t draggedType = 0;
    bool operator==(const ButtonInfo&) const = default;
};

// The row for a button name ("left", "right", "middle"; case-sensitive).
std::optional<ButtonInfo> buttonNamed(std::string_view name);

// The row for a request's "button" member: a string names the button (an
// unknown one raises "invalid_button"); anything else means "left".
ButtonInfo buttonInfo(const nlohmann::json* value);

nlohmann::json move(const nlohmann::json& request, InputPlatform& platform, HeldState& held);
nlohmann::json click(const nlohmann::json& request, InputPlatform& platform);
nlohmann::json mouseDown(const nlohmann::json& request, InputPlatform& platform, HeldState& held);
nlohmann::json mouseUp(const nlohmann::json& request, InputPlatform& platform, HeldState& held);
nlohmann::json drag(const nlohmann::json& request, InputPlatform& platform, HeldState& held);
nlohmann::json scroll(const nlohmann::json& request, InputPlatform& platform, HeldState& held);

// "pointer": {"x", "y", "buttons"}, where the pointer is in request
// coordinates (whole points) and the names of the buttons down, in the
// table's order. Runs no guard and posts nothing; raises
// "permission_missing:accessibility" when the platform cannot say.
nlohmann::json readPointer(InputPlatform& platform);

}  // namespace pokelet
