// SPDX-License-Identifier: Apache-2.0
// What the X11 capture backend's snapshot, window list and running
// applications report of real windows and processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "tests/x11/x11_platform_fixture.h"

namespace x11_platform_test {
namespace {

TEST_F(X11PlatformTest, SnapshotNamesMonitorApplicationsAndOrphans) {
    start(1920, 1080, /*tcp=*/true);
    std::uint32_t own = client->create({.x = 10, .y = 10, .wmClass = "Tester"});
    ProbeProcess host(xvfb->display(), {.x = 200, .y = 10, .wmClass = "Quorvane"});
    ASSERT_NE(host.window(), 0u);
    TestClient remote("localhost" + xvfb->display());
    ASSERT_TRUE(remote.ok());
    std::uint32_t orphan =
        remote.create({.x = 400, .y = 10, .netWmPid = 4242, .name = "Remote thing"});

    auto content = platform->shareableContent();
    ASSERT_EQ(content->displays.size(), 1u);
    EXPECT_EQ(content->displays[0].displayID, fnv1a("screen"));
    EXPECT_EQ(content->displays[0].width, 1920);
    EXPECT_EQ(content->displays[0].height, 1080);
    EXPECT_EQ(content->displays[0].frame, (peerlet::Rect{0, 0, 1920, 1080}));

    // Applications in stacking order of their first window, named by class.
    ASSERT_EQ(content->applications.size(), 2u);
    EXPECT_EQ(content->applications[0].processID, getpid());
    EXPECT_EQ(content->applications[0].applicationName, "Tester");
    EXPECT_EQ(content->applications[1].processID, host.pid());
    EXPECT_EQ(content->applications[1].applicationName, "Quorvane");
    EXPECT_EQ(content->applications[1].bundleIdentifier, "");

    ASSERT_EQ(content->windows.size(), 3u);
    EXPECT_EQ(content->windows[0].windowID, own);
    EXPECT_EQ(content->windows[1].windowID, host.window());
    ASSERT_TRUE(content->windows[1].owningApplication);
    EXPECT_EQ(content->windows[1].owningApplication->processID, host.pid());
    // The server cannot name a client that came over TCP.
    EXPECT_EQ(content->windows[2].windowID, orphan);
    EXPECT_FALSE(content->windows[2].owningApplication);

    // The window list carries what each window claims about itself.
    auto list = platform->windowList();
    ASSERT_TRUE(list && list->is_array() && list->size() == 3u);
    EXPECT_EQ((*list)[2], (nlohmann::json{{"kCGWindowNumber", orphan},
                                          {"kCGWindowOwnerPID", 4242},
                                          {"kCGWindowOwnerName", "Remote thing"}}));
    EXPECT_EQ((*list)[1], (nlohmann::json{{"kCGWindowNumber", host.window()},
                                          {"kCGWindowOwnerName", "Quorvane"}}));
}

TEST_F(X11PlatformTest, RunningApplicationComesFromTheProcess) {
    start();
    ProbeProcess host(xvfb->display(), {.wmClass = "Quorvane"});
    platform->shareableContent();

    auto app = platform->runningApplication(host.pid());
    ASSERT_TRUE(app);
    // The process name, which no window opening or restacking changes.
    EXPECT_EQ(app->localizedName, "x11_probe");
    EXPECT_FALSE(app->bundleIdentifier);
    EXPECT_FALSE(app->bundlePath);
    ASSERT_TRUE(app->executablePath);
    EXPECT_TRUE(app->executablePath->ends_with("/x11_probe"));

    auto parent = platform->runningApplication(getppid());
    ASSERT_TRUE(parent && parent->localizedName);
    EXPECT_FALSE(parent->localizedName->empty());

    // A process that has ended is no running application.
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    int status;
    waitpid(gone, &status, 0);
    EXPECT_FALSE(platform->runningApplication(gone));
}

}  // namespace
}  // namespace x11_platform_test
