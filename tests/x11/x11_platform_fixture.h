// SPDX-License-Identifier: Apache-2.0
// The X11 capture backend through the port, on a private Xvfb display with a
// black root window: the fixture and how its tests read display ids and
// pixels.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peerlet/encode/scaling.h"
#include "peerlet/x11/x11_platform.h"
#include "tests/support/xvfb.h"
#include "tests/x11/test_windows.h"

namespace x11_platform_test {

using peerlet::ContentFilter;
using peerlet::Image;
using peerlet::StreamConfiguration;
using x11_test::ProbeProcess;
using x11_test::TestClient;
using x11_test::WindowDesign;

using namespace x11_test::colour;

// Display ids are the FNV-1a hash of the monitor's name (docs/protocol.md).
inline std::uint32_t fnv1a(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h = (h ^ c) * 16777619u;
    }
    return h;
}

inline std::uint32_t pixelAt(const Image& image, int x, int y) {
    const std::uint8_t* p = image.data() + static_cast<std::ptrdiff_t>(y) * image.stride +
                            static_cast<std::ptrdiff_t>(x) * 4;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

class X11PlatformTest : public ::testing::Test {
  protected:
    void start(int width = 1920, int height = 1080, bool tcp = false,
               const std::vector<std::string>& serverArguments = {}) {
        std::signal(SIGPIPE, SIG_IGN);
        test_support::XvfbOptions options;
        options.width = width;
        options.height = height;
        options.listenTcp = tcp;
        options.extraArguments = {"-br"};  // a black root window
        options.extraArguments.insert(options.extraArguments.end(), serverArguments.begin(),
                                      serverArguments.end());
        xvfb = std::make_unique<test_support::Xvfb>(options);
        ASSERT_TRUE(xvfb->running());
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        client = std::make_unique<TestClient>(xvfb->display());
        ASSERT_TRUE(client->ok());
        forget();
    }

    // A platform that has seen no capture yet, so that it covers no place
    // where a hidden window of an earlier case was.
    void forget() {
        platform = peerlet::x11::makeCapturePlatform();
        ASSERT_TRUE(platform->preflightScreenCaptureAccess());
    }

    // The whole screen as the snapshot lists it, with `excludedPid`'s
    // windows left out and `excepted` kept.
    Image shoot(std::int32_t excludedPid, const std::vector<std::uint32_t>& excepted = {},
                std::int64_t width = 0, std::int64_t height = 0) {
        auto content = platform->shareableContent();
        ContentFilter filter;
        filter.display = content->displays.at(0);
        filter.excludedApplications.push_back({excludedPid, "", ""});
        for (auto id : excepted) {
            filter.exceptingWindows.push_back({id, std::nullopt});
        }
        StreamConfiguration config;
        config.width = width != 0 ? width : filter.display.width;
        config.height = height != 0 ? height : filter.display.height;
        return peerlet::withOwnPixels(platform->screenshot(filter, config));
    }

    std::unique_ptr<test_support::Xvfb> xvfb;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<peerlet::CapturePlatform> platform;
};

}  // namespace x11_platform_test
