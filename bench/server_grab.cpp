// SPDX-License-Identifier: Apache-2.0
// How long a running peerlet holds the X server grabbed during a capture,
// as another client sees it: the longest wait for an answer of a client that
// asks the server without pause (the grab holds every other client's
// requests), over each capture of a private 1920x1080 Xvfb desktop with 20
// top-level windows, its wallpaper repainted before each capture (a full
// read). On the plain desktop, where the grab covers the window walk and the
// read of the changed rows, and under xcompmgr, where it covers the walk and
// the composition of the windows that may be seen. The same client's longest
// wait over as long a time without a capture is the floor of the figure.
// Usage: server_grab [CAPTURES]   (default 200)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "bench/display_id.h"
#include "bench/freeze_witness.h"
#include "bench/piped_helper.h"
#include "bench/x11_desktop.h"
#include "bench/x11_desktop_changes.h"
#include "tests/support/xvfb.h"

namespace {

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(std::lround(share * static_cast<double>(values.size() - 1)));
    return values[std::min(at, values.size() - 1)];
}

// xcompmgr on the display until the object goes, once it owns the
// compositing manager selection.
class Compositor {
  public:
    explicit Compositor(const std::string& display) {
        pid_ = fork();
        if (pid_ == 0) {
            execlp("xcompmgr", "xcompmgr", "-d", display.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const std::string name = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr);
        for (int i = 0; atom != nullptr && i < 1000 && !running_; ++i) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            running_ = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
            if (!running_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::free(atom);
        xcb_disconnect(c);
    }
    ~Compositor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    bool running() const { return running_; }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
};

// The longest waits during each capture, and during as long without one.
bool measure(const char* name, const std::string& display, int captures) {
    bench::Repainter repaint(display, 1920, 1080);
    bench::Helper peerlet(PEERLET_PROGRAM, display);
    bench::FreezeWitness witness(display);
    const std::string id = bench::displayIdOf("screen");
    std::vector<double> held;
    std::vector<double> floor;
    for (int i = -3; i < captures; ++i) {
        repaint.whole();
        peerlet.awaitIdle();
        witness.reset();
        const double took = peerlet.capture(id);
        const double longest = witness.longestMillis();
        if (took < 0) {
            std::fprintf(stderr, "capture failed: %.200s\n", peerlet.lastLine().c_str());
            return false;
        }
        witness.reset();
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(took));
        if (i >= 0) {
            held.push_back(longest);
            floor.push_back(witness.longestMillis());
        }
    }
    std::printf("%-24s %8.2f %8.2f %8.2f   %8.2f %8.2f\n", name, percentile(held, 0.5),
                percentile(held, 0.99), percentile(held, 1.0), percentile(floor, 0.5),
                percentile(floor, 0.99));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int captures = argc > 1 ? std::atoi(argv[1]) : 200;
    test_support::Xvfb server(test_support::XvfbOptions{});
    if (!server.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    bench::X11Desktop desktop(server.display(), 1920, 1080, 20);
    if (!desktop.ok()) {
        std::fprintf(stderr, "the desktop did not start\n");
        return 1;
    }
    std::printf(
        "peerlet, %d full captures of 1920x1080 with 20 windows: longest wait of another "
        "client (ms)\n",
        captures);
    std::printf("%-24s %8s %8s %8s   %8s %8s\n", "desktop", "p50", "p99", "max", "floor p50",
                "p99");
    if (!measure("plain", server.display(), captures)) {
        return 1;
    }
    Compositor compositor(server.display());
    if (!compositor.running()) {
        std::fprintf(stderr, "xcompmgr did not start\n");
        return 1;
    }
    return measure("composited (xcompmgr)", server.display(), captures) ? 0 : 1;
}
