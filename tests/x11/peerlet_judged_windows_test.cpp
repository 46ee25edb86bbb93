// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private Xvfb desktop, judging windows by what they
// state of themselves and by what the host keeps: a class of any length or
// text type names the host application Quorvane, a window of a client the
// server cannot name is judged by its class wherever it is put, and a window
// kept by "showWindowIds" shows with its inner windows. This test process is
// the host. Pixels are checked in the decoded JPEG.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/xvfb.h"
#include "tests/x11/desktop_programs.h"
#include "tests/x11/peerlet_capture_fixture.h"
#include "tests/x11/test_windows.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace peerlet_capture_test {
namespace {

constexpr int kWidth = 800, kHeight = 600;

class JudgedWindowsTest : public PeerletCaptureTest {
  protected:
    void SetUp() override {
        start(kWidth, kHeight, /*tcp=*/true);
        watcher = ::x11::Connection::open(xvfb->display().c_str());
        ASSERT_TRUE(watcher);
    }

    // Writes WM_CLASS of `window` as its owner would, of the given type.
    void writeClass(std::uint32_t window, xcb_atom_t type, const std::string& instance,
                    const std::string& cls) {
        std::string value = instance + '\0' + cls + '\0';
        xcb_change_property(watcher->get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, type,
                            8, static_cast<std::uint32_t>(value.size()), value.data());
        watcher->sync();
    }

    std::shared_ptr<::x11::Connection> watcher;
};

// How many pixels show the green of a hidden window.
int greenPixels(const Picture& p) {
    int count = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            count += looksLike(p.at(x, y), kGreen) ? 1 : 0;
        }
    }
    return count;
}

TEST_F(JudgedWindowsTest, AClassOfAnyLengthOrTextTypeHidesTheWindow) {
    const xcb_atom_t utf8 = ::x11::internAtom(*watcher, "UTF8_STRING");
    struct Case {
        const char* name;
        bool utf8;
        std::string instance;
    };
    const Case cases[] = {
        {"STRING", false, "quorvane"},
        {"UTF8_STRING", true, "quorvane"},
        {"STRING after an instance of 5000 bytes", false, std::string(5000, 'q')},
        {"UTF8_STRING after an instance of 70000 bytes", true, std::string(70000, 'q')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeProcess app(
            xvfb->display(),
            {.x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen, .wmClass = "Plain"});
        ASSERT_NE(app.window(), 0u);
        writeClass(app.window(), c.utf8 ? utf8 : xcb_atom_t{XCB_ATOM_STRING}, c.instance,
                   "Quorvane");
        json response = capture();
        ASSERT_EQ(response["ok"], true) << response.dump().substr(0, 200);
        Picture picture = decode(response["data"]["jpeg"]);
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(greenPixels(picture), 0);
        EXPECT_TRUE(looksLike(picture.at(250, 200), kBlack)) << std::hex << picture.at(250, 200);
        EXPECT_TRUE(looksLike(picture.at(600, 450), kGrey));
    }
}

// A client connected over TCP: neither the server nor its window names its
// process. Put inside another process's window, its class decides as it
// does for a top-level: a hidden class is refused, any other shows.
TEST_F(JudgedWindowsTest, AWindowOfAnUnnamedClientIsJudgedByItsClassWhereverItIs) {
    TestClient remote("localhost" + xvfb->display());
    ASSERT_TRUE(remote.ok());
    ProbeProcess panel(xvfb->display(),
                       {.x = 100, .y = 100, .width = 400, .height = 300, .color = kRed});
    ASSERT_NE(panel.window(), 0u);
    struct Case {
        const char* name;
        std::uint32_t parent;  // 0: the panel itself
        std::string cls;
        bool refused;
    };
    std::uint32_t inner =
        client->create({.width = 300, .height = 200, .color = kBlue, .parent = panel.window()});
    ASSERT_NE(inner, 0u);
    const Case cases[] = {
        {"of a hidden class in a panel", 0, "Quorvane", true},
        {"of a hidden class two levels down", inner, "Quorvane", true},
        {"of another class in a panel", 0, "Plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t w = remote.create({.width = 100, .height = 100, .color = kYellow});
        ASSERT_NE(w, 0u);
        writeClass(w, xcb_atom_t{XCB_ATOM_STRING}, "w", c.cls);
        client->embed(c.parent != 0 ? c.parent : panel.window(), w, 20, 20);
        json response = capture();
        if (c.refused) {
            EXPECT_EQ(response["ok"], false);
            EXPECT_EQ(response.value("error", ""), "sensitive_window");
        } else {
            ASSERT_EQ(response["ok"], true) << response.dump().substr(0, 200);
            Picture picture = decode(response["data"]["jpeg"]);
            ASSERT_EQ(picture.width, kWidth);
            EXPECT_TRUE(looksLike(picture.at(170, 170), kYellow))
                << std::hex << picture.at(170, 170);
        }
        remote.destroy(w);
    }
}

// A toolkit draws a window's content in inner windows: kept, the window
// shows with them. What another hidden process put inside it, and the
// host's other windows, stay black.
TEST_F(JudgedWindowsTest, AKeptWindowShowsWithItsInnerWindows) {
    std::uint32_t kept =
        client->create({.x = 100, .y = 100, .width = 300, .height = 300, .color = kGreen});
    std::uint32_t content =
        client->create({.width = 200, .height = 200, .color = kBlue, .parent = kept});
    client->create(
        {.x = 20, .y = 20, .width = 50, .height = 50, .color = kYellow, .parent = content});
    std::uint32_t other =
        client->create({.x = 450, .y = 100, .width = 300, .height = 300, .color = kGreen});
    client->create({.width = 100, .height = 100, .color = kBlue, .parent = other});
    ProbeProcess hostApp(xvfb->display(),
                         {.width = 60, .height = 60, .color = kRed, .wmClass = "Quorvane"});
    ASSERT_NE(hostApp.window(), 0u);
    client->embed(kept, hostApp.window(), 220, 220);

    json response = capture({{"showWindowIds", {kept}}});
    ASSERT_EQ(response["ok"], true) << response.dump().substr(0, 200);
    Picture picture = decode(response["data"]["jpeg"]);
    ASSERT_EQ(picture.width, kWidth);
    const struct {
        int x, y;
        std::uint32_t color;
    } samples[] = {
        {350, 150, kGreen},  {150, 350, kGreen},  // the kept window itself
        {250, 250, kBlue},                        // its content
        {140, 140, kYellow},                      // inside the content
        {350, 350, kBlack},                       // another hidden process's window in it
        {500, 150, kBlack},  {650, 300, kBlack},  // the host's window not kept, and its content
        {50, 50, kGrey},     {780, 580, kGrey},   // the desktop
    };
    for (const auto& s : samples) {
        EXPECT_TRUE(looksLike(picture.at(s.x, s.y), s.color))
            << "at " << s.x << "," << s.y << ": " << std::hex << picture.at(s.x, s.y);
    }
}

// The root's background shows where no window is, unless a hidden process
// made it: then it is black there. The host shows a window of its own.
TEST_F(JudgedWindowsTest, ARootBackgroundIsJudgedByTheProcessThatMadeIt) {
    desktop.reset();
    client->create({.x = 500, .y = 100, .width = 100, .height = 100, .color = kGreen});
    ProbeProcess window(xvfb->display(),
                        {.x = 100, .y = 100, .width = 300, .height = 200, .color = kRed});
    ASSERT_NE(window.window(), 0u);
    struct Case {
        const char* name;
        bool hidden;
    };
    const Case cases[] = {
        {"by a setter that quit", false},
        {"by the host", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hidden) {
            x11_test::setRootBackground(*watcher, kGreen);
        } else {
            ASSERT_TRUE(x11_test::setRootBackgroundAndQuit(xvfb->display(), kYellow));
        }
        json response = capture();
        ASSERT_EQ(response["ok"], true) << response.dump().substr(0, 200);
        Picture picture = decode(response["data"]["jpeg"]);
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(greenPixels(picture), 0);
        const std::uint32_t root = c.hidden ? kBlack : kYellow;
        EXPECT_TRUE(looksLike(picture.at(600, 400), root)) << std::hex << picture.at(600, 400);
        EXPECT_TRUE(looksLike(picture.at(50, 50), root)) << std::hex << picture.at(50, 50);
        EXPECT_TRUE(looksLike(picture.at(250, 200), kRed)) << std::hex << picture.at(250, 200);
    }
}

// A host that runs itself and peerlet in a PID namespace of their own (as
// Flatpak and bubblewrap do): the server names the host by a pid that its
// getppid() does not give. Its window stays hidden all the same.
TEST_F(JudgedWindowsTest, TheHostInAPidNamespaceOfItsOwnStaysHidden) {
    constexpr int kNoNamespace = 2;
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const std::string display = xvfb->display();
    pid_t outer = fork();
    if (outer == 0) {
        close(answer[0]);
        if (unshare(CLONE_NEWPID) != 0) {
            _exit(kNoNamespace);
        }
        // The namespace's first process only waits (as bubblewrap's does);
        // its child is the host, with a window.
        pid_t first = fork();
        if (first == 0) {
            pid_t host = fork();
            if (host != 0) {
                int status = 0;
                waitpid(host, &status, 0);
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
            }
            TestClient own(display);
            own.create({.x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen});
            json request = {
                {"id", 7},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
            auto result = test_support::runChild(PEERLET_PROGRAM, request.dump() + "\n",
                                                 {"DISPLAY=" + display});
            const char* at = result.out.data();
            for (std::size_t left = result.out.size(); left > 0;) {
                ssize_t n = write(answer[1], at, left);
                if (n <= 0) {
                    _exit(1);
                }
                at += n;
                left -= static_cast<std::size_t>(n);
            }
            _exit(result.exitStatus == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(first, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    close(answer[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(answer[0]);
    int status = 0;
    ASSERT_EQ(waitpid(outer, &status, 0), outer);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
        GTEST_SKIP() << "no PID namespace may be made here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto lines = test_support::lines(out);
    ASSERT_EQ(lines.size(), 1u) << out.substr(0, 200);
    json response = json::parse(lines[0]);
    ASSERT_EQ(response["ok"], true) << lines[0].substr(0, 200);
    Picture picture = decode(response["data"]["jpeg"]);
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_EQ(greenPixels(picture), 0);
    EXPECT_TRUE(looksLike(picture.at(250, 200), kBlack)) << std::hex << picture.at(250, 200);
    EXPECT_TRUE(looksLike(picture.at(600, 450), kGrey));
}

}  // namespace
}  // namespace peerlet_capture_test
