// SPDX-License-Identifier: Apache-2.0
// Shell commands for the host tests: X clients (xrandr, xterm, xauth) and
// the example host, run with a display of the test's choosing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace host_test {

// Runs `script` with /bin/sh, `environment` entries added to the test's own.
test_support::ChildResult shell(const std::string& script,
                                const std::vector<std::string>& environment = {});

// Runs a helper on `input` with `environment` entries added and returns its
// answers, one per line; expects exit status 0 and nothing on standard error.
std::vector<nlohmann::json> answersOf(const char* program, const std::string& input,
                                      const std::vector<std::string>& environment);

// Calls `done` until it holds or `deadline` has passed; true when it held.
bool waitFor(const std::function<bool()>& done,
             std::chrono::seconds deadline = std::chrono::seconds(30));

// A scratch directory, removed with everything in it when the object goes.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);

// The 32-bit FNV-1a hash of a monitor name: the display id peerlet gives it.
std::uint32_t fnv1a(const std::string& text);

}  // namespace host_test
