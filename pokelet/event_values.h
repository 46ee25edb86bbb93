// SPDX-License-Identifier: Apache-2.0
// The events a backend creates for the port, carrying the modifier flags the
// backend holds at creation. Every backend makes them the same way; what
// differs is whether it can create them at all.
#pragma once

#include <cstdint>

#include "pokelet/platform.h"

namespace pokelet {

inline Event mouseEvent(std::uint64_t heldFlags, std::uint32_t type, Point location,
                        std::int32_t button) {
    Event e;
    e.type = type;
    e.flags = heldFlags;
    e.location = location;
    e.mouseButton = button;
    return e;
}

inline Event scrollWheelEvent(std::uint64_t heldFlags, std::int32_t wheel1, std::int32_t wheel2,
                              std::int32_t wheel3) {
    Event e;
    e.type = EventType::ScrollWheel;
    e.flags = heldFlags;
    e.wheel1 = wheel1;
    e.wheel2 = wheel2;
    e.wheel3 = wheel3;
    return e;
}

inline Event keyboardEvent(std::uint64_t heldFlags, std::uint16_t virtualKey, bool down) {
    Event e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.flags = heldFlags;
    e.virtualKey = virtualKey;
    e.keyDown = down;
    return e;
}

// Whether an event of `type` presses a mouse button.
constexpr bool isMouseButtonPress(std::uint32_t type) {
    return type == EventType::LeftMouseDown || type == EventType::RightMouseDown ||
           type == EventType::OtherMouseDown;
}

// Whether an event of `type` presses or releases a mouse button.
constexpr bool isMouseButton(std::uint32_t type) {
    return isMouseButtonPress(type) || type == EventType::LeftMouseUp ||
           type == EventType::RightMouseUp || type == EventType::OtherMouseUp;
}

}  // namespace pokelet
