// SPDX-License-Identifier: Apache-2.0
// The screen as a compositing manager would show it, built from the windows'
// own contents instead of read from the screen. A compositing manager draws
// the screen itself, from every window's offscreen pixmap, with translucency,
// shadows and fades: what it shows of a window that must not be seen cannot
// be painted over afterwards. So where one runs, the image is composed anew
// through the Composite and Render extensions from the windows that may be
// seen, and the others are simply not drawn. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/frame_grabber.h"

namespace peerlet::x11 {

// A top-level window to draw, with its geometry as the window tree read it.
struct Layer {
    xcb_window_t frame = XCB_WINDOW_NONE;   // the child of the root
    xcb_window_t client = XCB_WINDOW_NONE;  // where the opacity may be set instead
    std::int32_t x = 0, y = 0;              // outer corner of the border, root coordinates
    std::int32_t width = 0, height = 0;     // including the border on both sides
    std::vector<xcb_rectangle_t> shape;     // bounding region relative to (x, y)
    // Painted black over the window, relative to (x, y): what its pixmap
    // may hold of other windows that its owner has not drawn over yet.
    std::vector<xcb_rectangle_t> unpainted;
};

class CompositedFrame {
  public:
    explicit CompositedFrame(std::shared_ptr<Connection> connection);
    ~CompositedFrame();
    CompositedFrame(const CompositedFrame&) = delete;
    CompositedFrame& operator=(const CompositedFrame&) = delete;

    // Names the atoms and checks the extensions the other calls need, once
    // per connection; they do it themselves when it was not done. Throws
    // PlatformError when the connection broke.
    void prepare();

    // True when a compositing manager owns the screen's _NET_WM_CM_S<n>
    // selection: asked, then answered, so that the question can share a
    // round trip.
    ::x11::Asked<xcb_get_selection_owner_cookie_t> askCompositor();
    bool compositorRunning(::x11::Asked<xcb_get_selection_owner_cookie_t> asked);

    // The pixels of `area` (root coordinates): the root background, then
    // `layers` bottom-most first, each from its own pixmap, blended by its
    // alpha and _NET_WM_WINDOW_OPACITY and clipped to its shape, its
    // unpainted part black. Meant to
    // run with the server grabbed. Throws PlatformError when any of it
    // fails (an extension is missing, a window's pixmap cannot be named):
    // the screen as the compositor drew it is never the fallback. The pixels
    // stay valid until the grabber's next grab.
    // Without `rootBackground` the root is drawn black.
    FramePixels compose(const Box& area, const std::vector<Layer>& layers, FrameGrabber& grabber,
                        bool rootBackground = true);

    // True when none of `windows` is redirected (naming its pixmap fails):
    // they draw straight to the screen, as a compositing manager that
    // unredirected the screen (a full-screen window) leaves them. Throws
    // PlatformError when the connection broke.
    bool noneRedirected(const std::vector<xcb_window_t>& windows);

  private:
    std::shared_ptr<Connection> connection_;
    bool prepared_ = false;
    bool extensionsUsable_ = false;  // Composite 0.2 and Render 0.10
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t opacity_ = XCB_ATOM_NONE;
    xcb_atom_t rootPixmap_ = XCB_ATOM_NONE;
    xcb_atom_t esetrootPixmap_ = XCB_ATOM_NONE;
};

}  // namespace peerlet::x11
