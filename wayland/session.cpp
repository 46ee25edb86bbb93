// SPDX-License-Identifier: Apache-2.0
#include "wayland/session.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>

#include <algorithm>
#include <cstring>

#include "wayland/protocols/xdg-output-unstable-v1-client.h"

namespace wayland {

struct SessionListeners {
    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        static_cast<Session*>(data)->addGlobal(name, interface, version);
    }
    static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
        static_cast<Session*>(data)->removeGlobal(name);
    }
    static constexpr wl_registry_listener registry{global, globalRemove};

    static Output& of(void* data) { return static_cast<Session::WatchedOutput*>(data)->output; }
    // Every event of an output counts in the layout serial.
    static OutputState& pending(void* data) {
        ++static_cast<Session::WatchedOutput*>(data)->session->layoutSerial_;
        return of(data).pending;
    }
    static void geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t, std::int32_t, const char*, const char*,
                         std::int32_t transform) {
        pending(data).transform = transform;
    }
    static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                     std::int32_t height, std::int32_t) {
        OutputState& state = pending(data);
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            state.pixelWidth = width;
            state.pixelHeight = height;
        }
    }
    static void done(void* data, wl_output*) {
        pending(data);
        auto* watched = static_cast<Session::WatchedOutput*>(data);
        watched->session->commitOutput(watched->output);
    }
    static void scale(void* data, wl_output*, std::int32_t factor) { pending(data).scale = factor; }
    static void name(void*, wl_output*, const char*) {}
    static void description(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener output{geometry, mode, done, scale, name, description};

    static void logicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        OutputState& state = pending(data);
        state.x = x;
        state.y = y;
    }
    static void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        OutputState& state = pending(data);
        state.width = width;
        state.height = height;
    }
    // From version 3 on, wl_output's "done" ends xdg-output's events too.
    static void xdgDone(void* data, zxdg_output_v1*) {
        pending(data);
        auto* watched = static_cast<Session::WatchedOutput*>(data);
        if (watched->session->xdgOutputsVersion_ < 3) {
            watched->session->commitOutput(watched->output);
        }
    }
    static void xdgName(void* data, zxdg_output_v1*, const char* name) {
        pending(data).name = name;
    }
    static void xdgDescription(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener xdgOutput{logicalPosition, logicalSize, xdgDone,
                                                       xdgName, xdgDescription};
};

namespace {

// An output that appears during a round trip answers its binding in the
// next one, and xdg-output's answers may need one more.
constexpr int kDescriptionRounds = 3;

bool isOutput(const char* interface) {
    return std::strcmp(interface, wl_output_interface.name) == 0;
}

}  // namespace

std::unique_ptr<Session> Session::open() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Session> session(new Session());
    session->display_.reset(display);
    session->registry_.reset(wl_display_get_registry(display));
    wl_registry_add_listener(session->registry_.get(), &SessionListeners::registry, session.get());
    if (!session->roundtrip()) {
        return nullptr;
    }
    return session;
}

void Session::Disconnect::operator()(wl_display* display) const {
    wl_display_disconnect(display);
}

bool Session::ok() const {
    return wl_display_get_error(display()) == 0;
}

bool Session::roundtrip() {
    return wl_display_roundtrip(display()) >= 0 && ok();
}

void Session::flush() {
    wl_display_flush(display());
}

bool Session::dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    wl_display* const connection = display();
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (wl_display_dispatch_pending(connection) < 0) {
            return false;
        }
        if (done()) {
            break;
        }
        if (wl_display_prepare_read(connection) != 0) {
            continue;  // events arrived meanwhile: handle them first
        }
        if (wl_display_flush(connection) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(connection);
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(connection);
            return false;
        }
        pollfd p{wl_display_get_fd(connection), POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n <= 0) {
            wl_display_cancel_read(connection);
            if (n < 0 && errno != EINTR) {
                return false;
            }
            continue;
        }
        if (wl_display_read_events(connection) < 0) {
            return false;
        }
    }
    return ok();
}

int Session::fd() const {
    return wl_display_get_fd(display());
}

bool Session::offers(const char* interface) const {
    return std::any_of(globals_.begin(), globals_.end(),
                       [&](const Global& g) { return g.interface == interface; });
}

void* Session::bindFirst(const wl_interface& interface, std::uint32_t maxVersion) {
    for (const auto& g : globals_) {
        if (g.interface == interface.name) {
            return wl_registry_bind(registry_.get(), g.name, &interface,
                                    std::min(g.version, maxVersion));
        }
    }
    return nullptr;
}

void Session::addGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
    globals_.push_back({name, interface, version});
    if (isOutput(interface)) {
        ++layoutSerial_;
        if (watchingOutputs_) {
            watchOutput(name, version);
        }
    }
}

void Session::removeGlobal(std::uint32_t name) {
    for (const Global& g : globals_) {
        if (g.name == name && g.interface == wl_output_interface.name) {
            ++layoutSerial_;
        }
    }
    std::erase_if(globals_, [&](const Global& g) { return g.name == name; });
    std::erase_if(outputs_, [&](const std::unique_ptr<WatchedOutput>& o) {
        return o->output.globalName == name;
    });
}

void Session::watchOutput(std::uint32_t name, std::uint32_t version) {
    auto watched = std::make_unique<WatchedOutput>();
    watched->session = this;
    Output& output = watched->output;
    output.globalName = name;
    // Version 2 has "done"; the name and the logical layout come from
    // xdg-output, which every wlroots compositor offers.
    output.proxy.reset(static_cast<wl_output*>(
        wl_registry_bind(registry_.get(), name, &interfaceOf<wl_output>(), std::min(version, 2u))));
    wl_output_add_listener(output.proxy.get(), &SessionListeners::output, watched.get());
    if (xdgOutputs_) {
        output.logical.reset(
            zxdg_output_manager_v1_get_xdg_output(xdgOutputs_.get(), output.proxy.get()));
        zxdg_output_v1_add_listener(output.logical.get(), &SessionListeners::xdgOutput,
                                    watched.get());
    }
    outputs_.push_back(std::move(watched));
}

void Session::commitOutput(Output& output) {
    static_cast<OutputState&>(output) = output.pending;
    output.described = output.width > 0 && output.height > 0 && output.pixelWidth > 0 &&
                       output.pixelHeight > 0 && !output.name.empty();
}

bool Session::allDescribed() const {
    return std::all_of(outputs_.begin(), outputs_.end(),
                       [](const std::unique_ptr<WatchedOutput>& o) { return o->output.described; });
}

std::vector<const Output*> Session::outputs() {
    if (!watchingOutputs_) {
        watchingOutputs_ = true;
        xdgOutputs_ = bind<zxdg_output_manager_v1>(3);
        xdgOutputsVersion_ =
            xdgOutputs_ ? zxdg_output_manager_v1_get_version(xdgOutputs_.get()) : 0;
        for (const auto& g : std::vector<Global>(globals_)) {
            if (g.interface == wl_output_interface.name) {
                watchOutput(g.name, g.version);
            }
        }
    }
    roundtrip();
    for (int round = 0; round < kDescriptionRounds && !allDescribed() && ok(); ++round) {
        roundtrip();
    }
    std::vector<const Output*> described;
    for (const auto& o : outputs_) {
        if (o->output.described) {
            described.push_back(&o->output);
        }
    }
    return described;
}

std::optional<std::vector<std::string>> offeredGlobals() {
    auto session = Session::open();
    if (!session) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(session->globals().size());
    for (const auto& g : session->globals()) {
        names.push_back(g.interface);
    }
    return names;
}

}  // namespace wayland
