// SPDX-License-Identifier: Apache-2.0
// The pokelet program on X11: typed text as the characters a client
// receives, with keymap changes, load, locked groups and held keys.
#include "tests/x11/pokelet_x11_protocol_fixture.h"

namespace pokelet_protocol_test {

TEST_F(PokeletOnX11, TypedTextArrivesAsItsCharactersAndTheKeymapIsRestored) {
    auto before = serverState(xvfb_->display()).keymap;
    const std::u32string texts[] = {
        U"Plain ASCII: {x} = 42;",
        U"\u00e9t\u00e9 \u00e0 Z\u00fcrich, na\u00efve",
        U"\u20ac 5, \u00a3 3",
        U"0123456789abcd \U0001F600 emoji across chunks",
    };
    for (const auto& text : texts) {
        witness_->clear();
        std::string utf8;
        icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                      static_cast<int32_t>(text.size()))
            .toUTF8String(utf8);
        SCOPED_TRACE(utf8);
        run({{{"op", "type"}, {"text", utf8}}});
        auto presses = characterPresses(witness_->waitFor([&](const std::vector<SeenEvent>& e) {
            return characterPresses(e).size() >= text.size();
        }));
        std::vector<std::uint32_t> keysyms;
        for (const auto& p : presses) {
            keysyms.push_back(p.keysym);
        }
        // Each character's canonical keysym: Latin-1 as itself, the euro
        // sign as EuroSign, others as Unicode keysyms.
        std::vector<std::uint32_t> expected;
        for (char32_t c : text) {
            expected.push_back(c < 0x100 ? c : c == U'\u20ac' ? 0x20ac : 0x01000000 + c);
        }
        EXPECT_EQ(keysyms, expected);
        EXPECT_EQ(serverState(xvfb_->display()).keymap, before);
    }
}

// Characters without a key go through borrowed spare keycodes, which are
// given other characters many times over in a long text: every character
// still arrives as itself while two busy processes load the machine.
TEST_F(PokeletOnX11, TextOutsideTheKeymapArrivesExactlyUnderLoad) {
    auto before = serverState(xvfb_->display()).keymap;
    const std::u32string text = ideographs(800, 100);
    {
        BusyProcesses busy(2);
        witness_->clear();
        run({{{"op", "type"}, {"text", utf8Of(text)}}});
        EXPECT_EQ(receivedText(*witness_, text.size()), text);
    }
    EXPECT_EQ(serverState(xvfb_->display()).keymap, before);
}

// Every keymap change makes every client reload its keymap: a text whose
// characters all fit on the spare keycodes changes it once, before its first
// character, even when it takes the places of the text just typed.
TEST_F(PokeletOnX11, ATextThatFitsChangesTheKeymapOnceBeforeItsFirstCharacter) {
    const std::u32string first = ideographs(30, 30);
    std::u32string second;
    for (char32_t c = U'\u5000'; c < U'\u501e'; ++c) {
        second.push_back(c);
    }
    witness_->clear();
    run({{{"op", "type"}, {"text", utf8Of(first)}}, {{"op", "type"}, {"text", utf8Of(second)}}});
    const std::size_t total = first.size() + second.size();
    auto events = witness_->waitFor(
        [&](const std::vector<SeenEvent>& e) { return characterPresses(e).size() >= total; },
        std::chrono::seconds(60));
    std::u32string received;
    std::vector<std::size_t> pressAt;  // where each character's press is among the events
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].type == "KeyPress" && !isModifierKeysym(events[i].keysym)) {
            received.push_back(characterOf(events[i].keysym));
            pressAt.push_back(i);
        }
    }
    ASSERT_EQ(received, first + second);
    // The keymap changes between two characters, each as the keycodes it
    // covers (xev reports each change more than once).
    auto changesBetween = [&](std::size_t before, std::size_t after) {
        std::set<std::pair<int, int>> changes;
        for (std::size_t i = pressAt[before]; i < pressAt[after]; ++i) {
            if (events[i].type == "MappingNotify") {
                changes.insert({events[i].detail, events[i].count});
            }
        }
        return changes.size();
    };
    EXPECT_EQ(changesBetween(0, first.size() - 1), 0u);
    EXPECT_EQ(changesBetween(first.size(), total - 1), 0u);
    // The second text changed the keymap once, before its first character.
    EXPECT_EQ(changesBetween(first.size() - 1, first.size()), 1u);
}

// A client that reads its events late still gets every character: borrowed
// keycodes keep their characters until it can have read them.
TEST_F(PokeletOnX11, AClientThatReadsItsEventsLateGetsEveryCharacter) {
    struct Case {
        const char* name;
        std::size_t distinct;
        bool resumeAfterTheAnswer;  // else 40 ms after the request is sent
    };
    const Case cases[] = {
        {"stopped while the text is typed", 60, false},
        {"stopped until 40 ms after the answer", 20, true},
    };
    auto before = serverState(xvfb_->display()).keymap;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u32string text = ideographs(c.distinct * 2, c.distinct);
        test_support::PipedChild pokelet(POKELET_PROGRAM, {}, {"DISPLAY=" + xvfb_->display()});
        pokelet.write(R"({"id":0,"op":"move","x":300,"y":200})"
                      "\n");
        ASSERT_NE(pokelet.readLines(1, std::chrono::seconds(10)), "");
        witness_->clear();
        kill(witness_->pid(), SIGSTOP);
        pokelet.write(nlohmann::json{{"id", 1}, {"op", "type"}, {"text", utf8Of(text)}}.dump() +
                      "\n");
        if (c.resumeAfterTheAnswer) {
            EXPECT_NE(pokelet.readLines(1, std::chrono::seconds(30)), "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        kill(witness_->pid(), SIGCONT);
        EXPECT_EQ(receivedText(*witness_, text.size()), text);
        pokelet.closeInput();
        pokelet.finish(std::chrono::seconds(30));
    }
    EXPECT_EQ(serverState(xvfb_->display()).keymap, before);
}

// Text goes by the keyboard group in effect: with a second group of
// Cyrillic letters locked, Latin text still arrives as Latin.
TEST_F(PokeletOnX11, TextArrivesAsGivenWhicheverGroupIsLocked) {
    auto c = ::x11::Connection::open(xvfb_->display().c_str());
    ASSERT_TRUE(c);
    auto mapping = ::x11::readKeyboardMapping(*c);
    ASSERT_TRUE(mapping);
    const auto width = static_cast<std::size_t>(mapping->keysymsPerKeycode);
    ASSERT_GE(width, 4u);
    auto twoGroups = mapping->keysyms;
    for (std::size_t row = 0; row < twoGroups.size(); row += width) {
        xcb_keysym_t plain = twoGroups[row];
        if (plain >= 'a' && plain <= 'z') {
            twoGroups[row + 2] = 0x6c0 + (plain - 'a');  // a Cyrillic small letter
            twoGroups[row + 3] = 0x6e0 + (plain - 'a');  // and its capital
        }
    }
    auto count = static_cast<std::uint8_t>(twoGroups.size() / width);
    auto setKeymap = [&](const std::vector<xcb_keysym_t>& keysyms) {
        xcb_change_keyboard_mapping(c->get(), count, mapping->minKeycode,
                                    static_cast<std::uint8_t>(width), keysyms.data());
        c->sync();
    };
    auto lockGroup = [&](std::uint8_t group) {
        ::x11::Reply<xcb_xkb_use_extension_reply_t> xkb(
            xcb_xkb_use_extension_reply(c->get(), xcb_xkb_use_extension(c->get(), 1, 0), nullptr));
        ASSERT_TRUE(xkb && xkb->supported);
        xcb_xkb_latch_lock_state(c->get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        c->sync();
    };
    setKeymap(twoGroups);
    lockGroup(1);
    witness_->clear();
    run({{{"op", "type"}, {"text", "The quick brown fox"}}});
    EXPECT_EQ(receivedText(*witness_, 19), U"The quick brown fox");
    lockGroup(0);
    setKeymap(mapping->keysyms);
}

// Whether the server repeats the key while it is held.

TEST_F(PokeletOnX11, ControlCharactersAreTextNotKeys) {
    witness_->clear();
    run({{{"op", "type"},
          {"text",
           "a\bb\x1b"
           "c\x7f"
           "d\r\ne\nf\tg\u0085h\ri"}}});
    const std::vector<std::uint32_t> expected = {'a', 'b',    'c', 'd', 0xff0d, 'e', 0xff0d,
                                                 'f', 0xff09, 'g', 'h', 0xff0d, 'i'};
    auto presses = characterPresses(witness_->waitFor([&](const std::vector<SeenEvent>& e) {
        return characterPresses(e).size() >= expected.size();
    }));
    std::vector<std::uint32_t> keysyms;
    for (const auto& p : presses) {
        keysyms.push_back(p.keysym);
    }
    EXPECT_EQ(keysyms, expected);
}

// What the person has on (Caps Lock) or holds (modifier keys) does not change
// typed text, and is as it was afterwards.
TEST_F(PokeletOnX11, TypedTextIgnoresWhatThePersonHolds) {
    constexpr unsigned XLock = 0x2, XControl = 0x4;
    constexpr int KeycodeControlL = 37, KeycodeShiftL = 50;
    struct Case {
        const char* name;
        std::vector<std::string> personBefore;  // xdotool arguments
        std::vector<std::string> personAfter;
        std::string text;
        unsigned stateAfter;  // modifier state afterwards
        std::set<int> downAfter;
    };
    const Case cases[] = {
        {"Caps Lock on", {"key", "Caps_Lock"}, {"key", "Caps_Lock"}, "Hello World", XLock, {}},
        {"Control held",
         {"keydown", "Control_L"},
         {"keyup", "Control_L"},
         "xyz",
         XControl,
         {KeycodeControlL}},
        {"Shift held",
         {"keydown", "Shift_L"},
         {"keyup", "Shift_L"},
         "abcABC",
         XShift,
         {KeycodeShiftL}},
    };
    auto person = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string command;
        for (const auto& a : argv) {
            command += a + " ";
        }
        std::string line = "DISPLAY=" + xvfb_->display() + " " + command;
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        person(c.personBefore);
        witness_->clear();
        run({{{"op", "type"}, {"text", c.text}}});
        auto presses = characterPresses(witness_->waitFor([&](const std::vector<SeenEvent>& e) {
            return characterPresses(e).size() >= c.text.size();
        }));
        std::string typed;
        for (const auto& p : presses) {
            typed.push_back(static_cast<char>(p.keysym));
            EXPECT_EQ(p.state & (XLock | XControl | XShift),
                      std::isupper(static_cast<unsigned char>(typed.back())) ? XShift : 0u)
                << typed;
        }
        EXPECT_EQ(typed, c.text);
        EXPECT_EQ(serverState(xvfb_->display()).pointerMask & ModifierMasks, c.stateAfter);
        EXPECT_EQ(keysDown(xvfb_->display()), c.downAfter);
        person(c.personAfter);
    }
}

// Without any spare keycode, text the keymap lacks fails instead of arriving
// with characters missing.
TEST_F(PokeletOnX11, TextThatCannotBeTypedFails) {
    auto c = ::x11::Connection::open(xvfb_->display().c_str());
    ASSERT_TRUE(c);
    auto mapping = ::x11::readKeyboardMapping(*c);
    ASSERT_TRUE(mapping);
    auto full = mapping->keysyms;
    const auto width = static_cast<std::size_t>(mapping->keysymsPerKeycode);
    for (std::size_t i = 0; i < full.size(); i += width) {
        if (std::all_of(full.begin() + static_cast<std::ptrdiff_t>(i),
                        full.begin() + static_cast<std::ptrdiff_t>(i + width),
                        [](xcb_keysym_t k) { return k == 0; })) {
            full[i] = 0xffc8;  // F11: taken, and types no character
        }
    }
    auto count = static_cast<std::uint8_t>(full.size() / width);
    xcb_change_keyboard_mapping(c->get(), count, mapping->minKeycode,
                                static_cast<std::uint8_t>(width), full.data());
    c->sync();
    auto result = test_support::runChild(POKELET_PROGRAM,
                                         "{\"id\":1,\"op\":\"type\",\"text\":\"a\u00e9\u4e2dz\"}\n",
                                         {"DISPLAY=" + xvfb_->display()});
    xcb_change_keyboard_mapping(c->get(), count, mapping->minKeycode,
                                static_cast<std::uint8_t>(width), mapping->keysyms.data());
    c->sync();
    EXPECT_EQ(nlohmann::json::parse(result.out),
              (nlohmann::json{{"id", 1}, {"ok", false}, {"error", "event_create_failed"}}));
}

}  // namespace pokelet_protocol_test
