// SPDX-License-Identifier: Apache-2.0
// What the peerlet desktop tests run beside peerlet (a compositing or
// window manager) and how they read what a client holds on the server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "x11/connection.h"

namespace x11_test {

// A program run on the test's display until the object goes away.
class Background {
  public:
    Background(const std::vector<std::string>& argv, const std::string& display);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

  private:
    pid_t pid_ = -1;
};

// Makes a 64x64 pixmap of `color` (0xRRGGBB) on `connection`'s screen, names
// it as the desktop background (_XROOTPMAP_ID) and tiles the root with it,
// as a desktop setter does. Returns the pixmap.
std::uint32_t setRootBackground(const ::x11::Connection& connection, std::uint32_t color);

// The same by a setter process that keeps its pixmap and quits (feh,
// xsetroot): the pixmap stays with no client behind it. True once done.
bool setRootBackgroundAndQuit(const std::string& display, std::uint32_t color);

// How many Damage objects the client of process `pid` holds on the server
// (X-Resource); -1 when no client of that process is found.
int damageObjectsOf(const ::x11::Connection& watcher, pid_t pid);

}  // namespace x11_test
