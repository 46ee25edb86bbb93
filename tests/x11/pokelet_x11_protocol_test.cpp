// SPDX-License-Identifier: Apache-2.0
// The pokelet program on a private Xvfb: request lines in, and what a real X
// client (xev) receives, plus the state the server is left in.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include <xcb/xtest.h>

#include "x11/xkb.h"

#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace {

using pokelet_test::ofTypes;
using pokelet_test::SeenEvent;
using pokelet_test::XevWitness;

// Runs the pokelet program against a private X server and compares what xev receives, and what the
// server is left holding, with what the requests asked for. The free functions read the server
// over short-lived connections of their own and turn events into characters; the fixture supplies
// the server, a witness window and run, which feeds one pokelet process and waits for its exit. A
// typical test clears the witness, runs requests, waits for an expected number of events and then
// compares. The server lives for the whole suite while the witness is new for each test, so tests
// that change the keymap, the locked group or held keys undo that before they end. Tests about
// signals, late clients or remembered state drive a long-lived pokelet through pipes instead.
constexpr unsigned XShift = 0x1, XMod4 = 0x40;
// The low eight bits of an X state mask are the modifiers: Shift, Lock, Control and Mod1 to Mod5.
constexpr unsigned ModifierMasks = 0xff;
// Bits 8 to 12 are buttons 1 to 5. The scroll buttons 6 and 7 have no bit in the mask.
constexpr unsigned ButtonMasks = 0x1f00;

// A snapshot taken at one moment. Tests compare whole keymaps taken before and after a run, so a
// single keysym left changed is enough to fail them.
struct ServerState {
    unsigned pointerMask = 0;
    std::vector<xcb_keysym_t> keymap;
};

ServerState serverState(const std::string& display) {
    ServerState state;
    // Opens a connection per call, independent of pokelet and of the witness. If it cannot be
    // opened, the result is a mask of 0 and an empty keymap.
    auto c = ::x11::Connection::open(display.c_str());
    if (!c) {
        return state;
    }
    if (auto p = ::x11::queryPointer(*c)) {
        state.pointerMask = p->mask;
    }
    if (auto mapping = ::x11::readKeyboardMapping(*c)) {
        state.keymap = mapping->keysyms;
    }
    return state;
}

// The keycodes the server has down.
std::set<int> keysDown(const std::string& display) {
    std::set<int> down;
    auto c = ::x11::Connection::open(display.c_str());
    if (!c) {
        return down;
    }
    ::x11::Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(c->get(), xcb_query_keymap(c->get()), nullptr));
    if (!reply) {
        return down;
    }
    // The reply is a bitmap of 256 keycodes in 32 bytes, lowest bit first. Keycode 38 is byte 4,
    // bit 6.
    for (int k = 0; k < 256; ++k) {
        if ((reply->keys[k / 8] >> (k % 8)) & 1) {
            down.insert(k);
        }
    }
    return down;
}

bool isModifierKeysym(std::uint32_t keysym) {
    // Matches 0xffe0 to 0xffef, the block that holds Shift, Control, Caps Lock, Alt and Super.
    // Shift_L, 0xffe1, masks to 0xffe0 and matches; the letter c, 0x63, masks to 0x60 and does
    // not.
    return (keysym & 0xfff0) == 0xffe0;
}

// The character a keysym of a typed key stands for (Latin-1 or Unicode keysym).
char32_t characterOf(std::uint32_t keysym) {
    // Unicode keysyms are the code point plus 0x01000000, so 0x01004e00 becomes U+4E00. Smaller
    // values are taken as they stand: 0x51 is Q. The euro's keysym 0x20ac happens to equal its
    // code point, so it works too.
    return keysym >= 0x01000000 ? static_cast<char32_t>(keysym - 0x01000000)
                                : static_cast<char32_t>(keysym);
}

// Key presses other than those of modifier keys.
std::vector<SeenEvent> characterPresses(const std::vector<SeenEvent>& events) {
    std::vector<SeenEvent> out;
    for (const auto& e : ofTypes(events, {"KeyPress"})) {
        // Return (0xff0d) and Tab (0xff09) lie outside the modifier block and are kept, so they
        // count as characters in the tests that wait for a number of presses.
        if ((e.keysym & 0xfff0) != 0xffe0) {
            out.push_back(e);
        }
    }
    return out;
}

std::string utf8Of(const std::u32string& text) {
    std::string utf8;
    // Both types are 32 bits wide, so the text is handed to ICU in place. The length is in code
    // points, not bytes: U+1F600 counts as one and comes out as four bytes of UTF-8.
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                  static_cast<int32_t>(text.size()))
        .toUTF8String(utf8);
    return utf8;
}

// `count` characters drawn from `distinct` CJK ideographs that no keymap
// has, each of them at least once, in a scrambled but fixed order.
std::u32string ideographs(std::size_t count, std::size_t distinct) {
    std::u32string text;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        // The first `distinct` picks go through the range in order, which guarantees that each
        // ideograph occurs, provided count is at least distinct. The rest come from the generator,
        // whose fixed seed makes every run type the same text. distinct must not be 0, as it is
        // the divisor.
        std::size_t pick = i < distinct ? i : (state >> 16) % distinct;
        text.push_back(static_cast<char32_t>(0x4e00 + pick));
    }
    // Breaks the ascending start, so that even a text without repeats is not in plain order. With
    // 30 of 30, U+4E01 and U+4E0F change places. The swap needs a count of at least 2.
    std::swap(text[1], text[count / 2]);
    return text;
}

// What the witness received as characters, one entry per key press.
std::u32string receivedText(XevWitness& witness, std::size_t count) {
    // Counts with the same filter that builds the result, so presses of modifier keys cannot end
    // the wait early. Presses beyond count are converted as well, which lets a caller's comparison
    // notice a doubled character.
    auto presses = characterPresses(witness.waitFor(
        [&](const std::vector<SeenEvent>& e) { return characterPresses(e).size() >= count; },
        std::chrono::seconds(60)));
    std::u32string text;
    for (const auto& p : presses) {
        text.push_back(characterOf(p.keysym));
    }
    return text;
}

// Processes that keep the machine's cores busy while they live.
class BusyProcesses {
  public:
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                // volatile makes each addition a real memory access, so the loop cannot be
                // optimised away. The child never leaves it, and so never returns into the test
                // program.
                volatile std::uint64_t spins = 0;
                for (;;) {
                    spins = spins + 1;
                }
            }
            pids_.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A copy would hold the same process ids and end them a second time, so copying is ruled out.
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

  private:
    std::vector<pid_t> pids_;
};

class PokeletOnX11 : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so the keymap, pointer position and held keys
    // carry over from one test to the next.
    static void SetUpTestSuite() { xvfb_ = new test_support::Xvfb({1024, 768, false, {}}); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies may use
        // xvfb_ and witness_ without checking them.
        ASSERT_TRUE(xvfb_->running());
        // The window covers the top left 600 by 400 pixels of the 1024 by 768 screen. Its origin
        // is the root's, and coordinates used in requests have to fall inside it for the witness
        // to see the events.
        witness_ = std::make_unique<XevWitness>(xvfb_->display(), "600x400+0+0");
        ASSERT_TRUE(witness_->waitUntilMapped());
    }

    // Runs pokelet over the lines (after a move into the witness's window,
    // which gives it the focus); every answer must be ok.
    void run(const std::vector<nlohmann::json>& requests, bool moveFirst = true) {
        // (300, 200) is the middle of the witness window. Tests that count motion events pass
        // false, since this move would add one of its own.
        std::string input = moveFirst ? R"({"id":0,"op":"move","x":300,"y":200})"
                                        "\n"
                                      : "";
        for (const auto& r : requests) {
            // dump without an indent writes no line breaks, and breaks inside strings are escaped,
            // so each request stays on one input line.
            input += r.dump() + "\n";
        }
        auto result =
            test_support::runChild(POKELET_PROGRAM, input, {"DISPLAY=" + xvfb_->display()});
        // These ASSERTs leave run but not the test that called it; the test goes on with its own
        // checks.
        ASSERT_EQ(result.exitStatus, 0);
        auto lines = test_support::lines(result.out);
        // One answer per request is expected, plus one for the opening move: four requests with
        // the move make five lines.
        ASSERT_EQ(lines.size(), requests.size() + (moveFirst ? 1 : 0));
        for (const auto& line : lines) {
            EXPECT_EQ(nlohmann::json::parse(line)["ok"], true) << line;
        }
    }

    // Static because the suite-level functions that create and delete it have no fixture object.
    // It outlives each test's witness_, which is connected to it.
    static test_support::Xvfb* xvfb_;
    std::unique_ptr<XevWitness> witness_;
};

test_support::Xvfb* PokeletOnX11::xvfb_ = nullptr;

TEST_F(PokeletOnX11, ClicksDragsAndScrollsArriveAsButtons) {
    struct Case {
        const char* name;
        nlohmann::json request;
        // Button events expected: type, button, root x, y, modifier state.
        std::vector<std::tuple<std::string, int, int, int, unsigned>> buttons;
    };
    // X reports wheel steps as clicks of buttons 4 to 7. The scroll row expects two clicks of
    // button 5 for dy 100, then one of button 7 for dx 40. The drag row lists just its two ends,
    // because motion events are not collected in this test.
    const Case cases[] = {
        {"click with cmd",
         {{"op", "click"}, {"x", 120}, {"y", 80}, {"modifiers", {"cmd"}}},
         {{"ButtonPress", 1, 120, 80, XMod4}, {"ButtonRelease", 1, 120, 80, XMod4}}},
        {"double right click",
         {{"op", "click"}, {"x", 130}, {"y", 90}, {"button", "right"}, {"count", 2}},
         {{"ButtonPress", 3, 130, 90, 0},
          {"ButtonRelease", 3, 130, 90, 0},
          {"ButtonPress", 3, 130, 90, 0},
          {"ButtonRelease", 3, 130, 90, 0}}},
        {"drag",
         {{"op", "drag"},
          {"path", {{{"x", 10}, {"y", 20}}, {{"x", 200}, {"y", 150}}}},
          {"button", "middle"}},
         {{"ButtonPress", 2, 10, 20, 0}, {"ButtonRelease", 2, 200, 150, 0}}},
        {"scroll down and right",
         {{"op", "scroll"}, {"x", 300}, {"y", 200}, {"dy", 100}, {"dx", 40}},
         {{"ButtonPress", 5, 300, 200, 0},
          {"ButtonRelease", 5, 300, 200, 0},
          {"ButtonPress", 5, 300, 200, 0},
          {"ButtonRelease", 5, 300, 200, 0},
          {"ButtonPress", 7, 300, 200, 0},
          {"ButtonRelease", 7, 300, 200, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        witness_->clear();
        run({c.request});
        auto seen = witness_->waitForCount({"ButtonPress", "ButtonRelease"}, c.buttons.size());
        // Ends the test on a differing count, because the loop uses the same index for both lists.
        ASSERT_EQ(seen.size(), c.buttons.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            auto [type, button, x, y, state] = c.buttons[i];
            EXPECT_EQ(seen[i].type, type);
            EXPECT_EQ(seen[i].detail, button);
            EXPECT_EQ(seen[i].rootX, x);
            EXPECT_EQ(seen[i].rootY, y);
            // An event's state is the one from just before it, so a release includes the bit of
            // the button being released. For button 1 with cmd that is 0x140, and the mask reduces
            // it to the expected 0x40.
            EXPECT_EQ(seen[i].state & ModifierMasks, state);
        }
        // Compared without a mask: neither a modifier nor a button may remain after pokelet has
        // exited.
        EXPECT_EQ(serverState(xvfb_->display()).pointerMask, 0u);
    }
}

// The secure-input check of a remote request changes no window's focus,
// however many points a drag has.
TEST_F(PokeletOnX11, ARemoteDragLeavesTheFocusAlone) {
    nlohmann::json path = nlohmann::json::array();
    for (int i = 0; i < 64; ++i) {
        // Starts at (20, 40) and ends at (335, 166), inside the witness window throughout, so that
        // leaving the window cannot be a cause of focus changes.
        path.push_back({{"x", 20 + 5 * i}, {"y", 40 + 2 * i}});
    }
    run({{{"op", "type"}, {"text", "a"}}});
    // Typing the a first settles the focus in the witness. Its events have to be in before the
    // clear, or they would be mistaken for effects of the drag.
    witness_->waitForCount({"KeyRelease"}, 1);
    witness_->clear();
    run({{{"op", "drag"}, {"path", path}, {"remote", true}, {"ownerPid", witness_->pid()}},
         {{"op", "type"}, {"text", "b"}, {"remote", true}, {"ownerPid", witness_->pid()}}});
    // The KeyRelease of b serves as an end mark. Events reach a client in order, so any focus
    // change made during the drag is in the list by then.
    auto seen = witness_->waitFor([](const std::vector<SeenEvent>& events) {
        return !ofTypes(events, {"KeyRelease"}).empty();
    });
    // Shows that the drag really reached the window, which gives the two zero counts below their
    // meaning.
    EXPECT_EQ(ofTypes(seen, {"ButtonRelease"}).size(), 1u);
    EXPECT_EQ(ofTypes(seen, {"FocusOut"}).size(), 0u);
    EXPECT_EQ(ofTypes(seen, {"FocusIn"}).size(), 0u);
}

TEST_F(PokeletOnX11, DragMotionCarriesTheHeldButton) {
    run({{{"op", "drag"},
          {"path", {{{"x", 10}, {"y", 20}}, {{"x", 50}, {"y", 60}}, {{"x", 90}, {"y", 100}}}}}});
    auto seen = witness_->waitForCount({"ButtonRelease"}, 1);
    // The release has arrived, so a predicate that accepts anything is enough to fetch the whole
    // sequence. Filtering by the three types together keeps their order among each other.
    auto all = ofTypes(witness_->waitFor([](auto&) { return true; }),
                       {"ButtonPress", "MotionNotify", "ButtonRelease"});
    // Skips motion from before the press, such as the one caused by run's opening move.
    auto press = std::find_if(all.begin(), all.end(),
                              [](const SeenEvent& e) { return e.type == "ButtonPress"; });
    std::vector<std::string> types;
    for (auto it = press; it != all.end(); ++it) {
        types.push_back(it->type);
        if (it->type == "MotionNotify") {
            // 0x100 is the mask of button 1. The request names no button, so this also fixes left
            // as the default for a drag.
            EXPECT_EQ(it->state & 0x100, 0x100u);
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{"ButtonPress", "MotionNotify", "MotionNotify",
                                               "ButtonRelease"}));
}

TEST_F(PokeletOnX11, KeysArriveWithTheirModifiersAndLeaveNoneHeld) {
    struct Case {
        const char* name;
        std::vector<nlohmann::json> requests;
        // Modifier keys' own presses are not listed, because characterPresses removes them. The
        // keysym is the shifted one: KeyQ under Shift is 0x51, not 0x71.
        std::vector<std::pair<std::uint32_t, unsigned>> presses;  // keysym, modifier state
        unsigned modifiersAfter;
    };
    // The modifiers field of a request has its own bit order. Control is 2 there but 0x4 in the X
    // state, and cmd arrives as Mod4, 0x40.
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
        ASSERT_EQ(presses.size(), c.presses.size());
        for (std::size_t i = 0; i < presses.size(); ++i) {
            EXPECT_EQ(presses[i].keysym, c.presses[i].first);
            EXPECT_EQ(presses[i].state & ModifierMasks, c.presses[i].second);
        }
        // Read after pokelet's exit. In the third case nothing in the requests releases Shift, so
        // the expected 0 is the work of pokelet's ending.
        auto state = serverState(xvfb_->display());
        EXPECT_EQ(state.pointerMask & ModifierMasks, c.modifiersAfter);
        EXPECT_EQ(state.pointerMask & ButtonMasks, 0u);
        // Asks a fresh pokelet to let go of Shift by its code, so that a Shift left behind by a
        // failed case does not alter the next one.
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
    // With a null text the field is missing from the request rather than empty; the cases tell a
    // plain key-down from one that carries its text.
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
            // first and lastPress enclose the stretch from the first press to just past the last
            // one. The release that ends the whole sequence lies beyond it and is not counted.
            auto first = std::find_if(keys.begin(), keys.end(),
                                      [](const SeenEvent& e) { return e.type == "KeyPress"; });
            auto lastPress = std::find_if(keys.rbegin(), keys.rend(), [](const SeenEvent& e) {
                                 return e.type == "KeyPress";
                             }).base();
            int releasesOfFirst = 0;
            for (auto it = first; it != keys.end() && it < lastPress; ++it) {
                // Adds 1 for each release of the first press's keycode. Retyping by letting that
                // key go for each later character would push the count above 1.
                releasesOfFirst += it->type == "KeyRelease" && it->detail == first->detail;
            }
            EXPECT_LE(releasesOfFirst, 1);
        }
        // The typing case sends neither key_up nor release_all, so for it the empty set relies on
        // the release at pokelet's exit.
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
        // Turns events into short strings so that order and direction compare in one step: Super
        // down and up is +ffeb, -ffeb. Sign, eight hex digits and the null need ten of the sixteen
        // bytes.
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
        auto modifierEvents = modifierEventsOf(witness_->waitFor(
            [&](const auto& e) { return modifierEventsOf(e).size() >= c.modifierEvents.size(); }));
        // A click that asks for cmd while Super is already down must add nothing here: the list
        // stays at one press and one release.
        EXPECT_EQ(modifierEvents, c.modifierEvents);
        // Also catches keys that the list above leaves out, such as KeyQ in the second case.
        EXPECT_EQ(keysDown(xvfb_->display()), std::set<int>{});
    }
}

// Buttons pressed and released where the pointer is move nothing.
TEST_F(PokeletOnX11, ButtonsWithoutAPositionMoveNothing) {
    const std::vector<nlohmann::json> cases[] = {
        {{{"op", "mouse_down"}}, {{"op", "mouse_up"}}},
        {{{"op", "mouse_down"}, {"button", "right"}}, {{"op", "release_all"}}},
    };
    for (const auto& requests : cases) {
        SCOPED_TRACE(requests.front().dump());
        // Positions the pointer in a process of its own, so the pokelet under test starts without
        // having moved it. The wait that follows keeps this move's event from arriving after the
        // clear.
        run({{{"op", "move"}, {"x", 310}, {"y", 210}}}, false);
        witness_->waitFor([](const std::vector<SeenEvent>& e) {
            auto motions = ofTypes(e, {"MotionNotify"});
            return !motions.empty() && motions.back().rootX == 310 && motions.back().rootY == 210;
        });
        witness_->clear();
        // The usual opening move is switched off, as it would itself produce the MotionNotify that
        // must not appear.
        run(requests, false);
        auto seen = witness_->waitForCount({"ButtonRelease"}, 1);
        auto all = ofTypes(witness_->waitFor([](auto&) { return true; }),
                           {"ButtonPress", "MotionNotify", "ButtonRelease"});
        std::vector<std::string> types;
        for (const auto& e : all) {
            types.push_back(e.type);
        }
        EXPECT_EQ(types, (std::vector<std::string>{"ButtonPress", "ButtonRelease"}));
    }
}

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
        // text.size() counts code points, and one key press is expected for each. The emoji is
        // therefore one press, although it is four bytes in the request.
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
        // For example U+00E9 is expected as 0xe9, the euro sign as 0x20ac and U+1F600 as
        // 0x0101f600.
        for (char32_t c : text) {
            expected.push_back(c < 0x100 ? c : c == U'\u20ac' ? 0x20ac : 0x01000000 + c);
        }
        EXPECT_EQ(keysyms, expected);
        // Checked after each text, so a failure points to the text that left the keymap changed.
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
        // The inner block ends these processes before the keymap is read again, and their load
        // lasts for both the typing and the receiving.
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
    // U+5000 to U+501D, thirty characters that do not occur in the first text, so none of the
    // keycodes set up for that one can serve the second.
    for (char32_t c = U'\u5000'; c < U'\u501e'; ++c) {
        second.push_back(c);
    }
    witness_->clear();
    // Both requests go to one process. Two separate runs would put the keymap back in between and
    // add changes of their own.
    run({{{"op", "type"}, {"text", utf8Of(first)}}, {{"op", "type"}, {"text", utf8Of(second)}}});
    const std::size_t total = first.size() + second.size();
    auto events = witness_->waitFor(
        [&](const std::vector<SeenEvent>& e) { return characterPresses(e).size() >= total; },
        std::chrono::seconds(60));
    std::u32string received;
    std::vector<std::size_t> pressAt;  // where each character's press is among the events
    // Walks the raw events instead of using characterPresses, because the position of each press
    // among the keymap notices is needed below.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].type == "KeyPress" && !isModifierKeysym(events[i].keysym)) {
            received.push_back(characterOf(events[i].keysym));
            pressAt.push_back(i);
        }
    }
    // Has to be an ASSERT: it guarantees sixty entries in pressAt, on which the indexing in
    // changesBetween depends.
    ASSERT_EQ(received, first + second);
    // The keymap changes between two characters, each as the keycodes it
    // covers (xev reports each change more than once).
    auto changesBetween = [&](std::size_t before, std::size_t after) {
        std::set<std::pair<int, int>> changes;
        // Looks from one press up to, but not including, the other. Repeated notices for the same
        // first keycode and count fall together in the set, so the result is the number of
        // distinct ranges.
        for (std::size_t i = pressAt[before]; i < pressAt[after]; ++i) {
            if (events[i].type == "MappingNotify") {
                changes.insert({events[i].detail, events[i].count});
            }
        }
        return changes.size();
    };
    // Characters 0 to 29 are the first text and 30 to 59 the second. Each must run through without
    // a change; the gap between 29 and 30 holds the single one.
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
        // Twice as many characters as distinct ones: 120 from 60 in the first case, 40 from 20 in
        // the second.
        const std::u32string text = ideographs(c.distinct * 2, c.distinct);
        test_support::PipedChild pokelet(POKELET_PROGRAM, {}, {"DISPLAY=" + xvfb_->display()});
        pokelet.write(R"({"id":0,"op":"move","x":300,"y":200})"
                      "\n");
        ASSERT_NE(pokelet.readLines(1, std::chrono::seconds(10)), "");
        witness_->clear();
        // A stopped client leaves its events unread. A key event carries a keycode, which the
        // client looks up in the keymap when it gets to it, so a keycode given another character
        // too early would show up as the wrong letter.
        kill(witness_->pid(), SIGSTOP);
        pokelet.write(nlohmann::json{{"id", 1}, {"op", "type"}, {"text", utf8Of(text)}}.dump() +
                      "\n");
        // Decides what the 40 ms below are counted from: the moment the request was written, or
        // the moment pokelet answered that the typing was done.
        if (c.resumeAfterTheAnswer) {
            EXPECT_NE(pokelet.readLines(1, std::chrono::seconds(30)), "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        kill(witness_->pid(), SIGCONT);
        EXPECT_EQ(receivedText(*witness_, text.size()), text);
        // The input stays open until the text has been received, so pokelet's exit cannot be what
        // changes the keymap under the late reader.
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
    // Core keymap columns run: group 1 plain, group 1 shifted, group 2 plain, group 2 shifted.
    // Fewer than four would leave no room for the second group.
    ASSERT_GE(width, 4u);
    auto twoGroups = mapping->keysyms;
    for (std::size_t row = 0; row < twoGroups.size(); row += width) {
        xcb_keysym_t plain = twoGroups[row];
        if (plain >= 'a' && plain <= 'z') {
            // Keeps the Latin columns and fills the second group in step with the alphabet: the
            // key of c gets 0x6c2 and 0x6e2. Keys that do not start with a small Latin letter stay
            // as they were.
            twoGroups[row + 2] = 0x6c0 + (plain - 'a');  // a Cyrillic small letter
            twoGroups[row + 3] = 0x6e0 + (plain - 'a');  // and its capital
        }
    }
    auto count = static_cast<std::uint8_t>(twoGroups.size() / width);
    auto setKeymap = [&](const std::vector<xcb_keysym_t>& keysyms) {
        // Replaces the rows of all keycodes from minKeycode on. The vector must therefore hold
        // count times width keysyms, which both callers' vectors do.
        xcb_change_keyboard_mapping(c->get(), count, mapping->minKeycode,
                                    static_cast<std::uint8_t>(width), keysyms.data());
        c->sync();
    };
    auto lockGroup = [&](std::uint8_t group) {
        ::x11::Reply<xcb_xkb_use_extension_reply_t> xkb(
            xcb_xkb_use_extension_reply(c->get(), xcb_xkb_use_extension(c->get(), 1, 0), nullptr));
        // A connection has to announce its use of XKB before other XKB requests are valid on it.
        ASSERT_TRUE(xkb && xkb->supported);
        // The zeros for the modifier and latch arguments mean no change to those; the 1 says that
        // the locked group is to be set.
        xcb_xkb_latch_lock_state(c->get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        c->sync();
    };
    setKeymap(twoGroups);
    lockGroup(1);
    witness_->clear();
    run({{{"op", "type"}, {"text", "The quick brown fox"}}});
    EXPECT_EQ(receivedText(*witness_, 19), U"The quick brown fox");
    // Group and keymap are put back because the following tests use the same server.
    lockGroup(0);
    setKeymap(mapping->keysyms);
}

// Whether the server repeats the key while it is held.
bool keyRepeats(const ::x11::Connection& c, int keycode) {
    ::x11::Reply<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(c.get(), xcb_xkb_use_extension(c.get(), 1, 0), nullptr));
    ::x11::Reply<xcb_xkb_get_controls_reply_t> controls(xcb_xkb_get_controls_reply(
        c.get(), xcb_xkb_get_controls(c.get(), XCB_XKB_ID_USE_CORE_KBD), nullptr));
    // One bit per keycode, as in the keymap bitmap: keycode 38 is bit 6 of byte 4. The shift binds
    // tighter than the &, so the bit is moved down before it is tested. A missing reply counts as
    // not repeating.
    return controls && (controls->perKeyRepeat[keycode / 8] >> (keycode % 8) & 1) != 0;
}

// Whether the server holds the key down.
bool keyIsDown(const ::x11::Connection& c, int keycode) {
    ::x11::Reply<xcb_query_keymap_reply_t> keys(
        xcb_query_keymap_reply(c.get(), xcb_query_keymap(c.get()), nullptr));
    // A missing reply reads as not down.
    return keys && (keys->keys[keycode / 8] >> (keycode % 8) & 1) != 0;
}

// A pokelet that is stopped while it has keycodes borrowed and a held key's
// autorepeat off leaves neither so: a stop signal puts them back before it
// exits, and after a kill the next pokelet to start puts them back.
TEST_F(PokeletOnX11, WhatAStoppedPokeletChangedIsPutBack) {
    constexpr int KeycodeA = 38;
    struct Case {
        const char* name;
        int signal;
    };
    const Case cases[] = {{"terminated", SIGTERM},
                          {"interrupted", SIGINT},
                          {"hung up", SIGHUP},
                          {"killed, then another starts", SIGKILL}};
    auto c = ::x11::Connection::open(xvfb_->display().c_str());
    ASSERT_TRUE(c);
    auto before = serverState(xvfb_->display()).keymap;
    // Makes sure that repeat is on at the start; otherwise finding it on at the end would prove
    // nothing.
    ASSERT_TRUE(keyRepeats(*c, KeycodeA));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::u32string text = ideographs(400, 60);
        test_support::PipedChild pokelet(POKELET_PROGRAM, {}, {"DISPLAY=" + xvfb_->display()});
        pokelet.write(R"({"id":0,"op":"key_down","code":"KeyA","modifiers":0})"
                      "\n");
        // The answer shows that the key-down has been handled, so the key is held before the text
        // is sent.
        ASSERT_NE(pokelet.readLines(1, std::chrono::seconds(10)), "");
        witness_->clear();
        pokelet.write(nlohmann::json{{"id", 1}, {"op", "type"}, {"text", utf8Of(text)}}.dump() +
                      "\n");
        // Mid-type: once keycodes are borrowed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls for the first visible change of the keymap, because the signal has to fall while
        // keycodes are borrowed. The 400 characters give the poll time to catch that state, and
        // the deadline keeps a pokelet that never borrows from hanging the test.
        while (serverState(xvfb_->display()).keymap == before &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(serverState(xvfb_->display()).keymap, before);
        EXPECT_FALSE(keyRepeats(*c, KeycodeA));
        kill(pokelet.pid(), k.signal);
        pokelet.finish(std::chrono::seconds(30));
        if (k.signal == SIGKILL) {
            // SIGKILL cannot be caught, so the dead process had no chance to restore anything.
            // This confirms that the change is still there for the next pokelet to undo.
            EXPECT_NE(serverState(xvfb_->display()).keymap, before);
            // Asks for nothing but the permissions; starting up is enough to bring the restoration
            // about.
            auto next = test_support::runChild(POKELET_PROGRAM,
                                               R"({"id":2,"op":"permissions"})"
                                               "\n",
                                               {"DISPLAY=" + xvfb_->display()});
            EXPECT_EQ(next.exitStatus, 0);
        }
        EXPECT_EQ(serverState(xvfb_->display()).keymap, before);
        EXPECT_TRUE(keyRepeats(*c, KeycodeA));
        // A stop signal lets go of the held key too; only a kill leaves it down.
        const bool stillDown = keyIsDown(*c, KeycodeA);
        EXPECT_EQ(stillDown, k.signal == SIGKILL);
        if (stillDown) {
            // The next pokelet restores the keymap and the repeat but not the held key, so the
            // test releases it through XTEST. Otherwise KeyA would stay down for the tests that
            // follow.
            xcb_test_fake_input(c->get(), XCB_KEY_RELEASE, KeycodeA, XCB_CURRENT_TIME,
                                XCB_WINDOW_NONE, 0, 0, 0);
            c->sync();
        }
    }
}

// A pokelet that starts leaves what a running one changed alone.
TEST_F(PokeletOnX11, AStartingPokeletLeavesARunningOnesChangesAlone) {
    constexpr int KeycodeA = 38;
    auto c = ::x11::Connection::open(xvfb_->display().c_str());
    ASSERT_TRUE(c);
    test_support::PipedChild first(POKELET_PROGRAM, {}, {"DISPLAY=" + xvfb_->display()});
    first.write(R"({"id":0,"op":"key_down","code":"KeyA","modifiers":0})"
                "\n");
    ASSERT_NE(first.readLines(1, std::chrono::seconds(10)), "");
    ASSERT_FALSE(keyRepeats(*c, KeycodeA));
    // Starts, answers and exits while the first still holds KeyA, so the check after it covers
    // both the start and the end of the second process.
    auto second = test_support::runChild(POKELET_PROGRAM,
                                         R"({"id":1,"op":"permissions"})"
                                         "\n",
                                         {"DISPLAY=" + xvfb_->display()});
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_FALSE(keyRepeats(*c, KeycodeA));
    first.write(R"({"id":2,"op":"key_up","code":"KeyA","modifiers":0})"
                "\n");
    ASSERT_NE(first.readLines(1, std::chrono::seconds(10)), "");
    // The first pokelet's own key_up turns the repeat on again, which shows that its record of the
    // change survived the second one.
    EXPECT_TRUE(keyRepeats(*c, KeycodeA));
    first.finish(std::chrono::seconds(30));
}

// Text is text: line breaks and tabs are keys, other control characters are
// skipped, and a "\r\n" is one Return.
TEST_F(PokeletOnX11, ControlCharactersAreTextNotKeys) {
    witness_->clear();
    // The literal is split after \x1b and \x7f because a hex escape takes in every hex digit that
    // follows; the c and the d would become part of the number.
    run({{{"op", "type"},
          {"text",
           "a\bb\x1b"
           "c\x7f"
           "d\r\ne\nf\tg\u0085h\ri"}}});
    // Thirteen presses: "\r\n", "\n" and "\r" each give one Return (0xff0d) and the tab gives
    // 0xff09. Backspace, escape, delete and U+0085 leave no trace between their neighbours.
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
        // Passed to a separate xdotool process. personAfter reverses it: Caps Lock is a toggle and
        // is pressed again, while held keys get a keyup.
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
        // Comes before the clear, so that the person's own key events are kept apart from those of
        // the typing.
        person(c.personBefore);
        witness_->clear();
        run({{{"op", "type"}, {"text", c.text}}});
        auto presses = characterPresses(witness_->waitFor([&](const std::vector<SeenEvent>& e) {
            return characterPresses(e).size() >= c.text.size();
        }));
        std::string typed;
        for (const auto& p : presses) {
            typed.push_back(static_cast<char>(p.keysym));
            // Each character must arrive with the modifiers it needs and no others: the H of Hello
            // with Shift alone, the e with none, even though Caps Lock is on or Control is held at
            // the time.
            EXPECT_EQ(p.state & (XLock | XControl | XShift),
                      std::isupper(static_cast<unsigned char>(typed.back())) ? XShift : 0u)
                << typed;
        }
        EXPECT_EQ(typed, c.text);
        // Afterwards the person's state has to be back: Lock (0x2) for Caps Lock, Control (0x4) or
        // Shift (0x1) for a key still held. Caps Lock is locked rather than held, hence its empty
        // downAfter.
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
        // A keycode is spare when its whole row is zero. A row with a keysym in a later column is
        // in use and stays as it is.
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
    // Calls the child directly, since run would insist on an ok answer.
    auto result = test_support::runChild(POKELET_PROGRAM,
                                         "{\"id\":1,\"op\":\"type\",\"text\":\"a\u00e9\u4e2dz\"}\n",
                                         {"DISPLAY=" + xvfb_->display()});
    // The keymap is put back before the answer is parsed: a parse error throws, and the full
    // keymap would then stay for later tests.
    xcb_change_keyboard_mapping(c->get(), count, mapping->minKeycode,
                                static_cast<std::uint8_t>(width), mapping->keysyms.data());
    c->sync();
    // The whole request is answered with one error, although its a and z do have keys.
    EXPECT_EQ(nlohmann::json::parse(result.out),
              (nlohmann::json{{"id", 1}, {"ok", false}, {"error", "event_create_failed"}}));
}

// A plain TEST, so it needs no X server. The click is refused with an error while the permissions
// query is still answered, with all three values false, and pokelet exits with 0 all the same.
TEST(PokeletWithoutDisplay, PostingIsRefusedForMissingPermission) {
    auto result = test_support::runChild(POKELET_PROGRAM,
                                         R"({"id":1,"op":"click","x":1,"y":2})"
                                         "\n"
                                         R"({"id":2,"op":"permissions"})"
                                         "\n",
                                         {"DISPLAY"});
    ASSERT_EQ(result.exitStatus, 0);
    auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        nlohmann::json::parse(lines[0]),
        (nlohmann::json{{"id", 1}, {"ok", false}, {"error", "permission_missing:accessibility"}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1])["data"],
              (nlohmann::json{
                  {"screenRecording", false}, {"postEvents", false}, {"accessibility", false}}));
}

}  // namespace
