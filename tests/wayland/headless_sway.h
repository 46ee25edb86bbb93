// SPDX-License-Identifier: Apache-2.0
// A private headless sway for end-to-end tests: its own runtime folder and
// configuration, one output of the given size, stopped when the object goes
// away. sway refuses to run as root; under root it runs as "nobody", which
// then owns the runtime folder (root clients still reach its sockets).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wayland_test {

class HeadlessSway {
  public:
    HeadlessSway(int width, int height);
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

// The name of the output HeadlessSway creates.
inline constexpr const char* kOutputName = "HEADLESS-1";

}  // namespace wayland_test
