// SPDX-License-Identifier: Apache-2.0
// The X11 input backend against a private Xvfb, with xev as the witness of
// what a client receives. Events are made and posted through the port, the
// way the request logic does it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "pokelet/x11/key_repeat.h"
#include "pokelet/x11/x11_input_platform.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "tests/x11/test_windows.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace {

using pokelet::Event;
using pokelet::InputPlatform;
using pokelet::Point;
namespace EventType = pokelet::EventType;
using pokelet_test::ofTypes;
using pokelet_test::SeenEvent;
using pokelet_test::XevWitness;

// Modifier and button bits as X reports them in an event's state: 0x40 is Mod4, where Super sits
// here, and button bits begin at 0x100 with button 1.
constexpr unsigned XShift = 0x1, XControl = 0x4, XMod4 = 0x40, XButton1 = 0x100;
// Keeps the low eight bits (Shift, Lock, Control, Mod1 to Mod5). Button bits lie above them, so a
// click's own held button doesn't disturb a comparison of modifiers.
constexpr unsigned ModifierMasks = 0xff;

// The test's own connection, for looking at the server's state.
struct Observer {
    explicit Observer(const std::string& display)
        : connection(::x11::Connection::open(display.c_str())),
          conn(connection->get()),
          root(connection->root()) {}
    unsigned modifierState() {
        auto r = ::x11::queryPointer(*connection);
        // Without a reply the result is 0xffff. No masked state can exceed 0xff, so a failed query
        // can't equal an expected modifier state.
        return r ? r->mask & ModifierMasks : 0xffff;
    }
    bool keyDown(int keycode) {
        ::x11::Reply<xcb_query_keymap_reply_t> r(
            xcb_query_keymap_reply(conn, xcb_query_keymap(conn), nullptr));
        // The reply holds one bit per keycode, eight to a byte: keycode 38 is bit 6 of byte 4.
        return r && (r->keys[keycode / 8] & (1u << (keycode % 8))) != 0;
    }
    std::vector<xcb_keysym_t> keymap() {
        auto mapping = ::x11::readKeyboardMapping(*connection);
        return mapping ? mapping->keysyms : std::vector<xcb_keysym_t>{};
    }
    // xcb buffers requests, and the platform talks to the server over a connection of its own.
    // Tests call this after changing server state, so that the change is in place before the
    // platform asks about it.
    void sync() { connection->sync(); }
    // Declared before conn and root because members are initialised in declaration order, and both
    // of those are read from it. It also keeps the raw conn pointer valid.
    std::shared_ptr<::x11::Connection> connection;
    xcb_connection_t* conn;
    xcb_window_t root;
};

// One Xvfb serves the whole suite, while each test gets its own observer, witness and platform. A
// test builds events with mouse(), key() or flagsChanged(), hands them to post(), ends the
// request, then compares what the witness saw with what the observer reads from the server. Keys,
// buttons or grabs left held would stay on the shared server and reach the next test.
class X11Backend : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // pokelet's main ignores SIGPIPE; so does this process, which talks
        // to the display through the backend too.
        std::signal(SIGPIPE, SIG_IGN);
        xvfb_ = new test_support::Xvfb({1024, 768, false, {}});
        // makeInputPlatform() takes no arguments and finds its server through DISPLAY, so this has
        // to be set before the first SetUp.
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(xvfb_->running());
        observer_ = std::make_unique<Observer>(xvfb_->display());
        witness_ = std::make_unique<XevWitness>(xvfb_->display(), "600x400+0+0");
        // Events posted before the window is mapped would not reach it, so nothing is posted until
        // this holds.
        ASSERT_TRUE(witness_->waitUntilMapped());
        platform_ = pokelet::x11::makeInputPlatform();
        ASSERT_TRUE(platform_->preflightPostEventAccess());
        source_ = *platform_->createEventSource();
        // The pointer inside the witness's window: it then has the focus.
        post(mouse(EventType::MouseMoved, {300, 200}));
        endRequest();
        // Either event shows that the pointer has arrived. Waiting before clear() keeps this first
        // move out of the record a test looks at.
        witness_->waitForCount({"MotionNotify", "EnterNotify"}, 1);
        witness_->clear();
    }

    void TearDown() override {
        platform_.reset();
        witness_.reset();
    }

    // The flags passed in replace those the platform put on the new event, so a plain mouse() call
    // carries no modifiers even if some are held.
    Event mouse(std::uint32_t type, Point at, std::int32_t button = 0, std::uint64_t flags = 0) {
        auto e = platform_->createMouseEvent(source_, type, at, button);
        EXPECT_TRUE(e);
        e->flags = flags;
        return *e;
    }
    // Codes are those of the port, not X keycodes: code 0 is KeyA, which the server knows as
    // keycode 38. As in mouse(), flags overwrite the event's own.
    Event key(std::uint16_t code, bool down, std::uint64_t flags = 0, std::u16string text = {}) {
        auto e = platform_->createKeyboardEvent(source_, code, down);
        EXPECT_TRUE(e);
        e->flags = flags;
        e->unicodeText = std::move(text);
        return *e;
    }
    // Built as a key event and then retyped. flagsAfter is the modifier state once the change has
    // happened: pressing left shift (56) passes Shift, releasing it passes 0.
    Event flagsChanged(std::uint16_t code, bool down, std::uint64_t flagsAfter) {
        Event e = key(code, down, flagsAfter);
        e.type = EventType::FlagsChanged;
        return e;
    }
    void post(const Event& e) { platform_->post(e); }
    // Marks the end of a request for the platform. source_ keeps its value, and tests go on making
    // events from it in their next request.
    void endRequest() { platform_->releaseEventSource(source_); }

    // As "type" posts text: chunks of 16 UTF-16 units on key code 0, a pause
    // after each.
    void typeText(const std::u16string& text) {
        // The platform is told the whole text before the first chunk is posted.
        platform_->willType(text);
        for (std::size_t at = 0; at < text.size(); at += 16) {
            auto chunk = text.substr(at, 16);
            // key() overwrites the flags, so a throwaway event is made first just to read the
            // flags the platform would give it. Typing thus carries the platform's current flags
            // instead of a forced 0.
            post(key(0, true, platform_->createKeyboardEvent(source_, 0, true)->flags, chunk));
            post(key(0, false, platform_->createKeyboardEvent(source_, 0, false)->flags, chunk));
            platform_->sleep(8);
        }
        endRequest();
    }

    // The loop's idle calls between requests, until nothing is left to do.
    void idleUntilDone() {
        // idle() returns the time at which it wants to be called again, or nothing once no work is
        // left. Sleeping until that time avoids a busy loop.
        while (auto due = platform_->idle()) {
            std::this_thread::sleep_until(*due);
        }
    }

    // Waits until count non-modifier presses have been seen, then returns the keysyms of all such
    // presses in order. The result is longer than count if surplus presses have arrived and
    // shorter if the wait ran out, so comparing it with the expected list catches both.
    std::vector<std::uint32_t> typedKeysyms(std::size_t count) {
        std::vector<std::uint32_t> out;
        auto presses = witness_->waitFor([&](const std::vector<SeenEvent>& seen) {
            std::size_t n = 0;
            for (const auto& e : ofTypes(seen, {"KeyPress"})) {
                // Keysyms 0xffe0 to 0xffef are the modifier keys, such as Shift_L (0xffe1) and
                // Super_L (0xffeb). The backend may press these to produce a character, and they
                // are no part of the text.
                n += (e.keysym & 0xfff0) != 0xffe0;  // modifier keys aside
            }
            return n >= count;
        });
        for (const auto& e : ofTypes(presses, {"KeyPress"})) {
            if ((e.keysym & 0xfff0) != 0xffe0) {
                out.push_back(e.keysym);
            }
        }
        return out;
    }

    static test_support::Xvfb* xvfb_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<XevWitness> witness_;
    std::unique_ptr<InputPlatform> platform_;
    pokelet::EventSource source_;
};

test_support::Xvfb* X11Backend::xvfb_ = nullptr;

TEST_F(X11Backend, ClickLandsAtThePointWithItsButtonAndModifiers) {
    struct Case {
        std::uint32_t down, up;
        std::int32_t button;
        std::uint64_t flags;
        int xButton;
        unsigned xState;
    };
    // Port buttons count left, right, other as 0, 1, 2, whereas X numbers them 1, 3, 2, its button
    // 2 being the middle one.
    const Case cases[] = {
        {EventType::LeftMouseDown, EventType::LeftMouseUp, 0, 0, 1, 0},
        {EventType::RightMouseDown, EventType::RightMouseUp, 1, pokelet::EventFlag::Command, 3,
         XMod4},
        {EventType::OtherMouseDown, EventType::OtherMouseUp, 2,
         pokelet::EventFlag::Shift | pokelet::EventFlag::Control, 2, XShift | XControl},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i);
        // A fresh point for each case, so a leftover position can't pass. The fraction checks the
        // conversion to whole pixels: for i = 2 the point is (175, 97.4) and must arrive as (175,
        // 97).
        Point at{101.0 + 37 * i, 57.4 + 20 * i};
        witness_->clear();
        post(mouse(EventType::MouseMoved, at));
        post(mouse(c.down, at, c.button, c.flags));
        post(mouse(c.up, at, c.button, c.flags));
        endRequest();
        auto buttons = witness_->waitForCount({"ButtonPress", "ButtonRelease"}, 2);
        ASSERT_EQ(buttons.size(), 2u);
        for (const auto& b : buttons) {
            EXPECT_EQ(b.detail, c.xButton);
            EXPECT_EQ(b.rootX, 101 + 37 * i);
            EXPECT_EQ(b.rootY, 57 + 20 * i);
            // The release reports its own button as still held, since X gives the state just
            // before the event; the mask drops that bit.
            EXPECT_EQ(b.state & ModifierMasks, c.xState);
        }
        EXPECT_EQ(buttons[0].type, "ButtonPress");
        // Modifiers asked for by an event's flags must be let go again after the click.
        EXPECT_EQ(observer_->modifierState(), 0u);
        ++i;
    }
}

// X has no double-click event. clickState 1 and 2 must therefore add nothing and drop nothing: the
// client sees two ordinary pairs and judges the timing itself.
TEST_F(X11Backend, DoubleClickArrivesAsTwoPressReleasePairs) {
    Point at{200, 150};
    post(mouse(EventType::MouseMoved, at));
    for (int n = 1; n <= 2; ++n) {
        Event down = mouse(EventType::LeftMouseDown, at);
        down.clickState = n;
        post(down);
        Event up = mouse(EventType::LeftMouseUp, at);
        up.clickState = n;
        post(up);
    }
    endRequest();
    auto buttons = witness_->waitForCount({"ButtonPress", "ButtonRelease"}, 4);
    ASSERT_EQ(buttons.size(), 4u);
    std::vector<std::string> types;
    for (const auto& b : buttons) {
        types.push_back(b.type);
        EXPECT_EQ(b.detail, 1);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"ButtonPress", "ButtonRelease", "ButtonPress",
                                               "ButtonRelease"}));
}

TEST_F(X11Backend, DragIsPressMotionWithTheButtonHeldAndRelease) {
    post(mouse(EventType::MouseMoved, {50, 60}));
    post(mouse(EventType::LeftMouseDown, {50, 60}));
    post(mouse(EventType::LeftMouseDragged, {150, 120}));
    post(mouse(EventType::LeftMouseDragged, {250, 200}));
    post(mouse(EventType::LeftMouseUp, {250, 200}));
    endRequest();
    auto seen = witness_->waitForCount({"ButtonRelease"}, 1);
    // The release is the last event posted, so once it has been seen the rest is there too. An
    // always-true predicate returns the full record at once.
    auto events = ofTypes(witness_->waitFor([](auto&) { return true; }),
                          {"ButtonPress", "MotionNotify", "ButtonRelease"});
    // From the press on: press, two motions with button 1 held, release.
    auto press = std::find_if(events.begin(), events.end(),
                              [](const SeenEvent& e) { return e.type == "ButtonPress"; });
    ASSERT_NE(press, events.end());
    std::vector<SeenEvent> tail(press, events.end());
    ASSERT_EQ(tail.size(), 4u);
    EXPECT_EQ(tail[0].rootX, 50);
    EXPECT_EQ(tail[1].type, "MotionNotify");
    EXPECT_EQ(tail[1].rootX, 150);
    EXPECT_EQ(tail[1].state & XButton1, XButton1);
    EXPECT_EQ(tail[2].type, "MotionNotify");
    EXPECT_EQ(tail[2].rootY, 200);
    EXPECT_EQ(tail[2].state & XButton1, XButton1);
    EXPECT_EQ(tail[3].type, "ButtonRelease");
    EXPECT_EQ(tail[3].rootX, 250);
}

TEST_F(X11Backend, ScrollArrivesAsWheelButtons) {
    struct Case {
        std::int32_t wheel1, wheel2;
        int button;
        std::size_t clicks;
    };
    // The expected counts follow from 50 units to a click: 120 / 50 = 2.4 gives 2, 75 / 50 = 1.5
    // gives 2, and 30 or 10 gives the minimum of 1. The sign picks the direction: buttons 4 and 5
    // are vertical, 6 and 7 horizontal.
    const Case cases[] = {
        {-120, 0, 5, 2},  // content up: scrolling down, 2.4 clicks
        {30, 0, 4, 1},    // less than a click still scrolls
        {0, -75, 7, 2},   // 1.5 clicks round up
        {0, 10, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        witness_->clear();
        auto e = platform_->createScrollWheelEvent(source_, c.wheel1, c.wheel2, 0);
        ASSERT_TRUE(e);
        post(*e);
        endRequest();
        auto presses = witness_->waitForCount({"ButtonPress"}, c.clicks);
        // Give any surplus click the time to arrive too.
        auto all =
            ofTypes(witness_->waitFor([](auto&) { return false; }, std::chrono::milliseconds(100)),
                    {"ButtonPress"});
        ASSERT_EQ(all.size(), c.clicks);
        for (const auto& p : all) {
            EXPECT_EQ(p.detail, c.button);
        }
    }
}

TEST_F(X11Backend, CommandCArrivesAsCWithSuperAndLeavesNoModifierHeld) {
    post(key(8, true, pokelet::EventFlag::Command));
    platform_->sleep(20);
    post(key(8, false, pokelet::EventFlag::Command));
    platform_->sleep(20);
    endRequest();
    // Two releases are expected, one for C and one for the Super key that the backend presses for
    // the Command flag. Waiting for both ensures the modifier check below doesn't run too early.
    auto keys = witness_->waitForCount({"KeyRelease"}, 2);
    auto presses = ofTypes(witness_->waitFor([](auto&) { return true; }), {"KeyPress"});
    auto c = std::find_if(presses.begin(), presses.end(),
                          [](const SeenEvent& e) { return e.keysym == 0x63; });
    ASSERT_NE(c, presses.end());
    // The keysym stays a lower-case c (0x63), and Super is the sole modifier on it.
    EXPECT_EQ(c->state & ModifierMasks, XMod4);
    EXPECT_EQ(observer_->modifierState(), 0u);
}

TEST_F(X11Backend, HeldShiftAndALetterArriveAsTheShiftedKeysym) {
    post(flagsChanged(56, true, pokelet::EventFlag::Shift));  // left shift down
    endRequest();
    // Shift was pressed by an event of its own, not merely named in a key's flags, so it has to
    // outlive the end of the request.
    EXPECT_EQ(observer_->modifierState(), XShift);
    post(key(0, true, pokelet::EventFlag::Shift));  // KeyA
    endRequest();
    post(key(0, false, pokelet::EventFlag::Shift));
    endRequest();
    post(flagsChanged(56, false, 0));
    endRequest();
    auto keysyms = typedKeysyms(1);
    ASSERT_EQ(keysyms.size(), 1u);
    EXPECT_EQ(keysyms[0], 0x41u);  // A
    EXPECT_EQ(observer_->modifierState(), 0u);
}

TEST_F(X11Backend, AKeyHeldBetweenRequestsDoesNotAutorepeat) {
    auto repeats = [&](std::uint8_t keycode) {
        return pokelet::x11::keyRepeats(observer_->conn, keycode).value_or(false);
    };
    // XKB has to be set up on the observer's own connection before keyRepeats() can query it.
    ASSERT_TRUE(pokelet::x11::useXkb(observer_->conn));
    // Shows that the key repeats by default. Without this, the single press counted below could be
    // due to the server's settings and not to the backend.
    ASSERT_TRUE(repeats(38));
    post(key(0, true));  // KeyA, keycode 38
    endRequest();
    // Longer than the server's delay before it repeats a held key.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    post(key(0, false));
    endRequest();
    auto seen = witness_->waitForCount({"KeyRelease"}, 1);
    auto presses =
        ofTypes(witness_->waitFor([](auto&) { return false; }, std::chrono::milliseconds(100)),
                {"KeyPress"});
    EXPECT_EQ(presses.size(), 1u);
    // Repeat was held off only while the key was down; the server's setting has to be back after
    // the release.
    EXPECT_TRUE(repeats(38));
}

TEST_F(X11Backend, TypingOnTheKeyCodeOfAHeldKeyLeavesItHeld) {
    post(key(0, true));  // KeyA (keycode 38) held
    endRequest();
    typeText(u"xyz");  // posted on key code 0 as well
    // Four presses: the a (0x61) from the held key, then x, y and z. The text has to come from
    // other keycodes, since releasing 38 would let go of the held key.
    EXPECT_EQ(typedKeysyms(4), (std::vector<std::uint32_t>{0x61, 0x78, 0x79, 0x7a}));
    EXPECT_TRUE(observer_->keyDown(38));
    post(key(0, false));
    endRequest();
    EXPECT_FALSE(observer_->keyDown(38));
}

// A flags-changed event names a key without saying press or release as its type. For a key that
// isn't down it must not be taken for a press, which would leave Shift stuck.
TEST_F(X11Backend, ReleasingAShiftKeyThatIsNotHeldPressesNothing) {
    post(flagsChanged(60, false, 0));  // right shift up, never pressed
    endRequest();
    EXPECT_EQ(observer_->modifierState(), 0u);
}

TEST_F(X11Backend, TypedTextArrivesAsItsCharactersAndTheKeymapIsRestored) {
    auto before = observer_->keymap();
    // 15 ASCII units put the emoji's surrogate pair across two chunks.
    std::u16string text = u"Hello, World!! \U0001F600 \u00e9\u00e0\u00fc \u20ac$";
    typeText(text);
    std::vector<std::uint32_t> expected;
    for (char32_t c : std::u32string(U"Hello, World!! \U0001F600 \u00e9\u00e0\u00fc \u20ac$")) {
        // Latin-1 characters are their own keysyms (0xe9 for é), the euro sign has the keysym
        // 0x20ac, and others are 0x01000000 plus the code point, so the emoji becomes 0x0101F600.
        // It must arrive as one keysym although its two halves come in separate chunks.
        expected.push_back(c < 0x100 ? c : c == U'\u20ac' ? 0x20ac : 0x01000000 + c);
    }
    EXPECT_EQ(typedKeysyms(expected.size()), expected);
    // Keycodes borrowed for the text are given back from idle(), not at the end of the request, so
    // the keymap is compared only after idle work has run out.
    idleUntilDone();
    EXPECT_EQ(observer_->keymap(), before);
}

TEST_F(X11Backend, ManyCharactersWithoutKeysShareTheSpareKeycodes) {
    auto before = observer_->keymap();
    // 48 different characters, more than there are spare keycodes; X names
    // no keysym of its own for them, so they arrive as Unicode keysyms.
    std::u32string letters;
    for (char32_t c = U'\u4e00'; c < U'\u4e30'; ++c) {
        letters.push_back(c);
    }
    // All 48 characters lie below 0x10000, so each fits one UTF-16 unit and the plain copy is
    // valid. The text goes out as three chunks of 16.
    std::u16string text(letters.begin(), letters.end());
    typeText(text);
    std::vector<std::uint32_t> expected;
    for (char32_t c : letters) {
        expected.push_back(0x01000000 + c);
    }
    EXPECT_EQ(typedKeysyms(expected.size()), expected);
    idleUntilDone();
    EXPECT_EQ(observer_->keymap(), before);
}

// Each check belongs to a request of its own: the answer is kept only for
// the rest of its request.
TEST_F(X11Backend, SecureInputIsOnWhileAnotherClientGrabsTheKeyboard) {
    EXPECT_FALSE(platform_->isSecureEventInputEnabled());
    endRequest();
    ::x11::Reply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        observer_->conn,
        xcb_grab_keyboard(observer_->conn, 0, observer_->root, XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    ASSERT_TRUE(grab);
    // A reply alone doesn't mean the grab was granted; the server reports refusal in the status.
    ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    EXPECT_TRUE(platform_->isSecureEventInputEnabled());
    // idle() ends the life of the remembered answer just as endRequest() does. Without it the
    // check after the ungrab would still get the true from above.
    platform_->idle();
    xcb_ungrab_keyboard(observer_->conn, XCB_CURRENT_TIME);
    observer_->sync();
    EXPECT_FALSE(platform_->isSecureEventInputEnabled());
    // Within one request the first answer stands.
    grab.reset(xcb_grab_keyboard_reply(
        observer_->conn,
        xcb_grab_keyboard(observer_->conn, 0, observer_->root, XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    EXPECT_FALSE(platform_->isSecureEventInputEnabled());
    endRequest();
    EXPECT_TRUE(platform_->isSecureEventInputEnabled());
    xcb_ungrab_keyboard(observer_->conn, XCB_CURRENT_TIME);
    observer_->sync();
}

TEST_F(X11Backend, RunningApplicationIsALiveProcessWithAWindow) {
    EXPECT_TRUE(platform_->isRunningApplication(witness_->pid()));
    // A process that is connected, but has no window.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child opens its own connection, since the server must see it as a separate client. It
    // reports over the pipe and then pauses, so that it is alive and connected when the parent
    // asks.
    pid_t windowless = fork();
    if (windowless == 0) {
        auto connection = ::x11::Connection::open(xvfb_->display().c_str());
        char byte = connection ? 1 : 0;
        [[maybe_unused]] auto wrote = write(ready[1], &byte, 1);
        pause();
        // _exit() leaves without running the test program's exit handlers in the forked copy.
        _exit(0);
    }
    char connected = 0;
    // Blocks until the child has tried to connect. Asking earlier could give false merely because
    // no connection existed yet.
    ASSERT_EQ(read(ready[0], &connected, 1), 1);
    ASSERT_EQ(connected, 1);
    EXPECT_FALSE(platform_->isRunningApplication(windowless));
    kill(windowless, SIGKILL);
    waitpid(windowless, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    int status;
    // Reaping the child removes its process entry, so the pid then names no live process.
    waitpid(gone, &status, 0);
    EXPECT_FALSE(platform_->isRunningApplication(gone));
    // Zero and negative numbers name process groups in calls such as kill(), so they have to be
    // turned down as pids.
    EXPECT_FALSE(platform_->isRunningApplication(0));
    EXPECT_FALSE(platform_->isRunningApplication(-5));
}

// A window's _NET_WM_PID is only a claim: where the server names the window's
// client, a live process that owns no window is no running application.
TEST_F(X11Backend, AClaimedPidWithoutAWindowIsNoRunningApplication) {
    pid_t idle = fork();
    if (idle == 0) {
        pause();
        _exit(0);
    }
    x11_test::TestClient claimant(xvfb_->display());
    ASSERT_TRUE(claimant.ok());
    x11_test::WindowDesign design;
    // The window is created by this process but names the paused child as its owner. The child is
    // alive, so only the server's knowledge of the real client can expose the claim.
    design.netWmPid = static_cast<std::uint32_t>(idle);
    claimant.create(design);
    EXPECT_FALSE(platform_->isRunningApplication(idle));
    kill(idle, SIGKILL);
    int status;
    waitpid(idle, &status, 0);
}

TEST_F(X11Backend, StateQuestionsOnAServerWithoutPowerManagement) {
    EXPECT_TRUE(platform_->preflightScreenCaptureAccess());
    EXPECT_TRUE(platform_->isProcessTrusted());
    EXPECT_FALSE(platform_->isDisplayAsleep(1));
    auto pointer = platform_->pointerLocation();
    ASSERT_TRUE(pointer);
    // The position SetUp moved the pointer to.
    EXPECT_EQ(*pointer, (Point{300, 200}));

    auto session = platform_->currentSessionDictionary();
    ASSERT_TRUE(session);
    EXPECT_EQ(*session, (nlohmann::json{{"CGSSessionScreenIsLocked", false}}));
}

TEST_F(X11Backend, AnActiveScreenSaverCountsAsLockedUntilTheDisplayWakes) {
    xcb_force_screen_saver(observer_->conn, XCB_SCREEN_SAVER_ACTIVE);
    observer_->sync();
    auto locked = platform_->currentSessionDictionary();
    ASSERT_TRUE(locked);
    EXPECT_EQ(*locked, (nlohmann::json{{"CGSSessionScreenIsLocked", true}}));
    EXPECT_TRUE(platform_->declareUserActivity("wake"));
    // No request ends between the two questions, so unlike the secure input answer the lock state
    // is read afresh.
    EXPECT_EQ(*platform_->currentSessionDictionary(),
              (nlohmann::json{{"CGSSessionScreenIsLocked", false}}));
}

// Without a display, and when the display goes away mid-session.
TEST(X11BackendWithoutDisplay, NothingIsPermittedAndNothingCrashes) {
    // This test doesn't use the fixture and may run alone, so it sets this itself: writing to a
    // dead server's socket would otherwise kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    struct Scenario {
        const char* name;
        bool startThenStop;
    };
    for (auto scenario : {Scenario{"no display", false}, Scenario{"display gone", true}}) {
        SCOPED_TRACE(scenario.name);
        std::unique_ptr<InputPlatform> platform;
        std::optional<pokelet::EventSource> source;
        std::unique_ptr<test_support::Xvfb> xvfb;
        if (scenario.startThenStop) {
            xvfb = std::make_unique<test_support::Xvfb>();
            ASSERT_TRUE(xvfb->running());
            setenv("DISPLAY", xvfb->display().c_str(), 1);
            platform = pokelet::x11::makeInputPlatform();
            ASSERT_TRUE(platform->preflightPostEventAccess());
            // Obtained while the server still runs, so the calls below get a source that was once
            // valid.
            source = platform->createEventSource();
            ASSERT_TRUE(source);
            // The platform connects again on the next call; the number stays
            // taken, so no other test's server can answer there.
            xvfb->kill();
        } else {
            unsetenv("DISPLAY");
            platform = pokelet::x11::makeInputPlatform();
            // No source can be created without a display, so a made-up one stands in for the calls
            // that need it.
            source = pokelet::EventSource{1};
        }
        EXPECT_FALSE(platform->preflightPostEventAccess());
        EXPECT_FALSE(platform->preflightScreenCaptureAccess());
        EXPECT_FALSE(platform->isProcessTrusted());
        EXPECT_FALSE(platform->createEventSource());
        EXPECT_FALSE(platform->createMouseEvent(*source, EventType::MouseMoved, {1, 1}, 0));
        EXPECT_FALSE(platform->createKeyboardEvent(*source, 0, true));
        EXPECT_FALSE(platform->createScrollWheelEvent(*source, 1, 0, 0));
        EXPECT_FALSE(platform->pointerLocation());
        EXPECT_FALSE(platform->declareUserActivity("wake"));
        EXPECT_FALSE(platform->isSecureEventInputEnabled());
        // This process is certainly alive, but with no server to ask about windows the answer has
        // to be false.
        EXPECT_FALSE(platform->isRunningApplication(getpid()));
        EXPECT_FALSE(platform->isDisplayAsleep(1));
        // The calls from here on give no result to check; the test passes if they return.
        Event e;
        e.type = EventType::KeyDown;
        e.unicodeText = u"x";
        platform->post(e);
        platform->releaseEventSource(*source);
        platform->sleep(1);
    }
}

}  // namespace
