// SPDX-License-Identifier: Apache-2.0
// The world, request and outcome that the capture tests share: two displays,
// three applications, the host as the fake's parent process.
#pragma once

#include <string>
#include <vector>

#include "peerlet/capture.h"
#include "tests/support/fake_capture_platform.h"

namespace peerlet::capture_fixture {

using nlohmann::json;
using test_support::FakeCapturePlatform;

inline constexpr std::int32_t kHost = 4000;  // the fake's parent process

inline Application app(std::int32_t pid, std::string bundle, std::string name) {
    return {pid, std::move(bundle), std::move(name)};
}

inline const Application kEditor = app(100, "com.example.editor", "Editor");
inline const Application kMail = app(300, "com.example.mail", "Mail");
inline const Application kHostApp = app(kHost, "now.quorvane.desktop", "Quorvane");
inline const Application kHostHelper = app(4100, "now.quorvane.helper", "Quorvane Helper");

// Display 1 is 2560 x 1440 at the origin, display 2 a 1440 x 900 one to its
// right. The editor, the host and the mail application each own windows.
inline FakeCapturePlatform::Moment world() {
    FakeCapturePlatform::Moment moment;
    moment.content = ShareableContent{
        {{1, 2560, 1440, {0, 0, 2560, 1440}}, {2, 1440, 900, {2560, 0, 1440, 900}}},
        {kEditor, kHostApp, kMail},
        {{11, kEditor}, {21, kHostApp}, {22, kHostApp}, {31, kMail}},
    };
    moment.running[100] = {"com.example.editor", "Editor", "/Applications/Editor.app",
                           std::nullopt};
    return moment;
}

inline CaptureRequest request() {
    CaptureRequest r;
    r.id = 12;
    r.op = "capture";
    r.displayId = "1";
    r.maxWidth = 1920;
    r.maxHeight = 1200;
    r.quality = 60;
    return r;
}

// "ok", the code of a CaptureFailure, or "platform_error".
inline std::string outcome(const CaptureRequest& r, FakeCapturePlatform& platform) {
    try {
        capture(r, platform);
        return "ok";
    } catch (const CaptureFailure& failure) {
        return failure.code;
    } catch (const PlatformError&) {
        return "platform_error";
    }
}

inline ShareableContent& content(FakeCapturePlatform::Moment& moment) {
    return *moment.content;
}

}  // namespace peerlet::capture_fixture
