// SPDX-License-Identifier: Apache-2.0
// Wayland proxies with an owner, for every proxy type of proxies.def: its
// destructor, and for a global the interface it is bound with.
#pragma once

#include <memory>

struct wl_interface;
#define WAYLAND_GLOBAL(type, destructor) struct type;
#define WAYLAND_PROXY(type, destructor) struct type;
#include "wayland/proxies.def"

namespace wayland {

#define WAYLAND_GLOBAL(type, destructor) void destroyProxy(struct type* proxy);
#define WAYLAND_PROXY(type, destructor) void destroyProxy(struct type* proxy);
#include "wayland/proxies.def"

template <typename T>
struct ProxyDestroyer {
    void operator()(T* proxy) const { destroyProxy(proxy); }
};

// A proxy that its owner destroys; empty where none was made.
template <typename T>
using Owned = std::unique_ptr<T, ProxyDestroyer<T>>;

// The interface of the globals of proxy type T.
template <typename T>
const wl_interface& interfaceOf();
#define WAYLAND_GLOBAL(type, destructor) \
    template <>                          \
    const wl_interface& interfaceOf<type>();
#include "wayland/proxies.def"

}  // namespace wayland
