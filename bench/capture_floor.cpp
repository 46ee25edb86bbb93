// SPDX-License-Identifier: Apache-2.0
// A running peerlet's capture against the floor of what a capture cannot
// avoid, measured in the same run on the same private Xvfb desktop: one
// MIT-SHM grab of the display (scaled into 1920 x 1200 with one box filter
// where the display is larger), one single-thread TurboJPEG encode into a
// buffer sized once, and the base64 of the result. Runs alternate between
// the floor and the helpers, so that a busy machine slows both alike; the
// figures that matter are the ratios.
//
// Scenarios: a 1920x1080 and a 2560x1440 desktop with 20 top-level windows
// (peerlet, and peerlet with its banded encoder off); 1,000 top-level windows
// against 20, with the longest time another client waited for the server
// during the captures (the server grab); the first capture of a fresh
// process that has readied itself against a warm one; and a repeat capture after a 200x100 region
// was repainted against a capture after the whole wallpaper was.
//
// peerlet encodes again only what changed since its previous capture, so
// before every capture but the repeat ones the whole wallpaper is repainted
// with another picture: those are full captures.
// Usage: capture_floor [RUNS]   (default 30)
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include "bench/floor_bench.h"
#include "bench/screen_content.h"
#include "common/base64.h"
#include "peerlet/x11/frame_grabber.h"
#include "tests/support/xvfb.h"

namespace {

using bench::Clock;
using bench::Cpus;
using bench::displayIdOf;
using bench::Helper;
using bench::median;
using bench::millisSince;
using bench::PinnedToCpu;
using bench::ratio;
using bench::Timings;

// A desktop drawn by a process of its own: a wallpaper of screen-like
// content on the root window and `windows` small top-level windows.
class Desktop {
  public:
    Desktop(const std::string& display, int width, int height, int windows) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(hold_) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(hold_[1]);
            draw(display, width, height, windows);
            char done = 1;
            (void)!write(ready[1], &done, 1);
            char ignored;
            (void)!read(hold_[0], &ignored, 1);  // until the bench lets go
            _exit(0);
        }
        close(ready[1]);
        close(hold_[0]);
        char done = 0;
        ok_ = read(ready[0], &done, 1) == 1;
        close(ready[0]);
    }
    ~Desktop() {
        close(hold_[1]);
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return ok_; }

  private:
    static void draw(const std::string& display, int width, int height, int windows) {
        xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        const peerlet::Image wallpaper = bench::desktop(width, height);
        xcb_pixmap_t pixmap = xcb_generate_id(conn);
        xcb_create_pixmap(conn, screen->root_depth, pixmap, screen->root,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        xcb_gcontext_t gc = xcb_generate_id(conn);
        xcb_create_gc(conn, gc, pixmap, 0, nullptr);
        const int rows = std::max(1, 200000 / wallpaper.stride);
        for (int y = 0; y < height; y += rows) {
            const int n = std::min(rows, height - y);
            xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(n), 0,
                          static_cast<std::int16_t>(y), 0, screen->root_depth,
                          static_cast<std::uint32_t>(n * wallpaper.stride),
                          wallpaper.data() + static_cast<std::size_t>(y) * wallpaper.stride);
        }
        xcb_change_window_attributes(conn, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(conn, 0, screen->root, 0, 0, 0, 0);
        for (int i = 0; i < windows; ++i) {
            xcb_window_t w = xcb_generate_id(conn);
            const std::uint32_t values[] = {0x204060u + static_cast<std::uint32_t>(i) * 0x010305u};
            xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root,
                              static_cast<std::int16_t>((i * 47) % (width - 40)),
                              static_cast<std::int16_t>((i * 31) % (height - 30)), 40, 30, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                              values);
            xcb_map_window(conn, w);
        }
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }

    pid_t pid_ = -1;
    int hold_[2] = {-1, -1};
    bool ok_ = false;
};

// Paints the root window, below the windows, with one of two wallpapers:
// the screen-like one the desktop shows and the same rolled down by a few
// rows, so that every band of the screen changes from one to the other.
class Repainter {
  public:
    Repainter(const std::string& display, int width, int height)
        : conn_(xcb_connect(display.c_str(), nullptr)), width_(width), height_(height) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        root_ = screen->root;
        const peerlet::Image wallpaper = bench::desktop(width, height);
        gc_ = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc_, root_, 0, nullptr);
        for (int which = 0; which < 2; ++which) {
            pixmaps_[which] = xcb_generate_id(conn_);
            xcb_create_pixmap(conn_, screen->root_depth, pixmaps_[which], root_,
                              static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height));
            const int roll = which * 40;
            for (int y = 0; y < height; ++y) {
                const int from = (y + height - roll) % height;
                xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmaps_[which], gc_,
                              static_cast<std::uint16_t>(width), 1, 0, static_cast<std::int16_t>(y),
                              0, screen->root_depth, static_cast<std::uint32_t>(wallpaper.stride),
                              wallpaper.data() + static_cast<std::size_t>(from) * wallpaper.stride);
            }
        }
        sync();
    }
    ~Repainter() { xcb_disconnect(conn_); }

    // The whole screen, with the other wallpaper than last time.
    void whole() {
        current_ = 1 - current_;
        copy(current_, 0, 0, width_, height_);
    }
    // A region, from the other wallpaper; the next whole() paints that one
    // everywhere.
    void region(int x, int y, int width, int height) { copy(1 - current_, x, y, width, height); }

  private:
    void copy(int which, int x, int y, int width, int height) {
        xcb_copy_area(conn_, pixmaps_[which], root_, gc_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
        sync();
    }
    void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    xcb_connection_t* conn_;
    int width_, height_;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_pixmap_t pixmaps_[2] = {0, 0};
    int current_ = 0;
};

// Moves the topmost window of the screen by a pixel each time, so that the
// windows' structure changed before the next capture.
class Mover {
  public:
    explicit Mover(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(conn_, xcb_query_tree(conn_, screen->root), nullptr);
        if (tree != nullptr && xcb_query_tree_children_length(tree) > 0) {
            window_ = xcb_query_tree_children(tree)[xcb_query_tree_children_length(tree) - 1];
        }
        free(tree);
    }
    ~Mover() { xcb_disconnect(conn_); }

    void nudge() {
        step_ = 1 - step_;
        const std::uint32_t x = 10 + static_cast<std::uint32_t>(step_);
        xcb_configure_window(conn_, window_, XCB_CONFIG_WINDOW_X, &x);
        free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }

  private:
    xcb_connection_t* conn_;
    xcb_window_t window_ = 0;
    int step_ = 0;
};

// What no capture can avoid, with every buffer made once.
class Floor {
  public:
    explicit Floor(const std::string& display)
        : connection_(::x11::Connection::open(display.c_str())),
          grabber_(connection_),
          handle_(tjInitCompress()) {}
    ~Floor() { tjDestroy(handle_); }

    double capture(int width, int height) {
        const auto start = Clock::now();
        peerlet::x11::FramePixels frame = grabber_.grab(0, 0, width, height);
        const std::uint8_t* pixels = frame.data;
        int stride = frame.stride;
        double scale = std::min({1.0, 1920.0 / width, 1200.0 / height});
        const int outWidth = static_cast<int>(width * scale);
        const int outHeight = static_cast<int>(height * scale);
        if (outWidth != width) {
            scaled_.resize(static_cast<std::size_t>(outWidth) * outHeight * 4);
            libyuv::ARGBScale(frame.data, frame.stride, width, height, scaled_.data(), outWidth * 4,
                              outWidth, outHeight, libyuv::kFilterBox);
            pixels = scaled_.data();
            stride = outWidth * 4;
        }
        const unsigned long bound = tjBufSize(outWidth, outHeight, TJSAMP_420);
        if (jpeg_.size() < bound) {
            jpeg_.resize(bound);
        }
        unsigned char* out = jpeg_.data();
        unsigned long size = bound;
        tjCompress2(handle_, pixels, outWidth, stride, outHeight, TJPF_BGRX, &out, &size,
                    TJSAMP_420, 60, TJFLAG_NOREALLOC);
        text_.resize(common::base64JsonEscapedBound(size));
        common::base64JsonEscapedInto(text_.data(), jpeg_.data(), size);
        return millisSince(start);
    }

  private:
    std::shared_ptr<::x11::Connection> connection_;
    peerlet::x11::FrameGrabber grabber_;
    tjhandle handle_;
    std::vector<std::uint8_t> scaled_, jpeg_;
    std::string text_;
};

// The longest time another client waits for an answer from the server while
// it runs: how long the server was held by someone else.
class FreezeWitness {
  public:
    explicit FreezeWitness(const std::string& display)
        : conn_(xcb_connect(display.c_str(), nullptr)), thread_([this] { run(); }) {}
    ~FreezeWitness() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(conn_);
    }
    double longestMillis() const { return static_cast<double>(longest_.load()) / 1000.0; }
    void reset() { longest_ = 0; }

  private:
    void run() {
        while (!stop_) {
            const auto start = Clock::now();
            free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
            const auto micros =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            long seen = longest_.load();
            while (micros > seen && !longest_.compare_exchange_weak(seen, micros)) {
            }
        }
    }
    xcb_connection_t* conn_;
    std::atomic<bool> stop_{false};
    std::atomic<long> longest_{0};
    std::thread thread_;
};

struct Series {
    Timings floor, banded, oneThread;
};

void printRatios(const char* what, const Series& s) {
    std::printf(
        "%-28s floor %6.2f ms | peerlet %6.2f ms = %.2fx floor | banded encoder off "
        "%6.2f ms = %.2fx floor\n",
        what, median(s.floor), median(s.banded), ratio(s.banded, s.floor), median(s.oneThread),
        ratio(s.oneThread, s.floor));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 30;
    const Cpus cpus;
    bench::printCpuSpeeds(cpus);
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{2560, 1440}}) {
        test_support::XvfbOptions options;
        options.width = width;
        options.height = height;
        test_support::Xvfb xvfb(options);
        const std::string id = displayIdOf("screen");
        Repainter repaint(xvfb.display(), width, height);
        Series few;
        std::string peak;
        {
            Desktop desktop(xvfb.display(), width, height, 20);
            Floor floor(xvfb.display());
            Helper banded(PEERLET_PROGRAM, {"DISPLAY=" + xvfb.display()});
            Helper oneThread(PEERLET_ONE_THREAD_PROGRAM, {"DISPLAY=" + xvfb.display()});
            for (int i = -3; i < runs; ++i) {  // three to warm up
                const int cpu = cpus.forRun(i + 3);
                const PinnedToCpu pinned(cpus, cpu, {banded.pid(), oneThread.pid()});
                repaint.whole();
                // Each goes first, second and third in turn: the first after
                // a repaint finds the screen's pixels in the cache, and each
                // finds the machine as the one before left it.
                double f = 0, b = 0, o = 0;
                for (int turn = 0; turn < 3; ++turn) {
                    switch ((i + 3 + turn) % 3) {
                        case 0:
                            f = floor.capture(width, height);
                            break;
                        case 1:
                            b = banded.capture(id);
                            break;
                        default:
                            o = oneThread.capture(id);
                            break;
                    }
                }
                if (b < 0 || o < 0) {
                    std::fprintf(stderr, "capture failed: %.200s\n", banded.lastLine().c_str());
                    return 1;
                }
                if (i >= 0) {
                    few.floor.add(cpu, f);
                    few.banded.add(cpu, b);
                    few.oneThread.add(cpu, o);
                }
            }
            peak = banded.peakMemory();
        }
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        printRatios((size + ", 20 windows").c_str(), few);
        std::printf("%-28s peerlet peak memory %s\n", "", peak.c_str());

        if (width != 1920) {
            continue;
        }
        // At 20 windows, at 1,000, and at 1,000 with one of them moved
        // before each capture (the windows are read again then).
        Timings at20, many, moved;
        std::vector<double> freezeFew, freezeMany, freezeMoved;
        {
            FreezeWitness witness(xvfb.display());
            for (int windows : {20, 1000, -1000}) {
                Desktop desktop(xvfb.display(), width, height, std::abs(windows));
                Helper helper(PEERLET_PROGRAM, {"DISPLAY=" + xvfb.display()});
                Mover mover(xvfb.display());
                Timings& times = windows == 20 ? at20 : windows > 0 ? many : moved;
                std::vector<double>& waits = windows == 20 ? freezeFew
                                             : windows > 0 ? freezeMany
                                                           : freezeMoved;
                for (int i = -3; i < runs; ++i) {
                    const int cpu = cpus.forRun(i + 3);
                    const PinnedToCpu pinned(cpus, cpu, {helper.pid()});
                    repaint.whole();
                    if (windows < 0) {
                        mover.nudge();
                    }
                    witness.reset();
                    const double t = helper.capture(id);
                    if (t < 0) {
                        std::fprintf(stderr, "capture failed: %.200s\n", helper.lastLine().c_str());
                        return 1;
                    }
                    if (i >= 0) {
                        times.add(cpu, t);
                        waits.push_back(witness.longestMillis());
                    }
                }
            }
        }
        // The other client asks without pause and takes a core while it
        // does: the 20-window captures of the first block, timed without
        // it, are the second reference.
        std::printf(
            "%-28s peerlet %6.2f ms = %.2fx the capture at 20 windows (%6.2f ms), %.2fx the "
            "one without the other client (%6.2f ms); longest wait of another client %.2f ms "
            "(at 20 windows %.2f ms)\n",
            "1920x1080, 1000 windows", median(many), ratio(many, at20), median(at20),
            ratio(many, few.banded), median(few.banded), median(freezeMany), median(freezeFew));
        std::printf(
            "%-28s peerlet %6.2f ms = %.2fx the capture at 20 windows, %.2fx the one without the "
            "other client; longest wait of another client %.2f ms\n",
            "  one moved before each", median(moved), ratio(moved, at20), ratio(moved, few.banded),
            median(freezeMoved));

        Timings first, warm;
        {
            Desktop desktop(xvfb.display(), width, height, 20);
            for (int start = 0; start < std::max(5, runs / 2); ++start) {
                Helper helper(PEERLET_PROGRAM, {"DISPLAY=" + xvfb.display()});
                // A host starts the helper before it needs it: the first
                // capture follows an answered request, not the exec.
                helper.version();
                helper.awaitIdle();
                const int cpu = cpus.forRun(start);
                const PinnedToCpu pinned(cpus, cpu, {helper.pid()});
                repaint.whole();
                first.add(cpu, helper.capture(id));
                for (int i = 0; i < 9; ++i) {
                    repaint.whole();
                    const double t = helper.capture(id);
                    if (i == 8) {
                        warm.add(cpu, t);
                    }
                }
            }
        }
        std::printf("%-28s first capture %6.2f ms = %.2fx the tenth (%6.2f ms)\n",
                    "1920x1080, fresh process", median(first), ratio(first, warm), median(warm));

        Timings full, repeat;
        double fullCpu = 0, repeatCpu = 0;
        {
            Desktop desktop(xvfb.display(), width, height, 20);
            Helper helper(PEERLET_PROGRAM, {"DISPLAY=" + xvfb.display()});
            for (int i = -3; i < runs; ++i) {
                const int cpu = cpus.forRun(i + 3);
                const PinnedToCpu pinned(cpus, cpu, {helper.pid()});
                repaint.whole();
                const double cpu0 = helper.cpuMillis();
                const double f = helper.capture(id);
                const double cpu1 = helper.cpuMillis();
                // Somewhere else each time, across a band boundary or not.
                repaint.region(100 + (i + 3) * 97 % 1500, 150 + (i + 3) * 61 % 800, 200, 100);
                const double r = helper.capture(id);
                if (i >= 0) {
                    fullCpu += cpu1 - cpu0;
                    repeatCpu += helper.cpuMillis() - cpu1;
                }
                if (f < 0 || r < 0) {
                    std::fprintf(stderr, "capture failed: %.200s\n", helper.lastLine().c_str());
                    return 1;
                }
                if (i >= 0) {
                    full.add(cpu, f);
                    repeat.add(cpu, r);
                }
            }
        }
        std::printf(
            "%-28s repeat capture %6.2f ms = %.2fx a full capture (%6.2f ms); CPU time "
            "%.2fx (%.2f ms against %.2f ms)\n",
            "1920x1080, 200x100 repainted", median(repeat), ratio(repeat, full), median(full),
            repeatCpu / fullCpu, repeatCpu / runs, fullCpu / runs);
    }
    return 0;
}
