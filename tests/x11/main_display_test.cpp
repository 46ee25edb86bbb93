// SPDX-License-Identifier: Apache-2.0
// Positions on a desktop of several monitors: pokelet's points have their
// origin at the top-left corner of the main display (the RandR primary
// monitor, the first one when none is primary), and peerlet's "displays"
// lists every frame in those same coordinates. Witnessed by xev on a private
// Xvfb whose monitors xrandr lays out, as a person's multi-head desktop is.
#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pokelet/x11/x11_input_platform.h"
#include "tests/support/piped_child.h"
#include "tests/support/shell.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"

namespace {

using nlohmann::json;
using pokelet_test::ofTypes;
using pokelet_test::SeenEvent;
using pokelet_test::XevWitness;

constexpr int kScreenWidth = 2560, kScreenHeight = 1024;

// A monitor as xrandr --setmonitor makes it, in root coordinates.
struct Monitor {
    std::string name;
    int x, y, width, height;
    bool primary;
};

struct RootPoint {
    int x = 0, y = 0;
    bool operator==(const RootPoint&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RootPoint& p) {
    return out << "(" << p.x << "," << p.y << ")";
}

std::string geometryOf(const Monitor& m) {
    // Size in pixels over millimetres (any), then the position.
    return std::to_string(m.width) + "/300x" + std::to_string(m.height) + "/200+" +
           std::to_string(m.x) + "+" + std::to_string(m.y);
}

// One private server of 2560x1024 with xev's window over the whole of it.
class MultiMonitorDesktop {
  public:
    MultiMonitorDesktop() : xvfb_(options()), env_{"DISPLAY=" + xvfb_.display()} {}

    bool start() {
        if (!xvfb_.running()) {
            return false;
        }
        witness_ = std::make_unique<XevWitness>(
            xvfb_.display(),
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "+0+0");
        return witness_->waitUntilMapped();
    }

    std::string display() const { return xvfb_.display(); }
    const std::vector<std::string>& env() const { return env_; }
    XevWitness& witness() { return *witness_; }

    // Runs an X client of the desktop (xrandr, xdotool); it must succeed.
    void run(const std::string& command) {
        auto r = host_test::shell(command, env_);
        ASSERT_EQ(r.exitStatus, 0) << command << ": " << r.err;
    }

    void addMonitor(const Monitor& m) {
        run("xrandr --setmonitor '" + std::string(m.primary ? "*" : "") + m.name + "' " +
            geometryOf(m) + " none");
    }

    // peerlet's "displays", by name, in the order listed.
    json displays() {
        auto answers =
            host_test::answersOf(PEERLET_PROGRAM, "{\"id\":1,\"op\":\"displays\"}\n", env_);
        EXPECT_EQ(answers.size(), 1u);
        return answers.at(0)["data"]["displays"];
    }

  private:
    static test_support::XvfbOptions options() {
        test_support::XvfbOptions o;
        o.width = kScreenWidth;
        o.height = kScreenHeight;
        return o;
    }
    test_support::Xvfb xvfb_;
    std::vector<std::string> env_;
    std::unique_ptr<XevWitness> witness_;
};

json click(double x, double y) {
    return {{"op", "click"}, {"x", x}, {"y", y}};
}

// Runs one pokelet over the requests; every answer must be ok.
void runPokelet(const MultiMonitorDesktop& desktop, const std::vector<json>& requests) {
    std::string input;
    for (const auto& r : requests) {
        input += r.dump() + "\n";
    }
    auto answers = host_test::answersOf(POKELET_PROGRAM, input, desktop.env());
    ASSERT_EQ(answers.size(), requests.size());
    for (const auto& a : answers) {
        EXPECT_EQ(a["ok"], true) << a;
    }
}

// Where the witness saw the next `count` button presses, in root coordinates.
std::vector<RootPoint> pressesSeen(XevWitness& witness, std::size_t count) {
    std::vector<RootPoint> at;
    for (const auto& e : witness.waitForCount({"ButtonPress"}, count)) {
        at.push_back({e.rootX, e.rootY});
    }
    return at;
}

// Each layout: the monitors, in the order they are made, and which display
// is the main one. The Xvfb output "screen" (0,0, 2560x1024) is listed after
// them; "primaryOutput" marks it primary.
struct Layout {
    const char* name;
    std::vector<Monitor> monitors;
    bool primaryOutput;
    std::string main;
};

const Layout kLayouts[] = {
    {"the screen alone", {}, false, "screen"},
    {"the primary monitor on the right, listed second",
     {{"left", 0, 0, 1280, 1024, false}, {"right", 1280, 0, 1280, 1024, true}},
     false,
     "right"},
    {"the primary monitor lower down and on the right",
     {{"left", 0, 0, 1280, 1024, false}, {"low", 1280, 200, 1280, 824, true}},
     false,
     "low"},
    {"no primary: the first monitor listed",
     {{"right", 1280, 100, 1280, 924, false}, {"left", 0, 0, 1280, 1024, false}},
     false,
     "right"},
    {"the primary output, listed last", {{"right", 1280, 0, 1280, 1024, false}}, true, "screen"},
};

// A click and a move at a point land that far from the main display's
// corner, and every display peerlet lists is where pokelet puts the pointer
// for a point inside its frame.
TEST(MainDisplay, PointsLandRelativeToTheMainDisplayAndDisplaysAgree) {
    for (const auto& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        MultiMonitorDesktop desktop;
        ASSERT_TRUE(desktop.start());
        std::map<std::string, RootPoint> corners{{"screen", {0, 0}}};
        for (const auto& m : layout.monitors) {
            desktop.addMonitor(m);
            corners[m.name] = {m.x, m.y};
        }
        if (layout.primaryOutput) {
            desktop.run("xrandr --output screen --primary");
        }
        const RootPoint origin = corners.at(layout.main);

        desktop.witness().clear();
        runPokelet(desktop, {click(100, 100), {{"op", "move"}, {"x", 30.4}, {"y", 40}}});
        EXPECT_EQ(pressesSeen(desktop.witness(), 1),
                  (std::vector<RootPoint>{{origin.x + 100, origin.y + 100}}));
        const RootPoint moved{origin.x + 30, origin.y + 40};
        auto motions = ofTypes(desktop.witness().waitFor([&](const std::vector<SeenEvent>& e) {
            auto m = ofTypes(e, {"MotionNotify"});
            return !m.empty() && RootPoint{m.back().rootX, m.back().rootY} == moved;
        }),
                               {"MotionNotify"});
        ASSERT_FALSE(motions.empty());
        EXPECT_EQ((RootPoint{motions.back().rootX, motions.back().rootY}), moved);

        json displays = desktop.displays();
        ASSERT_EQ(displays.size(), corners.size()) << displays;
        std::vector<json> clicks;
        std::vector<RootPoint> expected;
        for (const auto& d : displays) {
            const std::string name = d["name"];
            ASSERT_TRUE(corners.contains(name)) << d;
            const RootPoint corner = corners[name];
            EXPECT_EQ(d["primary"], name == layout.main) << d;
            EXPECT_EQ((RootPoint{d["x"], d["y"]}),
                      (RootPoint{corner.x - origin.x, corner.y - origin.y}))
                << d;
            clicks.push_back(click(d["x"].get<double>() + 10, d["y"].get<double>() + 10));
            expected.push_back({corner.x + 10, corner.y + 10});
        }
        desktop.witness().clear();
        runPokelet(desktop, clicks);
        EXPECT_EQ(pressesSeen(desktop.witness(), clicks.size()), expected);
    }
}

// A pokelet that runs while the monitors change: each request goes by the
// main display at the time it runs.
TEST(MainDisplay, TheNextRequestGoesByTheMainDisplayOfItsTime) {
    MultiMonitorDesktop desktop;
    ASSERT_TRUE(desktop.start());
    desktop.addMonitor({"left", 0, 0, 1280, 1024, false});
    desktop.addMonitor({"right", 1280, 0, 1280, 1024, true});

    struct Step {
        const char* name;
        std::vector<std::string> xrandr;  // run before the click
        RootPoint origin;
    };
    const Step steps[] = {
        {"the primary on the right", {}, {1280, 0}},
        {"the primary moved to the left",
         {"--delmonitor right", "--delmonitor left",
          "--setmonitor '*left' 1280/300x1024/200+0+0 none",
          "--setmonitor right 1280/300x1024/200+1280+0 none"},
         {0, 0}},
        {"no primary, the first monitor lower down",
         {"--delmonitor left", "--delmonitor right",
          "--setmonitor right 1280/300x824/200+1280+200 none"},
         {1280, 200}},
        {"the primary output", {"--output screen --primary"}, {0, 0}},
        {"the primary output no longer primary", {"--noprimary"}, {1280, 200}},
    };
    test_support::PipedChild pokelet(POKELET_PROGRAM, {}, desktop.env());
    int id = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        for (const auto& arguments : step.xrandr) {
            desktop.run("xrandr " + arguments);
        }
        desktop.witness().clear();
        json request = click(100, 100);
        request["id"] = ++id;
        pokelet.write(request.dump() + "\n");
        auto answer = pokelet.readLines(1, std::chrono::seconds(30));
        ASSERT_EQ(json::parse(answer)["ok"], true) << answer;
        EXPECT_EQ(pressesSeen(desktop.witness(), 1),
                  (std::vector<RootPoint>{{step.origin.x + 100, step.origin.y + 100}}));
    }
    pokelet.closeInput();
    EXPECT_EQ(pokelet.finish(std::chrono::seconds(30)).exitStatus, 0);
}

// Where the person left the pointer, as pokelet reads it, is relative to the
// main display; buttons pressed there without a position press there.
TEST(MainDisplay, ThePointerIsWhereThePersonLeftItRelativeToTheMainDisplay) {
    MultiMonitorDesktop desktop;
    ASSERT_TRUE(desktop.start());
    desktop.addMonitor({"left", 0, 0, 1280, 1024, false});
    desktop.addMonitor({"right", 1280, 200, 1280, 824, true});
    desktop.run("xdotool mousemove 1500 300");
    desktop.witness().waitFor([](const std::vector<SeenEvent>& e) {
        auto m = ofTypes(e, {"MotionNotify"});
        return !m.empty() && m.back().rootX == 1500 && m.back().rootY == 300;
    });

    // This process connects through the backend too.
    std::signal(SIGPIPE, SIG_IGN);
    setenv("DISPLAY", desktop.display().c_str(), 1);
    auto platform = pokelet::x11::makeInputPlatform();
    auto at = platform->pointerLocation();
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x, 220);
    EXPECT_EQ(at->y, 100);
    platform.reset();
    unsetenv("DISPLAY");

    const std::vector<json> cases[] = {
        {{{"op", "mouse_down"}}, {{"op", "mouse_up"}}},
        {{{"op", "mouse_down"}, {"button", "right"}}, {{"op", "release_all"}}},
    };
    for (const auto& requests : cases) {
        SCOPED_TRACE(requests.front().dump());
        desktop.witness().clear();
        runPokelet(desktop, requests);
        desktop.witness().waitForCount({"ButtonRelease"}, 1);
        auto seen = ofTypes(desktop.witness().waitFor([](auto&) { return true; }),
                            {"ButtonPress", "ButtonRelease", "MotionNotify"});
        ASSERT_EQ(seen.size(), 2u);
        for (const auto& e : seen) {
            EXPECT_EQ((RootPoint{e.rootX, e.rootY}), (RootPoint{1500, 300})) << e.type;
        }
    }
}

}  // namespace
