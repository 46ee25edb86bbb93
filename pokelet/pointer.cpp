// SPDX-License-Identifier: Apache-2.0
#include "pokelet/pointer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pokelet/guards.h"
#include "pokelet/helper_error.h"
#include "pokelet/keyboard/modifiers.h"
#include "pokelet/posting.h"
#include "pokelet/readers.h"

namespace pokelet {

namespace {

// Pauses in milliseconds.
constexpr int kClickAfterMove = 30;
constexpr int kClickAfterButtonEvent = 15;
// Slept straight after the pause that follows the release, so 15 + 40 = 55 ms separate one click
// from the next. A double click takes 30 + 2 * (15 + 55) = 170 ms in pauses.
constexpr int kClickAfterPair = 40;
// Slept once for each path point after the first and once more before the release: 2 points take
// 50 ms, the longest path of 64 takes 1600 ms.
constexpr int kDragStep = 25;
constexpr int kScrollAfterMove = 20;

// click lowers a larger count to this limit, while pressOrRelease refuses it.
constexpr int kMaxClickCount = 3;
constexpr std::size_t kMinPathPoints = 2;
constexpr std::size_t kMaxPathPoints = 64;
constexpr double kMaxScrollDistance = 10000;

// The row order matters: buttonInfo takes the first row as its default, and readPointer lists
// names in this order.
const std::array<ButtonInfo, 3>& buttonTable() {
    static const std::array<ButtonInfo, 3> table = {{
        {"left", MouseButton::Left, EventType::LeftMouseDown, EventType::LeftMouseUp,
         EventType::LeftMouseDragged},
        {"right", MouseButton::Right, EventType::RightMouseDown, EventType::RightMouseUp,
         EventType::RightMouseDragged},
        {"middle", MouseButton::Center, EventType::OtherMouseDown, EventType::OtherMouseUp,
         EventType::OtherMouseDragged},
    }};
    return table;
}

Json done() {
    return Json::object();
}

// When the event cannot be created, the empty optional is still passed to post, so that case is
// handled there and not by each caller. Callers that leave out the last two arguments send an
// event with no modifier flags and click state 0.
void postMouse(InputPlatform& platform, const EventSource& source, std::uint32_t type,
               Point location, std::int32_t button, std::uint64_t eventFlags = 0,
               std::int64_t clickState = 0) {
    std::optional<Event> event = platform.createMouseEvent(source, type, location, button);
    if (event) {
        event->flags = eventFlags;
        event->clickState = clickState;
    }
    post(platform, event);
}

// The modifier mask a remote request names in "modifiers"; nothing for a
// local request, which uses whatever modifier keys are held.
std::optional<int> requestedModifiers(const Json& request) {
    if (!isTrue(member(request, "remote"))) {
        return std::nullopt;
    }
    return mask(member(request, "modifiers"));
}

// The modifiers a pointer event reports: the requested ones, with the held
// modifier keys brought in line first, else the held ones.
int modifiersInLine(std::optional<int> requested, InputPlatform& platform,
                    const EventSource& source, HeldState& held) {
    if (!requested) {
        return heldMask(held);
    }
    reconcileModifiers(platform, source, held, *requested, std::nullopt, false);
    return *requested;
}

// Reads the mask and brings the keys in line in one step. scroll calls the two halves separately
// because it has to read its distances in between.
int pointerModifiers(const Json& request, InputPlatform& platform, const EventSource& source,
                     HeldState& held) {
    return modifiersInLine(requestedModifiers(request), platform, source, held);
}

void forgetButton(HeldState& held, const std::string& name) {
    // Removes every entry with this name, not just one. drag adds its button without looking for
    // it first, so the list can hold "left" twice until the release clears both.
    std::erase(held.heldButtons, name);
}

bool isHeld(const HeldState& held, const std::string& name) {
    return std::find(held.heldButtons.begin(), held.heldButtons.end(), name) !=
           held.heldButtons.end();
}

// "mouse_down" and "mouse_up" share everything but the event and the list.
Json pressOrRelease(const Json& request, InputPlatform& platform, HeldState& held, bool down) {
    const ButtonInfo info = buttonInfo(member(request, "button"));

    Point location;
    // The current position stands in only when both coordinates are absent; a request with just
    // one of them goes through point. If the platform cannot tell the position, 0, 0 is used.
    if (member(request, "x") == nullptr && member(request, "y") == nullptr) {
        location = platform.pointerLocation().value_or(Point{});
    } else {
        location = point(request);
    }

    int count = 1;
    std::optional<double> requested = anyNumber(member(request, "count"));
    // Only a whole number is taken as the count: 2 gives 2, 2.5 is ignored and leaves 1, and 0 or
    // 4 is refused. click treats the same member more leniently.
    if (requested && *requested == std::trunc(*requested)) {
        if (*requested < 1 || *requested > kMaxClickCount) {
            throw HelperError("invalid_count");
        }
        count = static_cast<int>(*requested);
    }

    requireRemoteTarget(platform, request);
    RequestSource source = requireInput(platform);
    // This runs before the held check below, so a repeated press or a stray release can still
    // change modifier keys although it posts no button event.
    const int bits = pointerModifiers(request, platform, source.get(), held);

    if (down) {
        if (isHeld(held, info.name)) {
            return done();
        }
        // Listed before the press is posted, so if posting throws, the button still counts as held
        // and can be let go later.
        held.heldButtons.push_back(info.name);
    } else if (!isHeld(held, info.name)) {
        return done();
    }

    postMouse(platform, source.get(), down ? info.downType : info.upType, location, info.button,
              maskFlags(bits), count);
    // Forgotten only after the release is posted; if that throws, the button stays listed and the
    // release can be tried again.
    if (!down) {
        forgetButton(held, info.name);
    }
    return done();
}

}  // namespace

std::optional<ButtonInfo> buttonNamed(std::string_view name) {
    for (const ButtonInfo& row : buttonTable()) {
        if (row.name == name) {
            return row;
        }
    }
    return std::nullopt;
}

ButtonInfo buttonInfo(const Json* value) {
    if (value == nullptr || !value->is_string()) {
        return buttonTable()[0];
    }
    std::optional<ButtonInfo> row = buttonNamed(value->get_ref<const std::string&>());
    if (!row) {
        throw HelperError("invalid_button");
    }
    return *row;
}

Json move(const Json& request, InputPlatform& platform, HeldState& held) {
    const Point to = point(request);
    requireRemoteTarget(platform, request);
    RequestSource source = requireInput(platform);
    const int bits = pointerModifiers(request, platform, source.get(), held);

    std::uint32_t type = EventType::MouseMoved;
    std::int32_t button = MouseButton::Left;
    // With "left" and then "right" held, the event is a RightMouseDragged with button 1. The names
    // this file puts in the list come from the table, so the lookup finds a row; a name outside
    // the table would make the unchecked dereference below undefined.
    if (!held.heldButtons.empty()) {
        // The most recently pressed held button drags.
        const ButtonInfo info = *buttonNamed(held.heldButtons.back());
        type = info.draggedType;
        button = info.button;
    }
    postMouse(platform, source.get(), type, to, button, maskFlags(bits));
    return done();
}

Json click(const Json& request, InputPlatform& platform) {
    const Point at = point(request);
    requireRemoteTarget(platform, request);
    RequestSource source = requireInput(platform);
    // Read after the guards, so a missing permission is reported ahead of an unknown button.
    // pressOrRelease does it the other way round.
    const ButtonInfo info = buttonInfo(member(request, "button"));
    // The modifiers are only flags on the button events here: no modifier key is pressed, and the
    // held state is not consulted.
    const std::uint64_t eventFlags = flags(member(request, "modifiers"));

    int count = 1;
    if (std::optional<double> requested = anyNumber(member(request, "count"))) {
        const double whole = std::trunc(*requested);
        // Limits the count instead of refusing it: 2.9 gives 2, 0 gives 1, 7 gives 3. The
        // comparisons are made on the double, so a huge value never reaches the cast.
        count = whole > kMaxClickCount ? kMaxClickCount : whole < 1 ? 1 : static_cast<int>(whole);
    }

    postMouse(platform, source.get(), EventType::MouseMoved, at, MouseButton::Left);
    platform.sleep(kClickAfterMove);
    // Both events of a pair carry the number of the click, so a double click is down 1, up 1, down
    // 2, up 2.
    for (int click = 1; click <= count; ++click) {
        postMouse(platform, source.get(), info.downType, at, info.button, eventFlags, click);
        platform.sleep(kClickAfterButtonEvent);
        postMouse(platform, source.get(), info.upType, at, info.button, eventFlags, click);
        platform.sleep(kClickAfterButtonEvent);
        platform.sleep(kClickAfterPair);
    }
    return done();
}

Json mouseDown(const Json& request, InputPlatform& platform, HeldState& held) {
    return pressOrRelease(request, platform, held, true);
}

Json mouseUp(const Json& request, InputPlatform& platform, HeldState& held) {
    return pressOrRelease(request, platform, held, false);
}

Json drag(const Json& request, InputPlatform& platform, HeldState& held) {
    // The permission comes first, so it is reported even for a malformed drag.
    RequestSource source = requireInput(platform);

    const Json* path = member(request, "path");
    // The checks run left to right: the pointer is tested before it is used, and the size is
    // bounded before the elements are looked at.
    if (path == nullptr || !path->is_array() || path->size() < kMinPathPoints ||
        path->size() > kMaxPathPoints ||
        !std::all_of(path->begin(), path->end(), [](const Json& e) { return e.is_object(); })) {
        throw HelperError("invalid_path");
    }
    // The whole path is read before the first event, so an element that is refused ends the drag
    // while no button is down.
    std::vector<Point> points;
    for (const Json& element : *path) {
        double x = num(member(element, "x"));
        double y = num(member(element, "y"));
        points.push_back(Point{x, y});
    }
    const ButtonInfo info = buttonInfo(member(request, "button"));
    for (std::size_t i = 0; i < points.size(); ++i) {
        requireRemoteTarget(platform, request);
    }

    postMouse(platform, source.get(), EventType::MouseMoved, points.front(), MouseButton::Left);
    // The button counts as held for the length of the drag, so an exception on the way leaves it
    // listed for a later release.
    held.heldButtons.push_back(info.name);
    postMouse(platform, source.get(), info.downType, points.front(), info.button);
    for (std::size_t i = 1; i < points.size(); ++i) {
        platform.sleep(kDragStep);
        postMouse(platform, source.get(), info.draggedType, points[i], info.button);
    }
    // Gives the last dragged event its own pause before the button is released at the same point.
    platform.sleep(kDragStep);
    postMouse(platform, source.get(), info.upType, points.back(), info.button);
    forgetButton(held, info.name);
    return done();
}

Json scroll(const Json& request, InputPlatform& platform, HeldState& held) {
    const Point at = point(request);
    requireRemoteTarget(platform, request);
    RequestSource source = requireInput(platform);
    // The mask is checked first, but the modifier keys are brought in line
    // only after the distances are read, so that a refused scroll leaves no
    // modifier key pressed.
    const std::optional<int> requested = requestedModifiers(request);
    // Besides limiting the distance, the clamp keeps the later cast to a 32-bit integer in range.
    // A dy of 25000 becomes 10000 and wheel -10000; 2.7 becomes wheel -2, as the fraction is cut
    // off.
    const double dy =
        std::clamp(num(member(request, "dy")), -kMaxScrollDistance, kMaxScrollDistance);
    const double dx =
        std::clamp(num(member(request, "dx")), -kMaxScrollDistance, kMaxScrollDistance);
    const int bits = modifiersInLine(requested, platform, source.get(), held);

    // The pointer is moved first so that the scroll happens at the requested point.
    postMouse(platform, source.get(), EventType::MouseMoved, at, MouseButton::Left);
    platform.sleep(kScrollAfterMove);

    // A positive distance turns its wheel negative.
    std::optional<Event> event =
        platform.createScrollWheelEvent(source.get(), static_cast<std::int32_t>(std::trunc(-dy)),
                                        static_cast<std::int32_t>(std::trunc(-dx)), 0);
    if (event) {
        event->flags = maskFlags(bits);
    }
    post(platform, event);
    return done();
}

Json readPointer(InputPlatform& platform) {
    const std::optional<PointerState> state = platform.pointerState();
    if (!state) {
        throw HelperError("permission_missing:accessibility");
    }
    Json names = Json::array();
    // Walking the table and not buttonsDown fixes the order of the names and drops buttons without
    // a row: 0, 2 and 5 down gives "left" and "middle".
    for (const ButtonInfo& row : buttonTable()) {
        if (std::find(state->buttonsDown.begin(), state->buttonsDown.end(), row.button) !=
            state->buttonsDown.end()) {
            names.push_back(row.name);
        }
    }
    // Whole points, halves away from zero, as positions are read.
    return Json{{"x", std::llround(state->location.x)},
                {"y", std::llround(state->location.y)},
                {"buttons", std::move(names)}};
}

}  // namespace pokelet
