// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private Xvfb desktop, driven over pipes by this
// test process, which is therefore the host application: its own windows are
// always hidden. The fixture, the scenes' types and a peerlet kept running
// across captures.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/test_windows.h"

namespace peerlet_capture_test {

using nlohmann::json;
using test_support::decode;
using test_support::looksLike;
using test_support::Picture;
using x11_test::ProbeProcess;
using x11_test::TestClient;
using x11_test::WindowDesign;

using namespace x11_test::colour;

// The id of Xvfb's one monitor, "screen" (FNV-1a, docs/protocol.md).
constexpr const char* kScreenDisplayId = "1438993425";

class PeerletCaptureTest : public ::testing::Test {
  protected:
    void start(int width = 1920, int height = 1080, bool tcp = false) {
        test_support::XvfbOptions options;
        options.width = width;
        options.height = height;
        options.listenTcp = tcp;
        xvfb = std::make_unique<test_support::Xvfb>(options);
        ASSERT_TRUE(xvfb->running());
        client = std::make_unique<TestClient>(xvfb->display());
        ASSERT_TRUE(client->ok());
        // A grey desktop of another process, so that painted-over black
        // stands out.
        desktop = std::make_unique<ProbeProcess>(
            xvfb->display(), WindowDesign{.width = width, .height = height, .color = kGrey});
        ASSERT_NE(desktop->window(), 0u);
    }

    // A process with a green window of class `first` at (100,100), 300x200,
    // and a second window of class `second`.
    ProbeProcess twoClassProcess(const std::string& first, const std::string& second) {
        return ProbeProcess(xvfb->display(), {.x = 100,
                                              .y = 100,
                                              .width = 300,
                                              .height = 200,
                                              .color = kGreen,
                                              .wmClass = first,
                                              .secondClass = second});
    }

    json capture(const json& extra = json::object(),
                 const std::string& displayId = kScreenDisplayId,
                 std::vector<std::string> environment = {}) {
        json request = {{"id", 7},          {"op", "capture"},   {"displayId", displayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        request.update(extra);
        environment.push_back("DISPLAY=" + xvfb->display());
        auto result = test_support::runChild(PEERLET_PROGRAM, request.dump() + "\n", environment);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        auto lines = test_support::lines(result.out);
        if (lines.size() != 1) {
            ADD_FAILURE() << "output: " << result.out;
            return json::object();
        }
        return json::parse(lines[0]);
    }

    std::unique_ptr<test_support::Xvfb> xvfb;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<ProbeProcess> desktop;
};

// A blue frame of another process at (100,100)-(400,330), with a title bar
// 30 high, holding the host application's green client below the bar.
struct FramedHostWindow {
    FramedHostWindow(const std::string& display, TestClient& client)
        : frame(display, {.x = 100, .y = 100, .width = 300, .height = 230, .color = kBlue}),
          app(display, {.width = 300, .height = 200, .color = kGreen, .wmClass = "Quorvane"}) {
        if (ok()) {
            client.embed(frame.window(), app.window(), 0, 30);
        }
    }
    bool ok() const { return frame.window() != 0 && app.window() != 0; }

    ProbeProcess frame;
    ProbeProcess app;
};

struct Sample {
    int x, y;
    std::uint32_t color;
};

// Who makes a window: another process, another process of the hidden host
// application (by its class), or this process, the helper's parent.
enum class Owner { other, hostByClass, parent };

struct Placed {
    Owner owner;
    WindowDesign design;
    bool shown = false;  // listed in "showWindowIds"
};

struct SceneCase {
    const char* name;
    std::vector<Placed> windows;  // bottom-most first
    std::vector<Sample> samples;
};

// One peerlet answering one capture after another, as a host runs it.
class RunningPeerlet {
  public:
    explicit RunningPeerlet(const std::string& display)
        : child_(PEERLET_PROGRAM, {}, {"DISPLAY=" + display}) {}

    json capture(const json& extra = json::object()) {
        json request = {{"id", 1},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        request.update(extra);
        child_.write(request.dump() + "\n");
        std::string line = child_.readLines(1, std::chrono::seconds(60));
        return json::parse(line.empty() ? "null" : line);
    }

  private:
    test_support::PipedChild child_;
};

}  // namespace peerlet_capture_test
