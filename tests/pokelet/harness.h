// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the pokelet unit tests: builders for expected events and
// a harness that runs request lines against the recording fake.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pokelet/keyboard/held_state.h"
#include "pokelet/keyboard/key_tables.h"
#include "pokelet/loop.h"
#include "tests/support/fake_input_platform.h"

namespace pokelet_test {

using nlohmann::json;
using pokelet::Event;
using pokelet::HeldState;
using test_support::LogEntry;

namespace Flag = pokelet::EventFlag;
namespace Type = pokelet::EventType;

inline Event mouse(std::uint32_t type, double x, double y, std::int32_t button = 0,
                   std::uint64_t flags = 0, std::int64_t click = 0) {
    Event e;
    e.type = type;
    e.location = {x, y};
    e.mouseButton = button;
    e.flags = flags;
    e.clickState = click;
    return e;
}

inline Event keyEvent(std::uint16_t code, bool down, std::uint64_t flags = 0,
                      std::u16string text = {}, std::int64_t repeat = 0) {
    Event e;
    e.type = down ? Type::KeyDown : Type::KeyUp;
    e.keyDown = down;
    e.virtualKey = code;
    e.flags = flags;
    e.unicodeText = std::move(text);
    e.autorepeat = repeat;
    return e;
}

inline Event flagsChanged(std::uint16_t code, bool down, std::uint64_t flags) {
    Event e = keyEvent(code, down, flags);
    e.type = Type::FlagsChanged;
    return e;
}

inline Event scrollEvent(std::int32_t vertical, std::int32_t horizontal, std::uint64_t flags = 0) {
    Event e;
    e.type = Type::ScrollWheel;
    e.wheel1 = vertical;
    e.wheel2 = horizontal;
    e.flags = flags;
    return e;
}

using test_support::posted;

inline LogEntry pause(int milliseconds) {
    return test_support::paused(milliseconds);
}

inline json ok(json data = json::object()) {
    return json{{"id", nullptr}, {"ok", true}, {"data", std::move(data)}};
}

inline json error(const std::string& code) {
    return json{{"id", nullptr}, {"ok", false}, {"error", code}};
}

// One pokelet process in miniature: the fake machine and the held state.
struct Harness {
    test_support::FakeInputPlatform platform;
    HeldState held;

    // The envelope for one request line.
    json call(std::string_view line) { return pokelet::respond(line, platform, held); }
};

// One request against a given held state: what it answers, what it posts
// (events and pauses) and what is held afterwards.
struct OpCase {
    const char* what;
    HeldState before;
    const char* request;
    json expected;
    std::vector<LogEntry> log = {};
    HeldState after = {};
    int failEventCreationAt = 0;
};

// The owner process that remote requests in the tables name.
inline constexpr std::int32_t kRunningOwner = 4242;

inline void runCases(const std::vector<OpCase>& cases) {
    for (const OpCase& c : cases) {
        Harness h;
        h.held = c.before;
        h.platform.pointer = pokelet::Point{5, 6};
        h.platform.runningPids = {kRunningOwner};
        h.platform.failEventCreationAt = c.failEventCreationAt;
        EXPECT_EQ(h.call(c.request), c.expected) << c.what;
        EXPECT_EQ(h.platform.eventsAndPauses(), c.log) << c.what;
        EXPECT_EQ(h.held.heldKeys, c.after.heldKeys) << c.what;
        EXPECT_EQ(h.held.heldButtons, c.after.heldButtons) << c.what;
        EXPECT_EQ(h.held.heldModifiers, c.after.heldModifiers) << c.what;
        EXPECT_EQ(h.platform.openSources(), 0) << c.what;
    }
}

inline HeldState buttons(std::vector<std::string> names) {
    HeldState held;
    held.heldButtons = std::move(names);
    return held;
}

inline HeldState modifiers(std::set<std::uint16_t> codes) {
    HeldState held;
    held.heldModifiers = std::move(codes);
    return held;
}

}  // namespace pokelet_test
