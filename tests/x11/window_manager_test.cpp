// SPDX-License-Identifier: Apache-2.0
// pokelet on a desktop with a window manager (openbox) that gives the focus
// to the application's window and grabs keys of its own, as a person's
// desktop does: the application (xev) keeps the focus through remote
// requests, and sees a modifier key pressed and released only when a
// request asks for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "tests/x11/server_state.h"
#include "x11/connection.h"
#include "x11/queries.h"
#include "x11/reply.h"

namespace {

using nlohmann::json;
using pokelet_test::keysAndButtons;
using pokelet_test::ofTypes;
using pokelet_test::SeenEvent;
using pokelet_test::XevWitness;

constexpr std::uint32_t kMarkerKeysym = 0x60;  // '`'

// openbox on the display, until the object goes.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display) {
        pid_ = fork();
        if (pid_ == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            setenv("DISPLAY", display.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it manages the screen: it names its check window on the root.
    static bool running(const std::string& display) {
        auto c = ::x11::Connection::open(display.c_str());
        if (!c) {
            return false;
        }
        xcb_atom_t check = ::x11::internAtom(*c, "_NET_SUPPORTING_WM_CHECK");
        ::x11::Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            c->get(), xcb_get_property(c->get(), 0, c->root(), check, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        return p && xcb_get_property_value_length(p.get()) == 4;
    }

  private:
    pid_t pid_ = -1;
};

class UnderAWindowManager : public ::testing::Test {
  protected:
    // The application's window is up before the window manager starts, which
    // takes it over as it does the windows of a session it joins.
    static void SetUpTestSuite() {
        xvfb_ = new test_support::Xvfb({1024, 768, false, {}});
        witness_ = new XevWitness(xvfb_->display(), "600x400+0+0");
        if (witness_->waitUntilMapped()) {
            wm_ = new WindowManager(xvfb_->display());
        }
    }
    static void TearDownTestSuite() {
        delete wm_;
        wm_ = nullptr;
        delete witness_;
        witness_ = nullptr;
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(xvfb_->running());
        ASSERT_NE(wm_, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!WindowManager::running(xvfb_->display()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(WindowManager::running(xvfb_->display()));
        // Activated through the window manager, as a person clicking it. A
        // window manager that is still taking the window over may not give
        // it the focus yet: activated again until a marker typed after the
        // activation reaches it, and what the activation sent has arrived.
        const std::string activate = "DISPLAY=" + xvfb_->display() +
                                     " timeout 60 xdotool search --onlyvisible --name"
                                     " '^Event Tester$' windowactivate --sync %1 2>/dev/null";
        bool focused = false;
        while (!focused && std::chrono::steady_clock::now() < deadline) {
            // xdotool fails while the window manager does not yet name an
            // active window.
            if (std::system(activate.c_str()) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            focused = markerArrives(std::chrono::seconds(10));
        }
        ASSERT_TRUE(focused) << "the witness never got the focus: " << activate;
    }

    // Types the marker with its own pokelet; whether the witness saw it
    // within `limit`. Forgets what the witness saw.
    bool markerArrives(std::chrono::seconds limit) {
        auto result = test_support::runChild(POKELET_PROGRAM,
                                             json{{"op", "type"}, {"text", "`"}}.dump() + "\n",
                                             {"DISPLAY=" + xvfb_->display()});
        EXPECT_EQ(result.exitStatus, 0);
        const bool arrived = witness_->eventsBeforeKey(kMarkerKeysym, limit).has_value();
        witness_->clear();
        return arrived;
    }

    // One pokelet over the requests and a marker typed after them; every
    // answer must be ok. The witness's events before the marker.
    std::vector<SeenEvent> seenFor(const std::vector<json>& requests) {
        std::string input;
        for (const auto& r : requests) {
            input += r.dump() + "\n";
        }
        input += json{{"op", "type"}, {"text", "`"}}.dump() + "\n";
        auto result =
            test_support::runChild(POKELET_PROGRAM, input, {"DISPLAY=" + xvfb_->display()});
        EXPECT_EQ(result.exitStatus, 0);
        for (const auto& line : test_support::lines(result.out)) {
            EXPECT_EQ(json::parse(line)["ok"], true) << line;
        }
        auto seen = witness_->eventsBeforeKey(kMarkerKeysym, std::chrono::seconds(30));
        witness_->clear();
        EXPECT_TRUE(seen.has_value()) << "the marker never arrived";
        return seen.value_or(std::vector<SeenEvent>{});
    }

    static test_support::Xvfb* xvfb_;
    static WindowManager* wm_;
    static XevWitness* witness_;
};

test_support::Xvfb* UnderAWindowManager::xvfb_ = nullptr;
WindowManager* UnderAWindowManager::wm_ = nullptr;
XevWitness* UnderAWindowManager::witness_ = nullptr;

// Remote requests check for secure input once per request without taking
// the keyboard: the focused application sees no FocusOut or FocusIn, which
// a keyboard grab would send it (the first case shows that it would).
TEST_F(UnderAWindowManager, TheFocusedApplicationKeepsTheFocus) {
    {
        auto c = ::x11::Connection::open(xvfb_->display().c_str());
        ::x11::Reply<xcb_grab_keyboard_reply_t> grab(
            xcb_grab_keyboard_reply(c->get(),
                                    xcb_grab_keyboard(c->get(), 0, c->root(), XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
        xcb_ungrab_keyboard(c->get(), XCB_CURRENT_TIME);
        c->sync();
        auto seen = seenFor({});
        ASSERT_FALSE(ofTypes(seen, {"FocusOut"}).empty()) << "a grab is witnessed";
    }
    json remote{{"remote", true}, {"ownerPid", witness_->pid()}};
    json path = json::array();
    for (int i = 0; i < 64; ++i) {
        path.push_back({{"x", 100 + 3 * i}, {"y", 120 + 2 * i}});
    }
    json drag{{"op", "drag"}, {"path", path}};
    json type{{"op", "type"}, {"text", "forty characters of text in three chunks"}};
    json click{{"op", "click"}, {"x", 300}, {"y", 250}};
    drag.update(remote);
    type.update(remote);
    click.update(remote);
    auto seen = seenFor({drag, type, click});
    EXPECT_EQ(ofTypes(seen, {"FocusOut", "FocusIn"}).size(), 0u);
    std::string typed;
    for (const auto& e : ofTypes(seen, {"KeyPress"})) {
        typed.push_back(static_cast<char>(e.keysym));
    }
    EXPECT_EQ(typed, "forty characters of text in three chunks");
    EXPECT_EQ(ofTypes(seen, {"ButtonPress"}).size(), 2u);
}

// A held modifier is released once and never tapped: releasing it presses it
// nowhere first, and pointer requests while it is held leave it down.
TEST_F(UnderAWindowManager, AHeldModifierIsNeverTapped) {
    struct Case {
        const char* name;
        std::vector<json> requests;
        std::vector<std::string> keys;  // key and button events, in order
    };
    const json superDown{{"op", "key_down"}, {"code", "MetaLeft"}, {"modifiers", 8}};
    const json altDown{{"op", "key_down"}, {"code", "AltLeft"}, {"modifiers", 4}};
    const json releaseAll{{"op", "release_all"}};
    const Case cases[] = {
        {"release_all of a held Super", {superDown, releaseAll}, {"+ffeb", "-ffeb"}},
        {"release_all of a held Alt", {altDown, releaseAll}, {"+ffe9", "-ffe9"}},
        {"a click with cmd while Super is held",
         {superDown, {{"op", "click"}, {"x", 300}, {"y", 250}, {"modifiers", {"cmd"}}}, releaseAll},
         {"+ffeb", "b+1", "b-1", "-ffeb"}},
        {"a scroll and a move while Control is held",
         {{{"op", "key_down"}, {"code", "ControlLeft"}, {"modifiers", 2}},
          {{"op", "scroll"}, {"x", 300}, {"y", 250}, {"dy", 50}, {"dx", 0}},
          {{"op", "move"}, {"x", 310}, {"y", 260}},
          releaseAll},
         {"+ffe3", "b+5", "b-5", "-ffe3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysAndButtons(seenFor(c.requests)), c.keys);
        EXPECT_EQ(pokelet_test::serverState(xvfb_->display()).keysDown, std::set<int>{});
    }
}

}  // namespace
