// SPDX-License-Identifier: Apache-2.0
// The pokelet program on X11: key presses with their modifiers, and the
// keys the server is left holding.
#include "tests/x11/pokelet_x11_protocol_fixture.h"

namespace pokelet_protocol_test {

// Feeds key requests to pokelet and checks the key events xev saw, the modifier and button state,
// and the keys the server still has down. Each test walks a table in the same order: clear the
// witness, run one pokelet process to its end, wait for the expected number of events, then
// compare. run returns after pokelet has exited, so server state read afterwards includes whatever
// pokelet lets go of as it ends. The cases share one server and one witness, so a key left down by
// one case would distort the next.
TEST_F(PokeletOnX11, KeysArriveWithTheirModifiersAndLeaveNoneHeld) {
    struct Case {
        const char* name;
        std::vector<nlohmann::json> requests;
        // The keysym is the one after Shift is applied: KeyQ with Shift is expected as 0x51 (Q), c
        // with cmd as 0x63. The modifier's own press is not listed, since characterPresses drops
        // it.
        std::vector<std::pair<std::uint32_t, unsigned>> presses;  // keysym, modifier state
        unsigned modifiersAfter;
    };
    // Request modifiers and X state masks number their bits differently: Shift is 1 in both, but
    // Control is 2 in the request and 0x4 in the event.
    const Case cases[] = {
        {"cmd+c", {{{"op", "key"}, {"keys", {"cmd", "c"}}}}, {{0x63, XMod4}}, 0},
        {"shift and a letter, down and up",
         {{{"op", "key_down"}, {"code", "ShiftLeft"}, {"modifiers", 1}},
          {{"op", "key_down"}, {"code", "KeyQ"}, {"modifiers", 1}},
          {{"op", "key_up"}, {"code", "KeyQ"}, {"modifiers", 1}},
          {{"op", "key_up"}, {"code", "ShiftLeft"}, {"modifiers", 0}}},
         {{0x51, XShift}},
         0},
        {"a held modifier stays held between requests, and is let go when pokelet ends",
         {{{"op", "key_down"}, {"code", "ShiftLeft"}, {"modifiers", 1}},
          {{"op", "key_down"}, {"code", "KeyQ"}, {"modifiers", 1}},
          {{"op", "key_up"}, {"code", "KeyQ"}, {"modifiers", 1}}},
         {{0x51, XShift}},
         0},
        {"release_all lets go of everything",
         {{{"op", "key_down"}, {"code", "ControlLeft"}, {"modifiers", 2}},
          {{"op", "key_down"}, {"code", "KeyW"}, {"modifiers", 2}},
          {{"op", "mouse_down"}, {"button", "left"}},
          {{"op", "release_all"}}},
         {{0x77, 0x4}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        witness_->clear();
        run(c.requests);
        auto seen = c.presses.empty() ? std::vector<SeenEvent>{}
                                      : witness_->waitFor([&](const std::vector<SeenEvent>& e) {
                                            return characterPresses(e).size() >= c.presses.size();
                                        });
        auto presses = characterPresses(seen);
        // The loop below indexes c.presses by position in presses, so a differing count has to end
        // the test here.
        ASSERT_EQ(presses.size(), c.presses.size());
        for (std::size_t i = 0; i < presses.size(); ++i) {
            EXPECT_EQ(presses[i].keysym, c.presses[i].first);
            EXPECT_EQ(presses[i].state & ModifierMasks, c.presses[i].second);
        }
        // pokelet has exited by now. The third case sends no key_up for ShiftLeft, so its expected
        // mask of 0 means that the release came with pokelet's end.
        auto state = serverState(xvfb_->display());
        EXPECT_EQ(state.pointerMask & ModifierMasks, c.modifiersAfter);
        EXPECT_EQ(state.pointerMask & ButtonMasks, 0u);
        run({{{"op", "release_all"}, {"codes", {"ShiftLeft"}}}});
    }
}

// Key-downs of a key that is down already, text on a held key, and typing
// while a key is held: the client sees every character once per key-down, and
// nothing stays down on the server once the key is up.
TEST_F(PokeletOnX11, EveryKeyDownArrivesAndNothingStaysDown) {
    struct Case {
        const char* name;
        std::vector<nlohmann::json> requests;
        std::u32string characters;  // the characters the client receives, in order
        std::set<int> downAfter;    // keycodes down on the server once pokelet ended
        bool heldKeyStaysDown;      // no release of KeyA before its key-up
    };
    // A null text leaves the field out altogether, which makes a plain key-down; the table uses
    // both forms.
    auto down = [](const char* code, const char* text) {
        nlohmann::json r{{"op", "key_down"}, {"code", code}, {"modifiers", 0}};
        if (text != nullptr) {
            r["text"] = text;
        }
        return r;
    };
    auto up = [](const char* code) {
        return nlohmann::json{{"op", "key_up"}, {"code", code}, {"modifiers", 0}};
    };
    const nlohmann::json releaseAll{{"op", "release_all"}};
    const Case cases[] = {
        {"other text on a held key",
         {down("KeyA", "a"), down("KeyA", "b"), up("KeyA"), releaseAll},
         U"ab",
         {},
         true},
        {"own text after other text",
         {down("KeyA", "b"), down("KeyA", "a"), up("KeyA"), releaseAll},
         U"ba",
         {},
         true},
        {"text after a plain key-down",
         {down("KeyS", nullptr), down("KeyS", "x"), up("KeyS")},
         U"sx",
         {},
         true},
        {"a repeated key-down",
         {down("KeyA", "a"), down("KeyA", "a"), down("KeyA", "a"), up("KeyA")},
         U"aaa",
         {},
         false},
        {"a repeated plain key-down",
         {down("KeyA", nullptr), down("KeyA", nullptr), up("KeyA")},
         U"aa",
         {},
         false},
        {"typing while a key is held",
         {down("KeyA", "a"), {{"op", "type"}, {"text", "banana"}}},
         U"abanana",
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        witness_->clear();
        run(c.requests);
        auto seen = witness_->waitFor([&](const std::vector<SeenEvent>& e) {
            return characterPresses(e).size() >= c.characters.size();
        });
        std::u32string characters;
        for (const auto& p : characterPresses(seen)) {
            characters.push_back(characterOf(p.keysym));
        }
        EXPECT_EQ(characters, c.characters);
        if (c.heldKeyStaysDown) {
            // Held through the text; only the release when pokelet ends
            // comes after its last character.
            auto keys = ofTypes(seen, {"KeyPress", "KeyRelease"});
            // base() turns the reverse iterator into the position just past the last KeyPress, so
            // later releases are not counted. For press 38, press 56, release 38 the range stops
            // after the second press and the count is 0. Without any press, first is the end and
            // the loop does not run.
            auto first = std::find_if(keys.begin(), keys.end(),
                                      [](const SeenEvent& e) { return e.type == "KeyPress"; });
            auto lastPress = std::find_if(keys.rbegin(), keys.rend(), [](const SeenEvent& e) {
                                 return e.type == "KeyPress";
                             }).base();
            int releasesOfFirst = 0;
            for (auto it = first; it != keys.end() && it < lastPress; ++it) {
                // detail is the keycode here. A key let go and pressed again for later characters
                // would add a release each time; one is tolerated, two fail the case.
                releasesOfFirst += it->type == "KeyRelease" && it->detail == first->detail;
            }
            EXPECT_LE(releasesOfFirst, 1);
        }
        // The last case sends no key_up at all, so its empty set depends on pokelet letting go of
        // KeyA when it ends.
        EXPECT_EQ(keysDown(xvfb_->display()), c.downAfter);
        run({{{"op", "release_all"}, {"codes", {"KeyA", "KeyS"}}}});
    }
}

// Modifier keys change only when a request asks for another state: a held
// modifier is never tapped, and pointer events leave the modifiers alone.
TEST_F(PokeletOnX11, ModifierKeysAreNeitherTappedNorChurned) {
    struct Case {
        const char* name;
        std::vector<nlohmann::json> requests;
        std::vector<std::string> modifierEvents;  // "+" press, "-" release, with the keysym
    };
    const nlohmann::json superDown{{"op", "key_down"}, {"code", "MetaLeft"}, {"modifiers", 8}};
    const nlohmann::json shiftDown{{"op", "key_down"}, {"code", "ShiftLeft"}, {"modifiers", 1}};
    const nlohmann::json releaseAll{{"op", "release_all"}};
    const Case cases[] = {
        {"release_all of a held Super", {superDown, releaseAll}, {"+ffeb", "-ffeb"}},
        {"release_all of a held Shift and key",
         {shiftDown, {{"op", "key_down"}, {"code", "KeyQ"}, {"modifiers", 1}}, releaseAll},
         {"+ffe1", "-ffe1"}},
        {"a click with cmd while Super is held",
         {superDown, {{"op", "click"}, {"x", 100}, {"y", 100}, {"modifiers", {"cmd"}}}, releaseAll},
         {"+ffeb", "-ffeb"}},
        {"a move and a drag while Shift is held",
         {shiftDown,
          {{"op", "move"}, {"x", 50}, {"y", 60}},
          {{"op", "drag"}, {"path", {{{"x", 10}, {"y", 20}}, {{"x", 200}, {"y", 150}}}}},
          releaseAll},
         {"+ffe1", "-ffe1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        witness_->clear();
        run(c.requests);
        // Writes a press of 0xffe1 as +ffe1 and its release as -ffe1. The buffer has to hold the
        // sign, up to eight hex digits and the terminating null, ten bytes at most.
        auto modifierEventsOf = [](const std::vector<SeenEvent>& events) {
            std::vector<std::string> out;
            char buffer[16];
            for (const auto& e : ofTypes(events, {"KeyPress", "KeyRelease"})) {
                if (isModifierKeysym(e.keysym)) {
                    std::snprintf(buffer, sizeof buffer, "%s%x", e.type == "KeyPress" ? "+" : "-",
                                  e.keysym);
                    out.emplace_back(buffer);
                }
            }
            return out;
        };
        // The predicate counts with the same lambda that builds the list, so the wait and the
        // comparison agree on what a modifier event is. The comparison covers order as well as
        // number.
        auto modifierEvents = modifierEventsOf(witness_->waitFor(
            [&](const auto& e) { return modifierEventsOf(e).size() >= c.modifierEvents.size(); }));
        EXPECT_EQ(modifierEvents, c.modifierEvents);
        // Covers ordinary keys too: KeyQ of the second case never shows in modifierEvents, yet it
        // has to be up as well.
        EXPECT_EQ(keysDown(xvfb_->display()), std::set<int>{});
    }
}

// Buttons pressed and released where the pointer is move nothing.

}  // namespace pokelet_protocol_test
