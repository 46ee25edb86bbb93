// SPDX-License-Identifier: Apache-2.0
// A running peerlet's capture of a 1920x1080 GNOME Shell monitor against the
// shell's own screenshot route, measured in the same run on the same private
// headless shell (GNOME Shell on Wayland, the build tree's peerlet
// extension): paint_to_content plus composite_to_stream into PNG, called
// over D-Bus by this benchmark as peerlet calls its extension; and the bare
// paint (paint_to_content alone, timed inside the shell) plus one
// single-thread JPEG encode of a 1080p screen, the floor of any capture that
// paints in the shell and encodes outside it. A maximised window shows a
// screen-like picture, so that the encoders meet real content.
// Printed: the medians, peerlet as a multiple of the PNG route and of the
// floor. The shell's main thread paints once per peerlet capture.
// Usage: gnome_capture [RUNS]   (default 20)
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/floor_encoder.h"
#include "bench/piped_helper.h"
#include "bench/screen_content.h"
#include "bench/timings.h"
#include "tests/gnome/gnome_shell.h"
#include "tests/support/piped_child.h"

namespace {

using bench::Clock;
using bench::median;
using bench::millisSince;

constexpr int kWidth = 1920, kHeight = 1080;

// The benchmark extension's calls, timed from this process.
class ShellRoute {
  public:
    explicit ShellRoute(const std::string& address) {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
            sd_bus_unref(bus_);
            bus_ = nullptr;
        }
    }
    ~ShellRoute() { sd_bus_flush_close_unref(bus_); }
    ShellRoute(const ShellRoute&) = delete;
    ShellRoute& operator=(const ShellRoute&) = delete;

    // Milliseconds of the PNG route from the call to its answer; negative
    // on failure.
    double png(double& inShellPaint) {
        const auto start = Clock::now();
        sd_bus_message* reply = nullptr;
        sd_bus_error error{};
        double paint = 0, total = 0;
        std::uint64_t bytes = 0;
        const int r = sd_bus_call_method(bus_, "org.peerlet.Bench", "/org/peerlet/Bench",
                                         "org.peerlet.Bench1", "PngRoute", &error, &reply, "ii",
                                         kWidth, kHeight);
        const double elapsed = millisSince(start);
        const bool ok = r >= 0 && sd_bus_message_read(reply, "ddt", &paint, &total, &bytes) >= 0;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        inShellPaint = paint;
        return ok && bytes > 0 ? elapsed : -1;
    }

    // The bare paint, as the shell times it.
    double paint() {
        sd_bus_message* reply = nullptr;
        double ms = -1;
        if (sd_bus_call_method(bus_, "org.peerlet.Bench", "/org/peerlet/Bench",
                               "org.peerlet.Bench1", "PaintOnly", nullptr, &reply, "ii", kWidth,
                               kHeight) < 0 ||
            sd_bus_message_read(reply, "d", &ms) < 0) {
            ms = -1;
        }
        sd_bus_message_unref(reply);
        return ms;
    }
    bool ok() const { return bus_ != nullptr; }

  private:
    sd_bus* bus_ = nullptr;
};

std::string valueOf(const std::vector<std::string>& env, const std::string& name) {
    for (const auto& e : env) {
        if (e.starts_with(name + "=")) {
            return e.substr(name.size() + 1);
        }
    }
    return "";
}

// The screen-like picture as a PPM file.
void writePicture(const std::string& path) {
    const peerlet::Image image = bench::desktop(kWidth, kHeight);
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << kWidth << " " << kHeight << " 255\n";
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = image.data() + static_cast<std::size_t>(y) * image.stride;
        for (const std::uint8_t* pixel = row; pixel < row + std::size_t{kWidth} * 4; pixel += 4) {
            const char rgb[3] = {static_cast<char>(pixel[2]), static_cast<char>(pixel[1]),
                                 static_cast<char>(pixel[0])};
            out.write(rgb, 3);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    gnome_test::GnomeShellOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.extensions = {GNOME_EXTENSION_DIR, BENCH_EXTENSION_DIR};
    gnome_test::GnomeShell shell(options);
    if (!shell.running()) {
        std::fprintf(stderr, "GNOME Shell cannot start here: %s\n", shell.failure().c_str());
        return 1;
    }
    const std::vector<std::string> env = shell.environment();
    const std::string picture = shell.runtimeDir() + "/screen.ppm";
    writePicture(picture);
    std::vector<std::string> windowEnv = env;
    windowEnv.push_back("WINDOW_COLOUR=#000000");
    windowEnv.push_back("WINDOW_SIZE=800x600");
    windowEnv.push_back("WINDOW_IMAGE=" + picture);
    test_support::PipedChild window(COLOUR_WINDOW_PROGRAM, {}, windowEnv);
    if (window.readLines(1, std::chrono::seconds(60)).find("shown") == std::string::npos) {
        std::fprintf(stderr, "the picture's window did not show\n");
        return 1;
    }

    ShellRoute route(valueOf(env, "DBUS_SESSION_BUS_ADDRESS"));
    bench::Helper peerlet(PEERLET_PROGRAM, env);
    peerlet.request("{\"id\":1,\"op\":\"displays\"}\n");
    const std::string line = peerlet.lastLine();
    const auto idStart = line.find("\"displayId\":\"");
    if (!route.ok() || idStart == std::string::npos) {
        std::fprintf(stderr, "no extension or no display: %s\n", line.c_str());
        return 1;
    }
    const std::string id = line.substr(idStart + 13, line.find('"', idStart + 13) - idStart - 13);

    bench::FloorEncoder encoder;
    const peerlet::Image screen = bench::desktop(kWidth, kHeight);
    std::vector<double> captures, pngs, paints, encodes;
    double inShellPaint = 0;
    // One of each first: buffers made, code paths warm.
    peerlet.capture(id);
    route.png(inShellPaint);
    for (int i = 0; i < runs; ++i) {
        const double c = peerlet.capture(id);
        const double p = route.png(inShellPaint);
        const double bare = route.paint();
        const auto start = Clock::now();
        encoder.encode(screen.data(), screen.stride, kWidth, kHeight);
        const double e = millisSince(start);
        if (c < 0 || p < 0 || bare < 0) {
            std::fprintf(stderr, "run %d failed: %s\n", i, peerlet.lastLine().c_str());
            return 1;
        }
        captures.push_back(c);
        pngs.push_back(p);
        paints.push_back(bare);
        encodes.push_back(e);
    }
    const double capture = median(captures), png = median(pngs), paint = median(paints),
                 encode = median(encodes);
    std::printf("1920x1080 GNOME Shell, %d runs (medians, ms)\n", runs);
    std::printf("  peerlet capture (request to answer)   %7.1f\n", capture);
    std::printf("  shell PNG route (call to answer)      %7.1f\n", png);
    std::printf("  bare paint (in the shell)             %7.1f\n", paint);
    std::printf("  one JPEG encode (quality 60)          %7.1f\n", encode);
    std::printf("  peerlet / PNG route                   %7.2f\n", capture / png);
    std::printf("  peerlet / (bare paint + JPEG)         %7.2f\n", capture / (paint + encode));
    return 0;
}
