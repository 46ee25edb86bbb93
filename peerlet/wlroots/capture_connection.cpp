// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/capture_connection.h"

#include <array>
#include <string_view>
#include <utility>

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
    auto session = ::wayland::Session::open();
    if (!session) {
        return nullptr;
    }
    auto screencopy = session->bind<zwlr_screencopy_manager_v1>(3);
    auto shm = session->bind<wl_shm>(1);
    if (!screencopy || !shm) {
        return nullptr;
    }
    return std::make_unique<CaptureConnection>(
        CaptureConnection{std::move(session), std::move(shm), std::move(screencopy)});
}

}  // namespace peerlet::wlroots
