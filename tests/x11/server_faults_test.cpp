// SPDX-License-Identifier: Apache-2.0
// Both helpers on an X server that misbehaves while they run: one that stops
// answering, dies with a request in flight, or restarts; and pokelet's input
// ending in the middle of a long text. Each case is a script of requests and
// faults. Every line still gets one answer with one of the documented
// outcomes, the helper ends with status 0 at the end of its input and writes
// nothing on standard error, and the server is left as a user expects (no
// key or button down, the keymap as it was).
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace {

using nlohmann::json;
using std::chrono::seconds;

// Far longer than the helpers' own bound on a silent server (5 s) plus the
// time a loaded machine adds; a helper that hangs fails here.
constexpr seconds kAnswerDeadline{60};

enum class Helper { Peerlet, Pokelet };

enum class Do {
    Send,            // write `line` to the helper
    Expect,          // read one answer: "ok", or its error code, is one of `outcomes`
    PauseServer,     // the server stops answering (SIGSTOP)
    ResumeServer,    // and answers again
    KillServer,      // the server dies
    RestartServer,   // a new server on the same display number
    AwaitInput,      // the witness window has received a key or button press
    CloseInput,      // the host closes the helper's standard input
    ExpectReleased,  // the server has no key and no button down
    ExpectHeld,      // the server has exactly Shift (left) and button 1 down
    ExpectKeymap,    // the server's keymap is the one it had at the start
};

struct Step {
    Do what;
    std::string line = {};
    std::set<std::string> outcomes = {};
};

struct FaultCase {
    const char* name;
    Helper helper;
    std::vector<Step> steps;
};

Step send(const std::string& line) {
    return {Do::Send, line};
}
Step expect(std::set<std::string> outcomes) {
    return {Do::Expect, "", std::move(outcomes)};
}
Step act(Do what) {
    return {what};
}

const std::string kCapture =
    R"({"id":1,"op":"capture","displayId":"1438993425","maxWidth":640,"maxHeight":480,"quality":50})";
const std::string kPlan = R"({"id":2,"op":"plan_records","ownerPID":500,"records":[]})";
const std::string kKeyPlan = R"({"id":3,"op":"key_plan","keys":["cmd","c"]})";
const std::string kMove = R"({"id":4,"op":"move","x":300,"y":200})";
const std::string kPermissions = R"({"id":5,"op":"permissions"})";
const std::string kVersion = R"({"id":6,"op":"version"})";
const std::string kShiftDown = R"({"id":9,"op":"key_down","code":"ShiftLeft","modifiers":1})";
const std::string kButtonDown = R"({"id":10,"op":"mouse_down","x":300,"y":200})";
// What those two leave down: Shift_L's keycode in the server's (evdev)
// keymap, and button 1's state bit.
constexpr int kShiftLeftKeycode = 50;
constexpr unsigned kButton1Mask = 0x100;
// Posting requests that press and release within themselves.
const std::string kKeyQ = R"({"id":12,"op":"key","keys":["shift","q"]})";
const std::string kClick = R"({"id":13,"op":"click","x":320,"y":210})";
const std::string kScroll = R"({"id":14,"op":"scroll","x":320,"y":210,"dx":0,"dy":120})";

// The longest drag there is: 64 points, 25 ms or more apart.
std::string longDrag() {
    json path = json::array();
    for (int i = 0; i < 64; ++i) {
        path.push_back({{"x", 100 + 4 * i}, {"y", 100 + 2 * i}});
    }
    return json{{"id", 7}, {"op", "drag"}, {"path", path}}.dump();
}

// Text of a few seconds, with characters the keymap lacks (typed through
// keycodes borrowed for the while).
std::string longType() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "ab\u00e9\u4e2d ";
    }
    return json{{"id", 8}, {"op", "type"}, {"text", text}}.dump();
}

// Outcomes a request may have when the display goes away under it.
const std::set<std::string> kCaptureLost = {"ok", "capture_failed",
                                            "permission_missing:screenRecording"};
const std::set<std::string> kInputLost = {"ok", "event_create_failed",
                                          "permission_missing:accessibility"};

std::vector<FaultCase> faultCases() {
    return {
        {"a silent server, before pokelet ever connected: what needs no display is answered, "
         "the rest fails within the bound and works again once the server answers",
         Helper::Pokelet,
         {act(Do::PauseServer), send(kKeyPlan), expect({"ok"}), send(kVersion), expect({"ok"}),
          send(kMove), expect({"permission_missing:accessibility"}), send(kMove),
          expect({"permission_missing:accessibility"}), send(kPermissions), expect({"ok"}),
          act(Do::ResumeServer), send(kMove), expect({"ok"}), act(Do::ExpectReleased)}},
        {"a silent server, before peerlet ever connected",
         Helper::Peerlet,
         {act(Do::PauseServer), send(kPlan), expect({"ok"}), send(kVersion), expect({"ok"}),
          send(kCapture), expect({"permission_missing:screenRecording"}), send(kCapture),
          expect({"permission_missing:screenRecording"}), act(Do::ResumeServer), send(kCapture),
          expect({"ok"})}},
        {"a server that stops answering between captures",
         Helper::Peerlet,
         {send(kCapture), expect({"ok"}), act(Do::PauseServer), send(kCapture),
          expect({"capture_failed", "permission_missing:screenRecording"}), send(kPlan),
          expect({"ok"}), act(Do::ResumeServer), send(kCapture), expect({"ok"})}},
        {"a server that stops answering during a long text",
         Helper::Pokelet,
         {send(kMove), expect({"ok"}), send(longType()), act(Do::AwaitInput), act(Do::PauseServer),
          expect(kInputLost), send(kKeyPlan), expect({"ok"}), act(Do::ResumeServer), send(kMove),
          expect({"ok"}), act(Do::ExpectReleased), act(Do::ExpectKeymap)}},
        {"a server that stops answering while Shift and a button are held: a key fails within "
         "the bound, and once the server answers again nothing pokelet pressed stays down",
         Helper::Pokelet,
         {send(kMove), expect({"ok"}), send(kShiftDown), expect({"ok"}), send(kButtonDown),
          expect({"ok"}), act(Do::ExpectHeld), act(Do::PauseServer), send(kKeyQ),
          expect({"event_create_failed"}), act(Do::ResumeServer), send(kMove), expect({"ok"}),
          act(Do::ExpectReleased)}},
        {"a click on a server that stops answering fails within the bound",
         Helper::Pokelet,
         {send(kMove), expect({"ok"}), act(Do::PauseServer), send(kClick),
          expect({"event_create_failed"}), act(Do::ResumeServer), send(kMove), expect({"ok"}),
          act(Do::ExpectReleased)}},
        {"a scroll on a server that stops answering fails within the bound",
         Helper::Pokelet,
         {send(kMove), expect({"ok"}), act(Do::PauseServer), send(kScroll),
          expect({"event_create_failed"}), act(Do::ResumeServer), send(kMove), expect({"ok"}),
          act(Do::ExpectReleased)}},
        {"the server dies during captures",
         Helper::Peerlet,
         {send(kCapture), send(kCapture), send(kCapture), expect({"ok"}), act(Do::KillServer),
          expect(kCaptureLost), expect(kCaptureLost), send(kCapture),
          expect({"permission_missing:screenRecording"}), send(kPlan), expect({"ok"})}},
        {"the server dies during a drag",
         Helper::Pokelet,
         {send(kMove), expect({"ok"}), send(longDrag()), act(Do::AwaitInput), act(Do::KillServer),
          expect(kInputLost), send(kMove), expect({"permission_missing:accessibility"}),
          send(kKeyPlan), expect({"ok"})}},
        {"the server dies during a long text",
         Helper::Pokelet,
         {send(kMove), expect({"ok"}), send(longType()), act(Do::AwaitInput), act(Do::KillServer),
          expect(kInputLost), send(kPermissions), expect({"ok"})}},
        {"a restarted server holds nothing, and neither does pokelet: what the host presses "
         "again is pressed on the new server",
         Helper::Pokelet,
         {send(kMove), expect({"ok"}), send(kShiftDown), expect({"ok"}), send(kButtonDown),
          expect({"ok"}), act(Do::ExpectHeld), act(Do::KillServer), act(Do::RestartServer),
          send(kShiftDown), expect({"ok"}), send(kButtonDown), expect({"ok"}), act(Do::ExpectHeld),
          send(R"({"id":11,"op":"release_all"})"), expect({"ok"}), act(Do::ExpectReleased)}},
        {"input ends in the middle of a long text: the text is finished, the borrowed keycodes "
         "go back",
         Helper::Pokelet,
         {send(kMove), expect({"ok"}), send(longType()), act(Do::CloseInput), act(Do::AwaitInput),
          expect({"ok"}), act(Do::ExpectReleased), act(Do::ExpectKeymap)}},
    };
}

std::string outcomeOf(const std::string& line) {
    json answer = json::parse(line, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("ok")) {
        return "malformed answer: " + line;
    }
    if (answer["ok"] == true) {
        return "ok";
    }
    return answer.value("error", "no error member: " + line);
}

struct ServerKeys {
    std::set<int> keysDown;
    unsigned buttonMask = 0;
};

std::optional<ServerKeys> serverKeys(const std::string& display) {
    auto c = ::x11::Connection::open(display.c_str());
    if (!c) {
        return std::nullopt;
    }
    ServerKeys state;
    ::x11::Reply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(c->get(), xcb_query_keymap(c->get()), nullptr));
    auto pointer = ::x11::queryPointer(*c);
    if (!keymap || !pointer) {
        return std::nullopt;
    }
    for (int k = 0; k < 256; ++k) {
        if ((keymap->keys[k / 8] >> (k % 8)) & 1) {
            state.keysDown.insert(k);
        }
    }
    state.buttonMask = pointer->mask & 0x1f00;
    return state;
}

std::vector<xcb_keysym_t> keymapOf(const std::string& display) {
    auto c = ::x11::Connection::open(display.c_str());
    if (!c) {
        return {};
    }
    auto mapping = ::x11::readKeyboardMapping(*c);
    return mapping ? mapping->keysyms : std::vector<xcb_keysym_t>{};
}

bool sawPress(const std::vector<pokelet_test::SeenEvent>& events) {
    return !pokelet_test::ofTypes(events, {"KeyPress", "ButtonPress"}).empty();
}

test_support::XvfbOptions smallScreen(std::vector<std::string> extra = {}) {
    return {640, 480, false, std::move(extra)};
}

void runCase(const FaultCase& c) {
    // A display number of the case's own, far above those -displayfd hands
    // out, so that no other test's server takes it while the case kills and
    // restarts its server there.
    const std::string number = ":" + std::to_string(600 + getpid() % 300);
    auto server = std::make_unique<test_support::Xvfb>(smallScreen({number}));
    ASSERT_TRUE(server->running());
    const std::string display = server->display();
    // A window of another process: something to capture, and the witness
    // that input is under way.
    auto witness = std::make_unique<pokelet_test::XevWitness>(display, "600x400+0+0");
    ASSERT_TRUE(witness->waitUntilMapped());
    const std::vector<xcb_keysym_t> keymapAtStart = keymapOf(display);
    ASSERT_FALSE(keymapAtStart.empty());

    test_support::PipedChild child(c.helper == Helper::Peerlet ? PEERLET_PROGRAM : POKELET_PROGRAM,
                                   {}, {"DISPLAY=" + display});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        switch (step.what) {
            case Do::Send:
                child.write(step.line + "\n");
                break;
            case Do::Expect: {
                std::string line = child.readLines(1, kAnswerDeadline);
                ASSERT_FALSE(line.empty()) << "no answer within the deadline";
                std::string outcome = outcomeOf(line.substr(0, line.size() - 1));
                EXPECT_TRUE(step.outcomes.contains(outcome)) << "answer: " << line;
                break;
            }
            case Do::PauseServer:
                server->pause();
                break;
            case Do::ResumeServer:
                server->resume();
                break;
            case Do::KillServer:
                server->kill();
                witness.reset();
                break;
            case Do::RestartServer:
                server->releaseNumber();
                server = std::make_unique<test_support::Xvfb>(smallScreen({display}));
                ASSERT_TRUE(server->running()) << "another server took " << display;
                ASSERT_EQ(server->display(), display);
                break;
            case Do::AwaitInput:
                ASSERT_TRUE(sawPress(witness->waitFor(sawPress, kAnswerDeadline)));
                break;
            case Do::CloseInput:
                child.closeInput();
                break;
            case Do::ExpectReleased:
            case Do::ExpectHeld: {
                const bool held = step.what == Do::ExpectHeld;
                auto keys = serverKeys(display);
                ASSERT_TRUE(keys);
                EXPECT_EQ(keys->keysDown,
                          held ? std::set<int>{kShiftLeftKeycode} : std::set<int>{});
                EXPECT_EQ(keys->buttonMask, held ? kButton1Mask : 0u);
                break;
            }
            case Do::ExpectKeymap: {
                // Borrowed keycodes go back once the helper is idle or
                // ending, a little after its last answer.
                const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
                while (keymapOf(display) != keymapAtStart &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                EXPECT_EQ(keymapOf(display), keymapAtStart);
                break;
            }
        }
    }
    test_support::Ending ending = child.finish(kAnswerDeadline);
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_EQ(ending.err, "");
}

TEST(ServerFaults, EveryLineIsAnsweredAndTheHelperEndsCleanly) {
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.name);
        runCase(c);
    }
}

}  // namespace
