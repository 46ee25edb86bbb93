// SPDX-License-Identifier: Apache-2.0
#include "bench/wayland_wallpaper.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <climits>
#include <cstring>

#include "bench/screen_content.h"
#include "wayland/protocols/xdg-shell-client.h"

namespace bench {

namespace {

// Runs a Wayland client in a forked child that shows one of two pictures in a toplevel and swaps
// them on demand. Parent and child talk over two pipes, one byte at a time: flip() writes a byte
// and blocks until the child answers 1, sent once the frame callback for the new picture has come,
// or 0 on failure. In the child, serve() binds the globals, draws both buffers once, shows the
// first and then loops on the pipe. Closing the parent's pipe ends lets that loop, and so the
// child, end.
constexpr auto kLimit = std::chrono::seconds(10);

struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffers[2] = {nullptr, nullptr};
    // Index into buffers of the picture last committed; 1 - shown is the other one.
    int shown = 0;
    int scale = 1;
    bool configured = false;
    bool drawn = false;
    bool ok = false;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto& s = *static_cast<Client*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            // Version 4 of the compositor brings wl_surface.damage_buffer, which show() uses.
            s.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            s.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
            s.wmBase = static_cast<xdg_wm_base*>(
                wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(s.wmBase, &kWmBase, &s);
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener kRegistry{global, globalRemove};

    static void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
        xdg_wm_base_pong(base, serial);
    }
    static constexpr xdg_wm_base_listener kWmBase{ping};

    static void configure(void* data, xdg_surface* surface, std::uint32_t serial) {
        // The configure must be acknowledged before a buffer is committed, so show() runs only
        // after this has set the flag.
        xdg_surface_ack_configure(surface, serial);
        static_cast<Client*>(data)->configured = true;
    }
    static constexpr xdg_surface_listener kSurface{configure};

    static void toplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
    static void toplevelClose(void*, xdg_toplevel*) {}
    static void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
    static void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
    static constexpr xdg_toplevel_listener kToplevel{toplevelConfigure, toplevelClose,
                                                     toplevelBounds, toplevelCapabilities};

    static void frameDone(void* data, wl_callback* callback, std::uint32_t) {
        static_cast<Client*>(data)->drawn = true;
        wl_callback_destroy(callback);
    }
    static constexpr wl_callback_listener kFrame{frameDone};

    // Dispatches until `done` holds or the limit passes.
    template <typename Done>
    bool dispatchUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || wl_display_dispatch(display) < 0) {
                return false;
            }
        }
        return true;
    }

    wl_buffer* picture(int width, int height, int roll) {
        const peerlet::Image image = bench::desktop(width, height);
        const std::size_t size = static_cast<std::size_t>(image.stride) * height;
        int fd = memfd_create("wallpaper", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            return nullptr;
        }
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        auto* rows = static_cast<std::uint8_t*>(map);
        for (int y = 0; y < height; ++y) {
            // Moves the picture down by roll rows, the bottom wrapping to the top: with height
            // 1080 and roll 40, row 0 takes source row 1040 and row 40 takes row 0. Adding height
            // first keeps the remainder from going negative.
            const int from = (y + height - roll) % height;
            std::memcpy(rows + static_cast<std::size_t>(y) * image.stride,
                        image.data() + static_cast<std::size_t>(from) * image.stride,
                        static_cast<std::size_t>(image.stride));
        }
        munmap(map, size);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
        // The image's BGRX bytes are XRGB8888 here, as that format names a little-endian 32-bit
        // word.
        wl_buffer* buffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, image.stride, WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps the pool's memory alive in the compositor, and libwayland sends its own
        // duplicate of the descriptor, so both can go now.
        wl_shm_pool_destroy(pool);
        close(fd);
        return buffer;
    }

    bool show(int which) {
        shown = which;
        // Cleared before the request, so that the wait below ends on this commit's callback and
        // not on an earlier one.
        drawn = false;
        // The callback request belongs to the surface's pending state, so it has to come before
        // the commit it is to report on.
        wl_callback_add_listener(wl_surface_frame(surface), &kFrame, this);
        // The buffer is in pixels, the window in logical units: 3840x2160 at scale 2 covers
        // 1920x1080.
        wl_surface_set_buffer_scale(surface, scale);
        wl_surface_attach(surface, buffers[which], 0, 0);
        wl_surface_damage_buffer(surface, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(surface);
        return dispatchUntil([this] { return drawn; });
    }
};

// The client's work: shows the first picture, then flips at each byte read
// from `in`, a byte written to `out` each time it is done.
void serve(int width, int height, int scale, int in, int out) {
    Client s;
    s.scale = scale;
    s.display = wl_display_connect(nullptr);
    if (s.display != nullptr) {
        wl_registry_add_listener(wl_display_get_registry(s.display), &Client::kRegistry, &s);
        // When this returns, the registry's globals have been announced and global() has bound
        // those it wants.
        wl_display_roundtrip(s.display);
    }
    if (s.compositor != nullptr && s.shm != nullptr && s.wmBase != nullptr) {
        s.surface = wl_compositor_create_surface(s.compositor);
        s.xdgSurface = xdg_wm_base_get_xdg_surface(s.wmBase, s.surface);
        xdg_surface_add_listener(s.xdgSurface, &Client::kSurface, &s);
        s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
        xdg_toplevel_add_listener(s.toplevel, &Client::kToplevel, &s);
        xdg_toplevel_set_app_id(s.toplevel, "Wallpaper");
        // A first commit without a buffer asks for the initial configure; attaching one before
        // that is a protocol error.
        wl_surface_commit(s.surface);
        // Both pictures are made up front, so a flip only attaches a finished buffer.
        s.buffers[0] = s.picture(width * scale, height * scale, 0);
        s.buffers[1] = s.picture(width * scale, height * scale, 40);
        s.ok = s.buffers[0] != nullptr && s.buffers[1] != nullptr &&
               s.dispatchUntil([&] { return s.configured; }) && s.show(0);
    }
    char byte = s.ok ? 1 : 0;
    // The first byte written reports the start, each later one a flip. After a 0 the loop stops
    // without reading again; it also stops when read() meets the end of the pipe.
    while (write(out, &byte, 1) == 1 && s.ok && read(in, &byte, 1) == 1) {
        s.ok = s.show(1 - s.shown);
        byte = s.ok ? 1 : 0;
    }
}

}  // namespace

WaylandWallpaper::WaylandWallpaper(int width, int height, int scale) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Were the child to keep this write end, its own read would never see the end of the pipe
        // and the destructor would wait forever.
        close(down[1]);
        close(up[0]);
        serve(width, height, scale, down[0], up[1]);
        // Leaves without running the parent's exit handlers or writing out its copied stdio
        // buffers.
        _exit(0);
    }
    close(down[0]);
    // With this copy closed, a child that dies makes the parent's read return 0 rather than block.
    close(up[1]);
    to_ = down[1];
    from_ = up[0];
    char byte = 0;
    ok_ = pid_ > 0 && read(from_, &byte, 1) == 1 && byte == 1;
}

WaylandWallpaper::~WaylandWallpaper() {
    // Has to come before waitpid(), as the child sits in read() until this end is closed.
    close(to_);
    close(from_);
    if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
    }
}

void WaylandWallpaper::flip() {
    char byte = 1;
    // A failure sticks: once ok_ is false, later calls touch neither pipe.
    ok_ = ok_ && write(to_, &byte, 1) == 1 && read(from_, &byte, 1) == 1 && byte == 1;
}

}  // namespace bench
