// SPDX-License-Identifier: Apache-2.0
// What the X11 input backend answers about the desktop: secure input,
// running applications, the screen saver and the session, and every answer
// without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "tests/x11/pokelet_x11_backend_fixture.h"
#include "tests/x11/test_windows.h"

namespace pokelet_backend_test {
namespace {

// Each check belongs to a request of its own: the answer is kept only for
// the rest of its request.
TEST_F(X11Backend, SecureInputIsOnWhileAnotherClientGrabsTheKeyboard) {
    EXPECT_FALSE(platform_->isSecureEventInputEnabled());
    // Without this the false answer just read would be kept, and the check made during the grab
    // below would repeat it.
    endRequest();
    ::x11::Reply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        observer_->conn,
        xcb_grab_keyboard(observer_->conn, 0, observer_->root, XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    // A refused grab still comes back as a reply, with the refusal in its status, so both the
    // reply and the status are checked before anything is concluded from the grab.
    ASSERT_TRUE(grab);
    ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    EXPECT_TRUE(platform_->isSecureEventInputEnabled());
    // No endRequest() follows this check: idle() has to drop the kept answer as well, or the check
    // after the ungrab would still read true.
    platform_->idle();
    xcb_ungrab_keyboard(observer_->conn, XCB_CURRENT_TIME);
    // xcb queues requests on the client side, and the platform is not asking through this call, so
    // the ungrab has to reach the server before the next check.
    observer_->sync();
    EXPECT_FALSE(platform_->isSecureEventInputEnabled());
    // Within one request the first answer stands.
    grab.reset(xcb_grab_keyboard_reply(
        observer_->conn,
        xcb_grab_keyboard(observer_->conn, 0, observer_->root, XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    // The keyboard is grabbed again by now, yet the false from before the grab is expected; only
    // after endRequest() does the same question give true.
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
    // The child reports through this pipe once it has tried to connect, so the parent does not ask
    // about it too early.
    ASSERT_EQ(pipe(ready), 0);
    pid_t windowless = fork();
    if (windowless == 0) {
        auto connection = ::x11::Connection::open(xvfb_->display().c_str());
        char byte = connection ? 1 : 0;
        [[maybe_unused]] auto wrote = write(ready[1], &byte, 1);
        // Keeps the process alive and its connection open while the parent asks, so that the
        // missing window is the only reason for a false answer.
        pause();
        // _exit skips the exit handlers and stdio buffers the child copied from the test process.
        _exit(0);
    }
    char connected = 0;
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
    // Reaping comes before the question: until then the exited child would remain as a zombie that
    // still occupies its pid.
    waitpid(gone, &status, 0);
    EXPECT_FALSE(platform_->isRunningApplication(gone));
    // To kill(2), zero and negative numbers stand for process groups rather than single processes,
    // so neither may pass as a running application.
    EXPECT_FALSE(platform_->isRunningApplication(0));
    EXPECT_FALSE(platform_->isRunningApplication(-5));
}

// A window's _NET_WM_PID is only a claim: where the server names the window's
// client, a live process that owns no window is no running application.
TEST_F(X11Backend, AClaimedPidWithoutAWindowIsNoRunningApplication) {
    // Forked before the claimant connects, so the child holds no copy of that connection and is
    // merely a live process.
    pid_t idle = fork();
    if (idle == 0) {
        pause();
        _exit(0);
    }
    x11_test::TestClient claimant(xvfb_->display());
    ASSERT_TRUE(claimant.ok());
    x11_test::WindowDesign design;
    // The window is created by this test process but names the idle child as its owner, so the
    // claim and the real client disagree.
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
    EXPECT_EQ(*pointer, (Point{300, 200}));

    auto session = platform_->currentSessionDictionary();
    ASSERT_TRUE(session);
    EXPECT_EQ(*session, (nlohmann::json{{"CGSSessionScreenIsLocked", false}}));
}

TEST_F(X11Backend, AnActiveScreenSaverCountsAsLockedUntilTheDisplayWakes) {
    // Forcing the saver on avoids waiting for the server's idle timeout.
    xcb_force_screen_saver(observer_->conn, XCB_SCREEN_SAVER_ACTIVE);
    observer_->sync();
    auto locked = platform_->currentSessionDictionary();
    ASSERT_TRUE(locked);
    EXPECT_EQ(*locked, (nlohmann::json{{"CGSSessionScreenIsLocked", true}}));
    EXPECT_TRUE(platform_->declareUserActivity("wake"));
    // The session was already read as locked with no endRequest() in between, so this answer has
    // to be read afresh, not kept as the secure input one is.
    EXPECT_EQ(*platform_->currentSessionDictionary(),
              (nlohmann::json{{"CGSSessionScreenIsLocked", false}}));
}

// Without a display, and when the display goes away mid-session.
TEST(X11BackendWithoutDisplay, NothingIsPermittedAndNothingCrashes) {
    // Writing to a socket whose server has gone raises SIGPIPE, which by default ends the process;
    // ignored, the write fails with an error instead.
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
            // Access is shown to work first, so the refusals below come from losing the display
            // and not from a platform that never connected.
            ASSERT_TRUE(platform->preflightPostEventAccess());
            source = platform->createEventSource();
            ASSERT_TRUE(source);
            // The platform connects again on the next call; the number stays
            // taken, so no other test's server can answer there.
            xvfb->kill();
        } else {
            unsetenv("DISPLAY");
            platform = pokelet::x11::makeInputPlatform();
            // No source can be created without a display, so one is made by hand to give the calls
            // below something to dereference.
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
        // The test's own pid is certainly alive, so false here comes from the lack of a display.
        EXPECT_FALSE(platform->isRunningApplication(getpid()));
        EXPECT_FALSE(platform->isDisplayAsleep(1));
        Event e;
        e.type = EventType::KeyDown;
        e.unicodeText = u"x";
        // Nothing is asserted about these last calls: they only have to return without crashing,
        // even with a source whose server is gone.
        platform->post(e);
        platform->releaseEventSource(*source);
        platform->sleep(1);
    }
}

}  // namespace
}  // namespace pokelet_backend_test
