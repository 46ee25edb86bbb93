// SPDX-License-Identifier: Apache-2.0
// The input port: everything pokelet asks of the operating system. The logic
// modules use only this interface; a backend (x11/) or a test fake implements
// it. Events are plain values: the logic creates them through the port (which
// may fail), sets their fields, and hands them back to be posted.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pokelet {

// Event types, numbered as the platform's CGEventType.
namespace EventType {
inline constexpr std::uint32_t LeftMouseDown = 1;
inline constexpr std::uint32_t LeftMouseUp = 2;
inline constexpr std::uint32_t RightMouseDown = 3;
inline constexpr std::uint32_t RightMouseUp = 4;
inline constexpr std::uint32_t MouseMoved = 5;
inline constexpr std::uint32_t LeftMouseDragged = 6;
inline constexpr std::uint32_t RightMouseDragged = 7;
inline constexpr std::uint32_t KeyDown = 10;
inline constexpr std::uint32_t KeyUp = 11;
inline constexpr std::uint32_t FlagsChanged = 12;
inline constexpr std::uint32_t ScrollWheel = 22;
inline constexpr std::uint32_t OtherMouseDown = 25;
inline constexpr std::uint32_t OtherMouseUp = 26;
inline constexpr std::uint32_t OtherMouseDragged = 27;
}  // namespace EventType

// Event flag masks of the four modifiers, as `Event::flags` carries them.
namespace EventFlag {
inline constexpr std::uint64_t Shift = 0x20000;
inline constexpr std::uint64_t Control = 0x40000;
inline constexpr std::uint64_t Alternate = 0x80000;
inline constexpr std::uint64_t Command = 0x100000;
}  // namespace EventFlag

// Mouse buttons, numbered as the platform's CGMouseButton.
namespace MouseButton {
inline constexpr std::int32_t Left = 0;
inline constexpr std::int32_t Right = 1;
inline constexpr std::int32_t Center = 2;
}  // namespace MouseButton

// Global display coordinates, origin top-left of the main display, y down.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// The pointer as one reading gives it: where it is, and the buttons down
// (MouseButton numbers, ascending).
struct PointerState {
    Point location;
    std::vector<std::int32_t> buttonsDown;
    bool operator==(const PointerState&) const = default;
};

// A source for the system-wide hardware state; one per posting request.
struct EventSource {
    std::uint64_t id = 0;
    bool operator==(const EventSource&) const = default;
};

// One synthesised event with every field pokelet sets.
struct Event {
    std::uint32_t type = 0;
    Point location;
    std::int32_t mouseButton = 0;
    std::uint16_t virtualKey = 0;
    std::uint64_t flags = 0;
    std::int64_t clickState = 0;  // mouse events: number of the click
    std::int64_t autorepeat = 0;  // keyboard events: 1 for a repeat
    std::u16string unicodeText;   // keyboard events: text instead of the key's own
    std::int32_t wheel1 = 0;      // scroll events, in pixels: vertical
    std::int32_t wheel2 = 0;      // horizontal
    std::int32_t wheel3 = 0;
    // Keyboard events: the direction the event was created with. It stays
    // when the event is retyped to FlagsChanged, whose type no longer says
    // whether the modifier key goes down or up.
    bool keyDown = false;
    bool operator==(const Event&) const = default;
};

// The member of the session dictionary that says whether the screen is locked.
inline constexpr std::string_view kScreenIsLockedKey = "CGSSessionScreenIsLocked";

class InputPlatform {
  public:
    virtual ~InputPlatform() = default;

    // Permission preflights; none of them prompts.
    virtual bool preflightPostEventAccess() = 0;
    virtual bool preflightScreenCaptureAccess() = 0;
    virtual bool isProcessTrusted() = 0;

    // Permission requests; they may prompt, their results are not used.
    virtual void requestScreenCaptureAccess() = 0;
    virtual void requestPostEventAccess() = 0;
    virtual void promptForAccessibilityTrust() = 0;

    // An event source for the system-wide hardware state, or nothing.
    virtual std::optional<EventSource> createEventSource() = 0;
    // Gives back a source when its request ends.
    virtual void releaseEventSource(const EventSource& source) = 0;

    // Event creation; each may give nothing.
    virtual std::optional<Event> createMouseEvent(const EventSource& source, std::uint32_t type,
                                                  Point location, std::int32_t button) = 0;
    // Pixel units, two wheels (wheel3 is passed as 0).
    virtual std::optional<Event> createScrollWheelEvent(const EventSource& source,
                                                        std::int32_t wheel1, std::int32_t wheel2,
                                                        std::int32_t wheel3) = 0;
    virtual std::optional<Event> createKeyboardEvent(const EventSource& source,
                                                     std::uint16_t virtualKey, bool down) = 0;

    // Where the pointer is now; nothing when no event can be made.
    virtual std::optional<Point> pointerLocation() = 0;
    // Where the pointer is and which of its buttons are down, read together;
    // nothing when the platform cannot say. On a platform whose clients
    // cannot read the pointer (Wayland): the place this process last put it
    // (the corner 0, 0 before it has put it anywhere) and the buttons it
    // holds.
    virtual std::optional<PointerState> pointerState() = 0;

    // Posts into the system's input stream at the hardware level.
    virtual void post(const Event& event) = 0;

    virtual bool isSecureEventInputEnabled() = 0;
    virtual bool isRunningApplication(std::int32_t pid) = 0;
    // Non-zero platform answer: the display sleeps.
    virtual bool isDisplayAsleep(std::uint32_t displayId) = 0;

    // Declares user activity so that the displays wake: the assertion id, or
    // nothing when the declaration fails.
    virtual std::optional<std::uint32_t> declareUserActivity(const std::string& name) = 0;
    virtual void releaseAssertion(std::uint32_t assertionId) = 0;

    // The session's dictionary as a JSON value of whatever shape the platform
    // gives (an object with string keys when well formed), or nothing.
    virtual std::optional<nlohmann::json> currentSessionDictionary() = 0;

    // Blocks for the fixed pauses between events.
    virtual void sleep(int milliseconds) = 0;

    // The name of the backend in use, such as "x11".
    virtual std::string backendName() = 0;

    // True once after the keys and buttons this process pressed were lost
    // with the platform's input session (on X11: the display connection
    // broke, because the server went away, restarted or stopped answering).
    // Asked before every request, so it must not wait on the platform.
    virtual bool heldInputLost() { return false; }

    // True unless the events of a request whose source was given back since
    // the last call may not have reached the system (on X11: the connection
    // broke before the round trip that ends the request came back). Asked
    // after each request that succeeded; false fails it.
    virtual bool inputConfirmed() { return true; }

    // The whole text of a "type" request, before its first chunk is posted,
    // so that a backend which must prepare keys for characters can do it
    // once for all of them rather than chunk by chunk.
    virtual void willType(const std::u16string& text) { (void)text; }

    // Called by the request loop after each answer is written, and again
    // when the time it returned passes before the next line arrives: the
    // backend does the work it put off until the host had its answer (such
    // as giving back keys it borrowed). Nothing: no call is wanted until the
    // next answer.
    virtual std::optional<std::chrono::steady_clock::time_point> idle() { return std::nullopt; }
};

}  // namespace pokelet
