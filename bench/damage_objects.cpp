// SPDX-License-Identifier: Apache-2.0
// A running peerlet's Damage objects (X-Resource) and capture time on a
// private Xvfb desktop with openbox and picom, while a managed window is
// unmapped and mapped again and again (each time the window manager takes
// it out of its frame and puts it into a new one): the count should stay
// where it started.
//
//   build/release/bench/damage_objects [cycles]   # default 1000
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/piped_child.h"
#include "tests/support/shell.h"
#include "tests/support/xvfb.h"
#include "tests/x11/desktop_programs.h"
#include "tests/x11/test_windows.h"
#include "x11/connection.h"
#include "x11/queries.h"
#include "x11/reply.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Counts a helper's Damage objects and times its captures while a window is unmapped and mapped
// over and over. Each desktop program is started only after the one before it owns its selection,
// which is what this check polls for. The window comes next, then the helper, and a first
// successful capture opens the table. After that each batch of cycles is followed by one capture
// and one count, giving a row per batch.
bool owned(const ::x11::Connection& c, const char* selection) {
    xcb_atom_t atom = ::x11::internAtom(c, selection);
    ::x11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), atom), nullptr));
    // A missing reply counts as not owned, so the caller just goes on polling.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::stoi(argv[1]) : 1000;
    // One row is printed per batch: 1000 cycles give ten rows after the one for 0.
    constexpr int kBatch = 100;
    test_support::XvfbOptions options;
    options.width = 1920;
    options.height = 1080;
    test_support::Xvfb xvfb(options);
    auto watcher = ::x11::Connection::open(xvfb.display().c_str());
    if (!xvfb.running() || !watcher) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    x11_test::Background openbox({"openbox", "--sm-disable"}, xvfb.display());
    // A window manager owns WM_S0 for screen 0. Waiting for it here means the window created later
    // meets a running manager.
    if (!host_test::waitFor([&] { return owned(*watcher, "WM_S0"); })) {
        std::fprintf(stderr, "openbox never ran\n");
        return 1;
    }
    x11_test::Background picom({"picom", "--config", "/dev/null", "--backend", "xrender"},
                               xvfb.display());
    // A compositing manager announces itself for screen 0 by owning this selection.
    if (!host_test::waitFor([&] { return owned(*watcher, "_NET_WM_CM_S0"); })) {
        std::fprintf(stderr, "picom never ran\n");
        return 1;
    }
    x11_test::ProbeProcess window(xvfb.display(),
                                  {.x = 100, .y = 100, .width = 600, .height = 400});
    test_support::PipedChild peerlet(PEERLET_PROGRAM, test_support::StreamModes{},
                                     {"DISPLAY=" + xvfb.display()});
    // Gives the round trip in milliseconds, or -1 when no line came or the answer is not ok. The
    // clock stops before the JSON is parsed, so parsing is not part of the figure.
    auto capture = [&] {
        json request = {{"id", 1},          {"op", "capture"},   {"displayId", "1438993425"},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        auto start = std::chrono::steady_clock::now();
        peerlet.write(request.dump() + "\n");
        std::string line = peerlet.readLines(1, 60s);
        auto took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        bool ok = !line.empty() && json::parse(line)["ok"] == true;
        return ok ? took.count() : -1.0;
    };
    // Early captures may fail while the programs settle; the table starts only after one has
    // worked.
    if (!host_test::waitFor([&] { return capture() >= 0; })) {
        std::fprintf(stderr, "no capture worked\n");
        return 1;
    }
    std::printf("cycles  damage_objects  capture_ms\n");
    std::printf("%6d  %14d  %10.1f\n", 0, x11_test::damageObjectsOf(*watcher, peerlet.pid()),
                capture());
    // --sync makes xdotool wait for each change to take effect, so that an unmap and the map after
    // it stay separate steps.
    std::string cycle = " windowunmap --sync " + std::to_string(window.window()) +
                        " windowmap --sync " + std::to_string(window.window());
    for (int done = 0; done < cycles;) {
        // The last batch may be shorter: 250 cycles run as 100, 100 and 50.
        const int n = std::min(kBatch, cycles - done);
        std::string script = "xdotool";
        for (int i = 0; i < n; ++i) {
            script += cycle;
        }
        // The whole batch is one xdotool command line, so a single process performs all its
        // cycles.
        if (host_test::shell(script, {"DISPLAY=" + xvfb.display()}).exitStatus != 0) {
            std::fprintf(stderr, "xdotool failed\n");
            return 1;
        }
        done += n;
        // Captured in a statement of its own, so the helper has answered a request after the batch
        // before its objects are counted.
        double ms = capture();
        std::printf("%6d  %14d  %10.1f\n", done, x11_test::damageObjectsOf(*watcher, peerlet.pid()),
                    ms);
        // Shows each row at once even when the output goes to a pipe or a file, where stdio would
        // hold it back.
        std::fflush(stdout);
    }
    peerlet.finish(60s);
    return 0;
}
