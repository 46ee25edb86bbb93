// The pokelet program on a private Xvfb: request lines in, and what a real X
// client (xev) receives, plus the state the server is left in.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace {

using pokelet_test::ofTypes;
using pokelet_test::SeenEvent;
using pokelet_test::XevWitness;

constexpr unsigned XShift = 0x1, XMod4 = 0x40;
constexpr unsigned ModifierMasks = 0xff;
constexpr unsigned ButtonMasks = 0x1f00;

struct ServerState {
    unsigned pointerMask = 0;
    std::vector<xcb_keysym_t> keymap;
};

ServerState serverState(const std::string& display) {
    ServerState state;
    auto c = x11support::Connection::open(display.c_str());
    if (!c) {
        return state;
    }
    if (auto p = x11support::queryPointer(*c)) {
        state.pointerMask = p->mask;
    }
    if (auto mapping = x11support::readKeyboardMapping(*c)) {
        state.keymap = mapping->keysyms;
    }
    return state;
}

// Key presses other than those of modifier keys.
std::vector<SeenEvent> characterPresses(const std::vector<SeenEvent>& events) {
    std::vector<SeenEvent> out;
    for (const auto& e : ofTypes(events, {"KeyPress"})) {
        if ((e.keysym & 0xfff0) != 0xffe0) {
            out.push_back(e);
        }
    }
    return out;
}

class PokeletOnX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { xvfb_ = new test_support::Xvfb({1024, 768, false, {}}); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(xvfb_->running());
        witness_ = std::make_unique<XevWitness>(xvfb_->display(), "600x400+0+0");
        ASSERT_TRUE(witness_->waitUntilMapped());
    }

    // Runs pokelet over the lines (after a move into the witness's window,
    // which gives it the focus); every answer must be ok.
    void run(const std::vector<nlohmann::json>& requests) {
        std::string input = R"({"id":0,"op":"move","x":300,"y":200})"
                            "\n";
        for (const auto& r : requests) {
            input += r.dump() + "\n";
        }
        auto result = test_support::runChild(POKELET_PATH, input, {"DISPLAY=" + xvfb_->display()});
        ASSERT_EQ(result.exitStatus, 0);
        auto lines = test_support::lines(result.out);
        ASSERT_EQ(lines.size(), requests.size() + 1);
        for (const auto& line : lines) {
            EXPECT_EQ(nlohmann::json::parse(line)["ok"], true) << line;
        }
    }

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
        ASSERT_EQ(seen.size(), c.buttons.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            auto [type, button, x, y, state] = c.buttons[i];
            EXPECT_EQ(seen[i].type, type);
            EXPECT_EQ(seen[i].detail, button);
            EXPECT_EQ(seen[i].rootX, x);
            EXPECT_EQ(seen[i].rootY, y);
            EXPECT_EQ(seen[i].state & ModifierMasks, state);
        }
        EXPECT_EQ(serverState(xvfb_->display()).pointerMask, 0u);
    }
}

TEST_F(PokeletOnX11, DragMotionCarriesTheHeldButton) {
    run({{{"op", "drag"},
          {"path", {{{"x", 10}, {"y", 20}}, {{"x", 50}, {"y", 60}}, {{"x", 90}, {"y", 100}}}}}});
    auto seen = witness_->waitForCount({"ButtonRelease"}, 1);
    auto all = ofTypes(witness_->waitFor([](auto&) { return true; }),
                       {"ButtonPress", "MotionNotify", "ButtonRelease"});
    auto press = std::find_if(all.begin(), all.end(),
                              [](const SeenEvent& e) { return e.type == "ButtonPress"; });
    std::vector<std::string> types;
    for (auto it = press; it != all.end(); ++it) {
        types.push_back(it->type);
        if (it->type == "MotionNotify") {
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
        std::vector<std::pair<std::uint32_t, unsigned>> presses;  // keysym, modifier state
        unsigned modifiersAfter;
    };
    const Case cases[] = {
        {"cmd+c", {{{"op", "key"}, {"keys", {"cmd", "c"}}}}, {{0x63, XMod4}}, 0},
        {"shift and a letter, down and up",
         {{{"op", "key_down"}, {"code", "ShiftLeft"}, {"modifiers", 1}},
          {{"op", "key_down"}, {"code", "KeyQ"}, {"modifiers", 1}},
          {{"op", "key_up"}, {"code", "KeyQ"}, {"modifiers", 1}},
          {{"op", "key_up"}, {"code", "ShiftLeft"}, {"modifiers", 0}}},
         {{0x51, XShift}},
         0},
        {"a held modifier stays held between requests",
         {{{"op", "key_down"}, {"code", "ShiftLeft"}, {"modifiers", 1}}},
         {},
         XShift},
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
        auto state = serverState(xvfb_->display());
        EXPECT_EQ(state.pointerMask & ModifierMasks, c.modifiersAfter);
        EXPECT_EQ(state.pointerMask & ButtonMasks, 0u);
        run({{{"op", "release_all"}, {"codes", {"ShiftLeft"}}}});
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
        auto presses = characterPresses(witness_->waitFor([&](const std::vector<SeenEvent>& e) {
            return characterPresses(e).size() >= text.size();
        }));
        std::vector<std::uint32_t> keysyms;
        for (const auto& p : presses) {
            keysyms.push_back(p.keysym);
        }
        std::vector<std::uint32_t> expected;
        for (char32_t c : text) {
            expected.push_back(c < 0x80 ? c : 0x01000000 + c);
        }
        EXPECT_EQ(keysyms, expected);
        EXPECT_EQ(serverState(xvfb_->display()).keymap, before);
    }
}

TEST(PokeletWithoutDisplay, PostingIsRefusedForMissingPermission) {
    auto result = test_support::runChild(POKELET_PATH,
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
