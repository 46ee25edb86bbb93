// One connection to the X server, with the extensions and atoms the capture
// backend uses. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace peerlet::x11 {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Atoms {
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t netWmPid = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
};

class Connection {
  public:
    // Connects to the default display; `ok()` tells whether that worked.
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const;
    xcb_connection_t* get() const { return conn_; }
    xcb_window_t root() const { return root_; }
    std::uint32_t resourceMask() const { return resourceMask_; }
    std::uint8_t rootDepth() const { return rootDepth_; }
    const Atoms& atoms() const { return atoms_; }

    bool hasRandrMonitors() const { return randrMonitors_; }
    bool hasResource() const { return resource_; }
    bool hasShape() const { return shape_; }
    bool hasShm() const { return shm_; }
    // Called when SHM turns out unusable (e.g. a server on another machine).
    void disableShm() { shm_ = false; }

    // Bits per pixel of the root depth's pixmap format; 0 when unknown.
    int bitsPerPixel() const { return bitsPerPixel_; }
    // True when pixels come least significant byte first (B, G, R, X).
    bool lsbFirst() const { return lsbFirst_; }

    // Throws PlatformError when the connection has broken.
    void check() const;

  private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::uint32_t resourceMask_ = 0;
    std::uint8_t rootDepth_ = 0;
    int bitsPerPixel_ = 0;
    bool lsbFirst_ = false;
    Atoms atoms_;
    bool randrMonitors_ = false;
    bool resource_ = false;
    bool shape_ = false;
    bool shm_ = false;
};

}  // namespace peerlet::x11
