// SPDX-License-Identifier: Apache-2.0
// pokelet's "pointer" on a private Xvfb of two monitors whose primary one
// is neither at the screen's corner nor first: the answer is in the
// coordinates "move" takes, and agrees with the server's own pointer (read
// by a connection of the test's, as every client sees it), whoever moved
// the pointer or pressed its buttons.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/piped_child.h"
#include "tests/support/shell.h"
#include "tests/support/xvfb.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace {

using nlohmann::json;

constexpr int kScreenWidth = 2560, kScreenHeight = 1024;
// The primary monitor's corner on the screen: pokelet's origin.
constexpr int kMainX = 1280, kMainY = 200;
constexpr unsigned kButtonMasks = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                  XCB_KEY_BUT_MASK_BUTTON_3 | XCB_KEY_BUT_MASK_BUTTON_4 |
                                  XCB_KEY_BUT_MASK_BUTTON_5;

// The server's pointer: root coordinates and the buttons of its mask.
struct ServerPointer {
    int x = 0, y = 0;
    unsigned buttons = 0;
    bool operator==(const ServerPointer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ServerPointer& p) {
    return out << "(" << p.x << "," << p.y << ") buttons 0x" << std::hex << p.buttons << std::dec;
}

// Another client of the display: the person's mouse, as the server sees it.
class Person {
  public:
    explicit Person(const std::string& display)
        : connection_(::x11::Connection::open(display.c_str())) {}
    bool connected() const { return connection_ != nullptr; }

    ServerPointer pointer() const {
        auto reply = ::x11::queryPointer(*connection_);
        if (!reply) {
            return {-1, -1, 0};
        }
        return {reply->root_x, reply->root_y, reply->mask & kButtonMasks};
    }
    // Each returns once the server has handled it.
    void moveTo(int x, int y) const {
        fake(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
    void button(std::uint8_t button, bool press) const {
        fake(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, 0, 0);
    }

  private:
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) const {
        xcb_test_fake_input(connection_->get(), type, detail, XCB_CURRENT_TIME, connection_->root(),
                            x, y, 0);
        connection_->sync();
    }
    std::shared_ptr<::x11::Connection> connection_;
};

json pointerAnswer(int x, int y, std::vector<std::string> buttons) {
    return {{"x", x}, {"y", y}, {"buttons", buttons}};
}

TEST(PointerOnX11, AnswersTheServersPointerInRequestCoordinates) {
    test_support::Xvfb xvfb({kScreenWidth, kScreenHeight, false, {}});
    ASSERT_TRUE(xvfb.running());
    const std::vector<std::string> env{"DISPLAY=" + xvfb.display()};
    for (const char* monitor :
         {"left 1280/300x1024/200+0+0 none", "'*main' 1280/300x824/200+1280+200 none"}) {
        auto r = host_test::shell(std::string("xrandr --setmonitor ") + monitor, env);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }
    Person person(xvfb.display());
    ASSERT_TRUE(person.connected());
    test_support::PipedChild pokelet(POKELET_PROGRAM, {}, env);
    auto ask = [&](const json& request) {
        pokelet.write(request.dump() + "\n");
        const std::string line = pokelet.readLines(1, std::chrono::seconds(60));
        return json::parse(line, nullptr, false);
    };

    constexpr unsigned B1 = XCB_KEY_BUT_MASK_BUTTON_1, B2 = XCB_KEY_BUT_MASK_BUTTON_2,
                       B3 = XCB_KEY_BUT_MASK_BUTTON_3;
    struct Step {
        const char* what;
        std::vector<json> requests;         // to pokelet, each answered ok
        std::function<void()> byThePerson;  // then this, when set
        json pointer;                       // what "pointer" answers next
        ServerPointer server;               // and what the server has
    };
    const Step steps[] = {
        {"a move inside the main display",
         {{{"op", "move"}, {"x", 100}, {"y", 50}}},
         {},
         pointerAnswer(100, 50, {}),
         {kMainX + 100, kMainY + 50, 0}},
        {"the right button held where the pointer is",
         {{{"op", "mouse_down"}, {"button", "right"}}},
         {},
         pointerAnswer(100, 50, {"right"}),
         {kMainX + 100, kMainY + 50, B3}},
        {"and the left one somewhere else",
         {{{"op", "mouse_down"}, {"button", "left"}, {"x", 200}, {"y", 60}}},
         {},
         pointerAnswer(200, 60, {"left", "right"}),
         {kMainX + 200, kMainY + 60, B1 | B3}},
        {"the person moves the pointer onto the other monitor",
         {},
         [&] { person.moveTo(10, 20); },
         pointerAnswer(10 - kMainX, 20 - kMainY, {"left", "right"}),
         {10, 20, B1 | B3}},
        {"the person presses the middle button",
         {},
         [&] { person.button(2, true); },
         pointerAnswer(10 - kMainX, 20 - kMainY, {"left", "right", "middle"}),
         {10, 20, B1 | B2 | B3}},
        {"everything let go of",
         {{{"op", "release_all"}}},
         [&] { person.button(2, false); },
         pointerAnswer(10 - kMainX, 20 - kMainY, {}),
         {10, 20, 0}},
        {"a move off the screen, kept on it",
         {{{"op", "move"}, {"x", -5000}, {"y", 99999}}},
         {},
         pointerAnswer(-kMainX, kScreenHeight - 1 - kMainY, {}),
         {0, kScreenHeight - 1, 0}},
        {"a fraction, rounded",
         {{{"op", "move"}, {"x", 30.5}, {"y", -0.4}}},
         {},
         pointerAnswer(31, 0, {}),
         {kMainX + 31, kMainY, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const json& request : step.requests) {
            EXPECT_EQ(ask(request)["ok"], true) << request;
        }
        if (step.byThePerson) {
            step.byThePerson();
        }
        EXPECT_EQ(ask({{"id", 7}, {"op", "pointer"}}),
                  (json{{"id", 7}, {"ok", true}, {"data", step.pointer}}));
        EXPECT_EQ(person.pointer(), step.server);
    }
    pokelet.closeInput();
    EXPECT_EQ(pokelet.finish(std::chrono::seconds(30)).exitStatus, 0);
}

}  // namespace
