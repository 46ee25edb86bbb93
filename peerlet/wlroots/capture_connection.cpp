// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/capture_connection.h"

#include <array>
#include <string_view>

#include "peerlet/wlroots/wlroots_platform.h"

namespace peerlet::wlroots {

namespace {

constexpr std::array<std::string_view, 4> kRequired = {
    "wl_shm", "wl_output", "zxdg_output_manager_v1", "zwlr_screencopy_manager_v1"};

}  // namespace

std::span<const std::string_view> requiredGlobals() {
    return kRequired;
}

std::unique_ptr<CaptureConnection> openCaptureConnection() {
    auto c = std::make_unique<CaptureConnection>();
    c->session = ::wayland::Session::open();
    if (!c->session) {
        return nullptr;
    }
    c->screencopy = c->session->bind<zwlr_screencopy_manager_v1>(3);
    c->shm = c->session->bind<wl_shm>(1);
    if (!c->screencopy || !c->shm) {
        return nullptr;
    }
    return c;
}

}  // namespace peerlet::wlroots
