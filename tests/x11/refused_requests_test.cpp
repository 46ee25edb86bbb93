// SPDX-License-Identifier: Apache-2.0
// Requests that pokelet refuses, before their first event or half-way
// through, on a private Xvfb: an application (xev) sees nothing that a
// refused request pressed or lifted, and the server holds afterwards what it
// held before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "tests/x11/server_state.h"
#include "x11/connection.h"
#include "x11/reply.h"

namespace {

using nlohmann::json;
using pokelet_test::keysAndButtons;
using pokelet_test::ofTypes;
using pokelet_test::SeenEvent;
using pokelet_test::serverState;
using pokelet_test::XevWitness;

constexpr unsigned kModifierAndButtonMasks = 0x1fff;
constexpr std::uint32_t kMarkerKeysym = 0x60;  // '`', typed after what is looked at

// A process id that names no process: a child that has ended and been reaped.
pid_t pidOfNoProcess() {
    pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

// Another client holds the keyboard, as a password prompt does.
class KeyboardGrab {
  public:
    explicit KeyboardGrab(const std::string& display)
        : connection_(::x11::Connection::open(display.c_str())) {
        ::x11::Reply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
            connection_->get(),
            xcb_grab_keyboard(connection_->get(), 0, connection_->root(), XCB_CURRENT_TIME,
                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr));
        grabbed_ = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    }
    ~KeyboardGrab() {
        xcb_ungrab_keyboard(connection_->get(), XCB_CURRENT_TIME);
        connection_->sync();
    }
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;
    bool grabbed() const { return grabbed_; }

  private:
    std::shared_ptr<::x11::Connection> connection_;
    bool grabbed_ = false;
};

class RefusedRequests : public pokelet_test::XevDesktopTest {
  protected:
    void SetUp() override {
        XevDesktopTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The pointer in the witness's window gives it the keyboard.
        answers({{{"op", "move"}, {"x", 300}, {"y", 200}}});
        witness_->waitForCount({"MotionNotify", "EnterNotify"}, 1);
    }

    std::vector<std::string> env() const { return {"DISPLAY=" + xvfb_->display()}; }

    // One pokelet over the requests; its answers.
    std::vector<json> answers(const std::vector<json>& requests) {
        std::string input;
        for (const auto& r : requests) {
            input += r.dump() + "\n";
        }
        auto result = test_support::runChild(POKELET_PROGRAM, input, env());
        EXPECT_EQ(result.exitStatus, 0);
        std::vector<json> out;
        for (const auto& line : test_support::lines(result.out)) {
            out.push_back(json::parse(line));
        }
        EXPECT_EQ(out.size(), requests.size());
        return out;
    }

    // The events the witness saw before the marker key that a later request
    // types, once it has seen the marker pressed and released.
    std::vector<SeenEvent> seenBeforeTheMarker() {
        auto seen = witness_->eventsBeforeKey(kMarkerKeysym, std::chrono::seconds(30));
        EXPECT_TRUE(seen.has_value()) << "the marker never arrived";
        return seen.value_or(std::vector<SeenEvent>{});
    }

    static json typeTheMarker() { return {{"op", "type"}, {"text", "`"}}; }
};

// Refused before the first event: the guards, the mask, the distances. What
// pokelet held before stays as it was; nothing else is pressed, lifted or
// moved.
TEST_F(RefusedRequests, ARefusedRequestPressesAndLiftsNothing) {
    struct Case {
        const char* name;
        bool keyboardGrabbed;  // by another client, while the request runs
        std::vector<json> before;
        json refused;
        std::string error;
        std::vector<std::string> seen;  // keys and buttons, including those of `before`
    };
    json remote{{"remote", true}, {"ownerPid", witness_->pid()}};
    auto remoteRequest = [&](json request) {
        request.update(remote);
        return request;
    };
    const json controlDown{{"op", "key_down"}, {"code", "ControlLeft"}, {"modifiers", 2}};
    const json shiftDown{{"op", "key_down"}, {"code", "ShiftLeft"}, {"modifiers", 1}};
    const json badScroll = remoteRequest(
        {{"op", "scroll"}, {"x", 50}, {"y", 60}, {"dy", "far"}, {"dx", 0}, {"modifiers", 1}});
    const json path{{{"x", 40}, {"y", 50}}, {{"x", 200}, {"y", 150}}, {{"x", 250}, {"y", 160}}};
    const Case cases[] = {
        {"a remote scroll with shift and a bad distance",
         false,
         {},
         badScroll,
         "invalid_number",
         {}},
        {"the same while control is held",
         false,
         {controlDown},
         badScroll,
         "invalid_number",
         {"+ffe3", "-ffe3"}},
        {"a remote mouse_down with a mask out of range while shift is held",
         false,
         {shiftDown},
         remoteRequest({{"op", "mouse_down"}, {"modifiers", 16}}),
         "invalid_modifiers",
         {"+ffe1", "-ffe1"}},
        {"a remote scroll for an owner that is gone",
         false,
         {},
         {{"op", "scroll"},
          {"x", 50},
          {"y", 60},
          {"dy", 10},
          {"dx", 0},
          {"modifiers", 9},
          {"remote", true},
          {"ownerPid", pidOfNoProcess()}},
         "input_guard_unavailable",
         {}},
        {"a remote click with shift while another client has the keyboard",
         true,
         {},
         remoteRequest({{"op", "click"}, {"x", 70}, {"y", 80}, {"modifiers", {"shift"}}}),
         "secure_input",
         {}},
        {"a remote drag while another client has the keyboard",
         true,
         {},
         remoteRequest({{"op", "drag"}, {"path", path}}),
         "secure_input",
         {}},
        {"a remote type while another client has the keyboard",
         true,
         {},
         remoteRequest({{"op", "type"}, {"text", "Hello \u00e9\u4e2d"}}),
         "secure_input",
         {}},
    };
    const auto before = serverState(xvfb_->display());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        witness_->clear();
        std::vector<json> requests = c.before;
        requests.push_back(c.refused);
        requests.push_back({{"op", "release_all"}});
        std::vector<json> got;
        {
            std::unique_ptr<KeyboardGrab> grab;
            if (c.keyboardGrabbed) {
                grab = std::make_unique<KeyboardGrab>(xvfb_->display());
                ASSERT_TRUE(grab->grabbed());
            }
            got = answers(requests);
            EXPECT_EQ(serverState(xvfb_->display()), before);
        }
        ASSERT_EQ(got.size(), requests.size());
        EXPECT_EQ(got[c.before.size()], (json{{"ok", false}, {"error", c.error}, {"id", nullptr}}));
        answers({typeTheMarker()});
        EXPECT_EQ(keysAndButtons(seenBeforeTheMarker()), c.seen);
    }
}

// A remote "type" whose owner goes away while the text is typed stops at a
// chunk boundary: the characters before it arrive, and neither the keys nor
// the modifiers nor the keymap stay as the text had them. The person's Shift,
// lifted for the text, is down again.
TEST_F(RefusedRequests, ATypeRefusedHalfWayLeavesTheServerAsItWas) {
    constexpr int kShiftL = 50;
    constexpr unsigned kShiftMask = 0x1;
    std::u32string text;
    while (text.size() < 3000) {
        text += U"Hello World \u00e9t\u00e9 \u4e2d\u6587 ";
    }
    std::string utf8;
    for (char32_t c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xc0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            utf8 += static_cast<char>(0xe0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    const auto keymapBefore = serverState(xvfb_->display()).keymap;
    ASSERT_EQ(std::system(("DISPLAY=" + xvfb_->display() + " xdotool keydown Shift_L").c_str()), 0);

    const json typeForTheOwner{
        {"id", 1}, {"op", "type"}, {"text", utf8}, {"remote", true}, {"ownerPid", 0}};
    // The owner goes as soon as the witness shows the text under way. On a
    // loaded machine the witness may show its first character only after
    // the whole text was typed: such a run refuses nothing, and the next
    // one tries again.
    bool refused = false;
    for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
        SCOPED_TRACE(attempt);
        auto owner = std::make_unique<XevWitness>(xvfb_->display(), "40x40+700+500");
        ASSERT_TRUE(owner->waitUntilMapped());
        witness_->clear();
        test_support::PipedChild pokelet(POKELET_PROGRAM, {}, env());
        json request = typeForTheOwner;
        request["ownerPid"] = owner->pid();
        pokelet.write(request.dump() + "\n");
        witness_->waitFor(
            [](const std::vector<SeenEvent>& e) {
                auto presses = ofTypes(e, {"KeyPress"});
                return std::any_of(presses.begin(), presses.end(), [](const SeenEvent& p) {
                    return (p.keysym & 0xfff0) != 0xffe0;  // a character, no modifier key
                });
            },
            std::chrono::seconds(60));
        owner.reset();
        auto answer = pokelet.readLines(1, std::chrono::seconds(60));
        ASSERT_FALSE(answer.empty());
        refused = json::parse(answer)["ok"] == false;
        pokelet.write(typeTheMarker().dump() + "\n");
        ASSERT_FALSE(pokelet.readLines(1, std::chrono::seconds(30)).empty());
        auto seen = seenBeforeTheMarker();
        if (!refused) {
            continue;
        }
        EXPECT_EQ(json::parse(answer),
                  (json{{"id", 1}, {"ok", false}, {"error", "input_guard_unavailable"}}));
        std::u32string received;
        for (const auto& e : ofTypes(seen, {"KeyPress"})) {
            if ((e.keysym & 0xfff0) != 0xffe0) {
                received.push_back(e.keysym >= 0x01000000
                                       ? static_cast<char32_t>(e.keysym - 0x01000000)
                                       : static_cast<char32_t>(e.keysym));
            }
        }
        EXPECT_GT(received.size(), 0u);
        EXPECT_LT(received.size(), text.size());
        EXPECT_EQ(received.size() % 16, 0u) << "whole chunks";
        EXPECT_TRUE(received == text.substr(0, received.size()));

        // The borrowed keycodes go back while pokelet waits for its next line.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (serverState(xvfb_->display()).keymap != keymapBefore &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto after = serverState(xvfb_->display());
        EXPECT_EQ(after.keymap, keymapBefore);
        EXPECT_EQ(after.keysDown, std::set<int>{kShiftL});
        EXPECT_EQ(after.modifierAndButtonMask & kModifierAndButtonMasks, kShiftMask);
        pokelet.closeInput();
        EXPECT_EQ(pokelet.finish(std::chrono::seconds(30)).exitStatus, 0);
    }
    EXPECT_TRUE(refused);
    ASSERT_EQ(std::system(("DISPLAY=" + xvfb_->display() + " xdotool keyup Shift_L").c_str()), 0);
}

}  // namespace
