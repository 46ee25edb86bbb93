// SPDX-License-Identifier: Apache-2.0
// A private headless sway for end-to-end tests: its own runtime folder and
// configuration, outputs of the given sizes, scales and places, stopped when
// the object goes away. sway refuses to run as root; under root it runs as "nobody", which
// then owns the runtime folder (root clients still reach its sockets).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wayland_test {

// One output: its mode, its scale, and where its corner lies in the
// compositor's logical layout.
struct OutputShape {
    int width = 0, height = 0;
    double scale = 1;
    int x = 0, y = 0;
};

class HeadlessSway {
  public:
    // One output of the given size at 0,0.
    HeadlessSway(int width, int height);
    // HEADLESS-1, HEADLESS-2, ... as given; the compositor is ready once
    // every one of them is in its layout.
    explicit HeadlessSway(const std::vector<OutputShape>& outputs);
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // False when sway could not be started here; tests then skip.
    bool running() const { return !swaySocket_.empty(); }
    // "XDG_RUNTIME_DIR=…", "WAYLAND_DISPLAY=…", "SWAYSOCK=…" for a client.
    std::vector<std::string> environment() const;
    const std::string& swaySocket() const { return swaySocket_; }

  private:
    std::string runtimeDir_;
    std::string waylandDisplay_;
    std::string swaySocket_;
    pid_t pid_ = -1;
};

// The name of the first output HeadlessSway creates, and of the n-th (from 1).
inline constexpr const char* kOutputName = "HEADLESS-1";
std::string outputName(int n);

}  // namespace wayland_test
