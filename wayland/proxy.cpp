// SPDX-License-Identifier: Apache-2.0
#include "wayland/proxy.h"

#include <wayland-client.h>

#include "wayland/protocols/dpms-client.h"
#include "wayland/protocols/fake-input-client.h"
#include "wayland/protocols/virtual-keyboard-unstable-v1-client.h"
#include "wayland/protocols/wlr-output-power-management-unstable-v1-client.h"
#include "wayland/protocols/wlr-screencopy-unstable-v1-client.h"
#include "wayland/protocols/wlr-virtual-pointer-unstable-v1-client.h"
#include "wayland/protocols/xdg-output-unstable-v1-client.h"

namespace wayland {

namespace {

template <typename T>
void forgetProxy(T* proxy) {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
}

}  // namespace

#define WAYLAND_GLOBAL(type, destructor)      \
    void destroyProxy(struct type* proxy) {   \
        destructor(proxy);                    \
    }                                         \
    template <>                               \
    const wl_interface& interfaceOf<type>() { \
        return type##_interface;              \
    }
#define WAYLAND_PROXY(type, destructor)     \
    void destroyProxy(struct type* proxy) { \
        destructor(proxy);                  \
    }
#include "wayland/proxies.def"

}  // namespace wayland
