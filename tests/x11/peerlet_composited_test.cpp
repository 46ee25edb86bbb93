// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private Xvfb desktop with a real compositing manager
// running (picom, xcompmgr), with shadows and fades on. This test process is
// the host application, so the windows it makes itself are hidden; they are
// green, a colour no other window here has. Pixels are checked in the decoded
// JPEG.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/desktop_programs.h"
#include "tests/x11/test_windows.h"
#include "x11/connection.h"
#include "x11/queries.h"
#include "x11/reply.h"

namespace {

using nlohmann::json;
using test_support::decode;
using test_support::looksLike;
using test_support::Picture;
using ::x11::Reply;
using x11_test::Background;
using x11_test::ProbeProcess;
using x11_test::TestClient;
using x11_test::WindowDesign;

using namespace x11_test::colour;
using namespace std::chrono_literals;

// The id of Xvfb's one monitor, "screen" (FNV-1a, docs/protocol.md).
constexpr const char* kScreenDisplayId = "1438993425";
constexpr int kWidth = 800, kHeight = 600;
constexpr std::uint32_t kHalf = 0x80000000;  // _NET_WM_WINDOW_OPACITY of one half

test_support::XvfbOptions smallScreen() {
    test_support::XvfbOptions options;
    options.width = kWidth;
    options.height = kHeight;
    return options;
}

// The hidden windows' colour, also seen through anything blended over it:
// green well above red, which no other window or blend here has.
bool showsHidden(std::uint32_t rgb) {
    int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xff);
    return g > r + 60;
}

// `top` with alpha `a` (0..1) over `bottom`, per channel.
std::uint32_t blend(std::uint32_t top, double a, std::uint32_t bottom) {
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        double t = (top >> shift) & 0xff, b = (bottom >> shift) & 0xff;
        out |= static_cast<std::uint32_t>(std::lround(t * a + b * (1 - a))) << shift;
    }
    return out;
}

// How many pixels of the picture show a hidden window.
int hiddenPixels(const Picture& p) {
    int count = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            count += showsHidden(p.at(x, y)) ? 1 : 0;
        }
    }
    return count;
}

struct Compositor {
    const char* name;
    std::vector<std::string> argv;
};

void PrintTo(const Compositor& c, std::ostream* os) {
    *os << c.name;
}

const Compositor kCompositors[] = {
    {"picom", {"picom", "--config", "/dev/null", "--backend", "xrender", "--shadow", "--fading"}},
    {"xcompmgr", {"xcompmgr", "-c", "-f"}},
};

class ComposedCaptureTest : public ::testing::TestWithParam<Compositor> {
  protected:
    void SetUp() override {
        xvfb = std::make_unique<test_support::Xvfb>(smallScreen());
        ASSERT_TRUE(xvfb->running());
        watcher = ::x11::Connection::open(xvfb->display().c_str());
        ASSERT_TRUE(watcher);
        client = std::make_unique<TestClient>(xvfb->display());
        ASSERT_TRUE(client->ok());
        desktop = std::make_unique<ProbeProcess>(
            xvfb->display(), WindowDesign{.width = kWidth, .height = kHeight, .color = kGrey});
        ASSERT_NE(desktop->window(), 0u);
        compositor = std::make_unique<Background>(GetParam().argv, xvfb->display());
        peerlet = std::make_unique<test_support::PipedChild>(
            PEERLET_PROGRAM, test_support::StreamModes{},
            std::vector<std::string>{"DISPLAY=" + xvfb->display()});
        // Until the compositor owns its selection and has redirected the
        // windows, a capture is refused; wait for the first one that works.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!compositorOwnsSelection() || capture()["ok"] != true) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the compositor never ran";
            std::this_thread::sleep_for(50ms);
        }
    }

    // peerlet ends cleanly and says nothing on standard error (where a
    // sanitizer would report).
    void TearDown() override {
        if (peerlet) {
            test_support::Ending ending = peerlet->finish(60s);
            EXPECT_EQ(ending.exitStatus, 0);
            EXPECT_EQ(ending.err, "");
        }
    }

    bool compositorOwnsSelection() {
        xcb_connection_t* conn = watcher->get();
        xcb_atom_t atom = ::x11::internAtom(*watcher, "_NET_WM_CM_S0");
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // The screen as the compositor drew it, at one point.
    std::uint32_t onScreen(int x, int y) {
        xcb_connection_t* conn = watcher->get();
        Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            conn,
            xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, watcher->root(),
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4) {
            return 0;
        }
        const std::uint8_t* p = xcb_get_image_data(image.get());
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }

    // How many Damage objects the peerlet process holds on the server: its
    // sign of following windows.
    int damageObjectsOfPeerlet() { return x11_test::damageObjectsOf(*watcher, peerlet->pid()); }

    json capture() {
        json request = {{"id", 7},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        peerlet->write(request.dump() + "\n");
        std::string line = peerlet->readLines(1, 60s);
        return line.empty() ? json::object() : json::parse(line);
    }

    Picture capturedPicture() {
        json response = capture();
        EXPECT_EQ(response["ok"], true) << response.dump().substr(0, 200);
        if (response["ok"] != true) {
            return {};
        }
        Picture p = decode(response["data"]["jpeg"]);
        EXPECT_EQ(p.width, kWidth);
        EXPECT_EQ(p.height, kHeight);
        return p;
    }

    std::unique_ptr<test_support::Xvfb> xvfb;
    std::shared_ptr<::x11::Connection> watcher;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<ProbeProcess> desktop;
    std::unique_ptr<Background> compositor;
    std::unique_ptr<test_support::PipedChild> peerlet;
};

struct Sample {
    int x, y;
    std::uint32_t color;
};

struct Placed {
    bool hidden;  // made by this process, else by a probe process
    WindowDesign design;
};

struct SceneCase {
    const char* name;
    std::vector<Placed> windows;  // bottom-most first
    std::vector<Sample> samples;
};

TEST_P(ComposedCaptureTest, HiddenWindowsAreLeftOutAndWhatIsBeneathShows) {
    const WindowDesign below{.x = 100, .y = 100, .width = 300, .height = 200};
    const WindowDesign above{.x = 200, .y = 150, .width = 300, .height = 200};
    auto with = [](WindowDesign d, auto change) {
        change(d);
        return d;
    };
    auto hiddenAt = [&](const WindowDesign& d) {
        return Placed{true, with(d, [](WindowDesign& w) { w.color = kGreen; })};
    };
    const std::uint32_t halfRed = blend(kRed, 0.5, kGrey);
    const std::uint32_t halfBlue = blend(kBlue, 128.0 / 255, kGrey);
    const std::vector<SceneCase> cases = {
        {"a translucent window over a hidden one",
         {hiddenAt(below),
          {false, with(above,
                       [](WindowDesign& w) {
                           w.color = kRed;
                           w.opacity = kHalf;
                       })}},
         {{250, 200, halfRed}, {450, 300, halfRed}, {150, 130, kGrey}, {600, 500, kGrey}}},
        {"an ARGB window with alpha over a hidden one",
         {hiddenAt(below),
          {false, with(above,
                       [](WindowDesign& w) {
                           w.color = kBlue;
                           w.alpha = 128;
                       })}},
         {{250, 200, halfBlue}, {450, 300, halfBlue}, {150, 130, kGrey}}},
        {"a hidden window over an ordinary one",
         {{false, with(below, [](WindowDesign& w) { w.color = kRed; })}, hiddenAt(above)},
         {{250, 200, kRed}, {150, 130, kRed}, {450, 300, kGrey}, {600, 500, kGrey}}},
        {"a hidden menu over an ordinary window",
         {{false, with(below, [](WindowDesign& w) { w.color = kRed; })},
          hiddenAt(with(above, [](WindowDesign& w) { w.overrideRedirect = true; }))},
         {{250, 200, kRed}, {450, 300, kGrey}}},
        {"a menu over a hidden window",
         {hiddenAt(below),
          {false, with(above,
                       [](WindowDesign& w) {
                           w.color = kBlue;
                           w.overrideRedirect = true;
                       })}},
         {{250, 200, kBlue}, {450, 300, kBlue}, {150, 130, kGrey}}},
        {"a round window over a hidden one: only its disc is drawn",
         {hiddenAt({.x = 100, .y = 100, .width = 300, .height = 300}),
          {false,
           {.x = 100, .y = 100, .width = 300, .height = 300, .color = kRed, .roundShape = true}}},
         {{250, 250, kRed}, {108, 108, kGrey}, {392, 392, kGrey}}},
        {"a hidden window alone: neither it nor its shadow",
         {hiddenAt(below)},
         {{250, 200, kGrey}, {95, 95, kGrey}, {250, 310, kGrey}, {410, 200, kGrey}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ProbeProcess>> probes;
        std::vector<std::uint32_t> own;
        for (const auto& w : c.windows) {
            if (w.hidden) {
                own.push_back(client->create(w.design));
            } else {
                probes.push_back(std::make_unique<ProbeProcess>(xvfb->display(), w.design));
                ASSERT_NE(probes.back()->window(), 0u);
            }
        }
        Picture picture = capturedPicture();
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(hiddenPixels(picture), 0);
        for (const auto& s : c.samples) {
            EXPECT_TRUE(looksLike(picture.at(s.x, s.y), s.color)) << "at " << s.x << "," << s.y;
        }
        for (auto w : own) {
            client->destroy(w);
        }
    }
}

TEST_P(ComposedCaptureTest, AHiddenWindowMovingWhileCapturesRunNeverShows) {
    // Half of its path lies under a translucent window.
    ProbeProcess veil(
        xvfb->display(),
        {.x = 0, .y = 300, .width = kWidth, .height = 300, .color = kBlue, .opacity = kHalf});
    ASSERT_NE(veil.window(), 0u);
    std::uint32_t hidden =
        client->create({.x = 0, .y = 0, .width = 200, .height = 150, .color = kGreen});
    client->raise(veil.window());
    // Moves it round a circle until the captures are done, also when an
    // assertion ends the test early.
    struct Mover {
        std::atomic<bool> done = false;
        std::thread thread;
        ~Mover() {
            done = true;
            thread.join();
        }
    } mover;
    mover.thread = std::thread([&] {
        TestClient hand(xvfb->display());
        for (int step = 0; !mover.done; ++step) {
            double angle = step * 0.15;
            hand.move(hidden, 300 + static_cast<int>(250 * std::cos(angle)),
                      225 + static_cast<int>(200 * std::sin(angle)));
        }
    });
    for (int i = 0; i < 150; ++i) {
        Picture picture = capturedPicture();
        ASSERT_EQ(picture.width, kWidth) << "capture " << i;
        ASSERT_EQ(hiddenPixels(picture), 0) << "capture " << i;
    }
}

TEST_P(ComposedCaptureTest, AHiddenWindowFadingOutNeverShows) {
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::uint32_t hidden =
            client->create({.x = 200, .y = 150, .width = 400, .height = 300, .color = kGreen});
        // The compositor shows it (faded in) before it goes.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!looksLike(onScreen(400, 300), kGreen)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(10ms);
        }
        // Minimised (unmapped) or closed (destroyed): either way the
        // compositor fades out what it last saw of the window.
        if (round % 2 == 0) {
            client->unmap(hidden);
        } else {
            client->destroy(hidden);
        }
        // Captures back to back while the compositor fades it out.
        bool fadeSeen = false;
        for (int i = 0; i < 30; ++i) {
            fadeSeen = fadeSeen || showsHidden(onScreen(400, 300));
            Picture picture = capturedPicture();
            ASSERT_EQ(picture.width, kWidth);
            ASSERT_EQ(hiddenPixels(picture), 0) << "capture " << i;
            EXPECT_TRUE(looksLike(picture.at(400, 300), kGrey));
        }
        // The screen itself still showed the window after it was gone.
        EXPECT_TRUE(fadeSeen);
    }
}

TEST_P(ComposedCaptureTest, TheRootBackgroundShowsWhereNoWindowIsUnlessAHiddenProcessMadeIt) {
    client->destroy(desktop->window());
    std::uint32_t hidden =
        client->create({.x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen});
    // No background pixmap named: black.
    Picture picture = capturedPicture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_TRUE(looksLike(picture.at(600, 400), kBlack));
    EXPECT_TRUE(looksLike(picture.at(250, 200), kBlack));

    // A desktop setter's pixmap, tiled as the server tiles a background.
    ASSERT_TRUE(x11_test::setRootBackgroundAndQuit(xvfb->display(), kYellow));
    picture = capturedPicture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_TRUE(looksLike(picture.at(600, 400), kYellow));
    EXPECT_TRUE(looksLike(picture.at(250, 200), kYellow));  // beneath the hidden window
    EXPECT_EQ(hiddenPixels(picture), 0);

    // One that a hidden process made is not drawn, also through a
    // translucent window over it.
    x11_test::setRootBackground(*watcher, kGreen);
    ProbeProcess veil(
        xvfb->display(),
        {.x = 500, .y = 300, .width = 200, .height = 200, .color = kRed, .opacity = kHalf});
    ASSERT_NE(veil.window(), 0u);
    picture = capturedPicture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_EQ(hiddenPixels(picture), 0);
    EXPECT_TRUE(looksLike(picture.at(50, 50), kBlack)) << std::hex << picture.at(50, 50);
    EXPECT_TRUE(looksLike(picture.at(600, 400), blend(kRed, 0.5, kBlack)))
        << std::hex << picture.at(600, 400);
    client->destroy(hidden);
}

// A window without a background that has not drawn itself yet shows what
// its offscreen pixmap started with: where a compositor redirects windows,
// the X server fills a fresh pixmap (at a map, or when the window grows)
// with what the screen showed there, and that may be a hidden window. The
// window belongs to another process and never draws until the test fills it.
TEST_P(ComposedCaptureTest, AWindowThatHasNotDrawnYetNeverShowsAHiddenOne) {
    const WindowDesign hiddenDesign{
        .x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen};
    struct Case {
        const char* name;
        WindowDesign unpainted;
        // What happens after it is mapped, before the capture.
        std::function<void(TestClient&, std::uint32_t hidden, std::uint32_t unpainted)> then;
        Sample inside;  // a point of the unpainted window once it is drawn
    };
    const WindowDesign over{
        .x = 150, .y = 150, .width = 200, .height = 100, .color = kRed, .backgroundNone = true};
    auto nothing = [](TestClient&, std::uint32_t, std::uint32_t) {};
    const std::vector<Case> cases = {
        {"mapped over a hidden window", over, nothing, {250, 200, kRed}},
        {"mapped over a hidden window that then moves away",
         over,
         [](TestClient& c, std::uint32_t hidden, std::uint32_t) { c.move(hidden, 480, 380); },
         {250, 200, kRed}},
        {"mapped over a hidden window that is then minimised",
         over,
         [](TestClient& c, std::uint32_t hidden, std::uint32_t) { c.unmap(hidden); },
         {250, 200, kRed}},
        {"mapped over a hidden window that is then closed",
         over,
         [](TestClient& c, std::uint32_t hidden, std::uint32_t) { c.destroy(hidden); },
         {250, 200, kRed}},
        {"grown over a hidden window",
         {.x = 20, .y = 20, .width = 60, .height = 60, .color = kRed, .backgroundNone = true},
         [](TestClient& c, std::uint32_t, std::uint32_t unpainted) {
             c.resize(unpainted, 300, 250);
         },
         {200, 200, kRed}},
        {"grown over a hidden window that then moves away",
         {.x = 20, .y = 20, .width = 60, .height = 60, .color = kRed, .backgroundNone = true},
         [](TestClient& c, std::uint32_t hidden, std::uint32_t unpainted) {
             c.resize(unpainted, 300, 250);
             c.move(hidden, 480, 380);
         },
         {200, 200, kRed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t hidden = client->create(hiddenDesign);
        // The compositor has put it on the screen.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!looksLike(onScreen(250, 200), kGreen)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(10ms);
        }
        auto unpainted = std::make_unique<ProbeProcess>(xvfb->display(), c.unpainted);
        ASSERT_NE(unpainted->window(), 0u);
        c.then(*client, hidden, unpainted->window());

        Picture picture = capturedPicture();
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(hiddenPixels(picture), 0);
        EXPECT_TRUE(looksLike(picture.at(650, 80), kGrey));  // far from both

        // Once drawn, the window shows as it is.
        client->fill(unpainted->window(), c.inside.color);
        picture = capturedPicture();
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(hiddenPixels(picture), 0);
        EXPECT_TRUE(looksLike(picture.at(c.inside.x, c.inside.y), c.inside.color))
            << std::hex << picture.at(c.inside.x, c.inside.y);

        unpainted.reset();
        client->destroy(hidden);
    }
}

// A running peerlet follows windows between requests: one that draws itself
// as soon as it is shown, over a hidden window, shows as it drew.
TEST_P(ComposedCaptureTest, AWindowThatDrawsOnceShownIsNotCovered) {
    std::uint32_t hidden =
        client->create({.x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen});
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!looksLike(onScreen(250, 200), kGreen)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(10ms);
    }
    int following = damageObjectsOfPeerlet();
    ASSERT_GE(following, 0);
    ProbeProcess window(
        xvfb->display(),
        {.x = 150, .y = 150, .width = 200, .height = 100, .color = kRed, .backgroundNone = true});
    ASSERT_NE(window.window(), 0u);
    // Its owner draws once peerlet follows it (no request in between).
    while (damageObjectsOfPeerlet() <= following) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "peerlet never followed it";
        std::this_thread::sleep_for(5ms);
    }
    client->fill(window.window(), kRed);
    Picture picture = capturedPicture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_EQ(hiddenPixels(picture), 0);
    EXPECT_TRUE(looksLike(picture.at(250, 200), kRed)) << std::hex << picture.at(250, 200);
    client->destroy(hidden);
}

INSTANTIATE_TEST_SUITE_P(Compositors, ComposedCaptureTest, ::testing::ValuesIn(kCompositors),
                         [](const ::testing::TestParamInfo<Compositor>& param) {
                             return std::string(param.param.name);
                         });

// A compositing manager that draws the screen without redirecting a window
// leaves no window pixmap to compose from: the capture is refused rather
// than read from the screen it draws.
TEST(ComposedCaptureRefusal, RefusesWhenTheWindowsCannotBeComposed) {
    test_support::Xvfb xvfb(smallScreen());
    ASSERT_TRUE(xvfb.running());
    ProbeProcess desktop(xvfb.display(),
                         WindowDesign{.width = kWidth, .height = kHeight, .color = kGrey});
    ASSERT_NE(desktop.window(), 0u);
    auto owner = ::x11::Connection::open(xvfb.display().c_str());
    ASSERT_TRUE(owner);
    xcb_connection_t* conn = owner->get();
    xcb_window_t window = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, owner->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_atom_t selection = ::x11::internAtom(*owner, "_NET_WM_CM_S0");

    auto capture = [&] {
        test_support::PipedChild peerlet(PEERLET_PROGRAM, {}, {"DISPLAY=" + xvfb.display()});
        json request = {{"id", 7},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        peerlet.write(request.dump() + "\n");
        std::string line = peerlet.readLines(1, 60s);
        return line.empty() ? json::object() : json::parse(line);
    };
    xcb_set_selection_owner(conn, window, selection, XCB_CURRENT_TIME);
    owner->sync();
    EXPECT_EQ(capture(), (json{{"id", 7}, {"ok", false}, {"error", "capture_failed"}}));

    xcb_set_selection_owner(conn, XCB_WINDOW_NONE, selection, XCB_CURRENT_TIME);
    owner->sync();
    EXPECT_EQ(capture()["ok"], true);
}

}  // namespace
