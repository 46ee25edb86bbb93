// SPDX-License-Identifier: Apache-2.0
// Windows for the X11 tests: a plain X client with its own connection that
// makes windows with a chosen colour, WM_CLASS, _NET_WM_PID and shape.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x11/connection.h"

namespace x11_test {

// Window colours the pixel tests look for (0xRRGGBB).
namespace colour {
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kGrey = 0x808080;
inline constexpr std::uint32_t kWhite = 0xffffff;
inline constexpr std::uint32_t kRed = 0xff0000;
inline constexpr std::uint32_t kGreen = 0x00ff00;
inline constexpr std::uint32_t kBlue = 0x0000ff;
inline constexpr std::uint32_t kYellow = 0xffff00;
}  // namespace colour

struct WindowDesign {
    int x = 0, y = 0, width = 100, height = 100;
    std::uint32_t color = 0xff0000;  // 0xRRGGBB
    std::optional<std::string> wmClass{};
    std::optional<std::uint32_t> netWmPid{};
    std::optional<std::string> name{};  // WM_NAME
    bool roundShape = false;            // a disc instead of the whole rectangle
    bool overrideRedirect = false;
    bool inputOnly = false;  // a window that draws nothing
    // The probe makes a second window of this class right of the first, of
    // the same size and colour, stacked above it.
    std::optional<std::string> secondClass{};
    // _NET_WM_WINDOW_OPACITY, which a compositing manager blends by.
    std::optional<std::uint32_t> opacity{};
    // A 32-bit ARGB window whose colour has this alpha (needs a server with
    // a depth-32 visual, which Composite brings).
    std::optional<std::uint8_t> alpha{};
    // No background: the server paints nothing when it maps or grows, and
    // the window shows whatever its pixmap started with until drawn into.
    bool backgroundNone = false;
    // The window to make it in (TestClient only); 0: the root.
    std::uint32_t parent = 0;
    // The id to make it under (TestClient only): one of that client's own
    // windows, destroyed since; 0: a new id.
    std::uint32_t reusedId = 0;
};

class TestClient {
  public:
    // `display` like ":5" or "localhost:5"; a TCP display makes a client
    // whose process the server cannot name.
    explicit TestClient(const std::string& display);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool ok() const;
    // Creates and maps the window; returns once the server has shown it.
    std::uint32_t create(const WindowDesign& design);
    void raise(std::uint32_t window);
    void move(std::uint32_t window, int x, int y);
    void resize(std::uint32_t window, int width, int height);
    // Fills all of `window` (of any client) with a colour, as its owner
    // drawing would.
    void fill(std::uint32_t window, std::uint32_t color);
    void destroy(std::uint32_t window);
    void unmap(std::uint32_t window);
    // Does what a window manager does with a new client: puts `window` (of
    // any client) into `frame` at (x, y) and marks it with WM_STATE.
    void adopt(std::uint32_t frame, std::uint32_t window, int x, int y);
    // Marks `window` (of any client) with WM_STATE where it is, as a window
    // manager does once it manages it.
    void markManaged(std::uint32_t window);
    // Puts `window` (of any client) inside `parent` at (x, y), above its
    // siblings, as XEmbed and `xterm -into` do: no WM_STATE.
    void embed(std::uint32_t parent, std::uint32_t window, int x, int y);
    // Names `window` on the root as an EWMH window manager's check window
    // (_NET_SUPPORTING_WM_CHECK): its maker is the window manager.
    void claimWindowManager(std::uint32_t window);
    // Changes what `window` (of any client) states of itself, as its owner
    // would: the class half of WM_CLASS, and _NET_WM_PID.
    void setClass(std::uint32_t window, const std::string& wmClass);
    void setClaimedPid(std::uint32_t window, std::uint32_t pid);
    void sync();

  private:
    void writeClass(std::uint32_t window, const std::string& wmClass);
    void writeClaimedPid(std::uint32_t window, std::uint32_t pid);
    void writeWmState(std::uint32_t window);

    std::shared_ptr<::x11::Connection> connection_;
    xcb_connection_t* conn_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
};

// The probe: another process with one such window, alive until the object
// goes away.
class ProbeProcess {
  public:
    ProbeProcess(const std::string& display, const WindowDesign& design);
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    int pid() const { return pid_; }
    std::uint32_t window() const { return window_; }

  private:
    int pid_ = -1;
    int stdinFd_ = -1;
    std::uint32_t window_ = 0;
};

// The probe's command line for a design, and back.
std::vector<std::string> probeArguments(const WindowDesign& design);
WindowDesign parseProbeArguments(const std::vector<std::string>& args);

}  // namespace x11_test
