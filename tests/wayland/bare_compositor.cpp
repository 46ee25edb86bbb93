// SPDX-License-Identifier: Apache-2.0
// A Wayland compositor that offers shared memory and nothing else, as a
// compositor without wlroots' protocols looks to a client. It prints the name
// of its socket (in XDG_RUNTIME_DIR) and serves until killed.
#include <wayland-server.h>

#include <cstdio>

int main() {
    wl_display* display = wl_display_create();
    if (display == nullptr || wl_display_init_shm(display) != 0) {
        return 1;
    }
    const char* socket = wl_display_add_socket_auto(display);
    if (socket == nullptr) {
        return 1;
    }
    std::printf("%s\n", socket);
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
