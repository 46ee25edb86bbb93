// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/screen_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "peerlet/platform.h"

namespace peerlet::kde {

namespace {

using namespace std::chrono_literals;

// KWin answers within a frame or two; this bound only ends a capture whose
// answer never comes.
constexpr auto kCaptureLimit = 10s;

constexpr const char* kPath = "/org/kde/KWin/ScreenShot2";
constexpr const char* kInterface = "org.kde.KWin.ScreenShot2";

// QImage formats KWin hands over: with 32-bit pixels in B, G, R, A byte order
// (RGB32, ARGB32, ARGB32_Premultiplied) or R, G, B, A (RGBX8888, RGBA8888,
// RGBA8888_Premultiplied).
bool isBgra(std::uint32_t format) {
    return format == 4 || format == 5 || format == 6;
}
bool isRgba(std::uint32_t format) {
    return format == 17 || format == 18 || format == 19;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_;
};

// What CaptureScreen answered.
struct Answer {
    bool done = false;
    std::string error;  // a D-Bus error's name, empty when it succeeded
    std::string message;
    std::uint32_t width = 0, height = 0, stride = 0, format = 0;
    std::string type;
};

void readResults(sd_bus_message* reply, Answer& answer) {
    if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0) {
        return;
    }
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(reply, "s", &key);
        const char* contents = nullptr;
        sd_bus_message_peek_type(reply, nullptr, &contents);
        const std::string k = key != nullptr ? key : "";
        std::uint32_t* target = k == "width"    ? &answer.width
                                : k == "height" ? &answer.height
                                : k == "stride" ? &answer.stride
                                : k == "format" ? &answer.format
                                                : nullptr;
        if (target != nullptr && contents != nullptr && std::strcmp(contents, "u") == 0) {
            sd_bus_message_read(reply, "v", "u", target);
        } else if (k == "type" && contents != nullptr && std::strcmp(contents, "s") == 0) {
            const char* type = nullptr;
            sd_bus_message_read(reply, "v", "s", &type);
            answer.type = type != nullptr ? type : "";
        } else {
            sd_bus_message_skip(reply, "v");
        }
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
}

int onAnswer(sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
    auto& answer = *static_cast<Answer*>(data);
    answer.done = true;
    if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
        answer.error = e->name != nullptr ? e->name : "error";
        answer.message = e->message != nullptr ? e->message : "";
        return 0;
    }
    readResults(reply, answer);
    return 0;
}

// Calls `method` with `output` (empty: none) and a pipe's write end; reads
// the pipe into `pixels` until it ends. Returns KWin's answer.
Answer call(SessionBus& bus, const std::string& kwin, const char* method, const std::string& output,
            bool withCursor, std::vector<std::uint8_t>& pixels, std::size_t& received) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw PlatformError("no pipe");
    }
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &raw, kwin.c_str(), kPath, kInterface, method) <
        0) {
        throw PlatformError("the screenshot call cannot be made");
    }
    MessagePtr message(raw);
    int r = sd_bus_message_append(raw, "s", output.c_str());
    r = r < 0 ? r : sd_bus_message_open_container(raw, 'a', "{sv}");
    r = r < 0 ? r : sd_bus_message_append(raw, "{sv}", "include-cursor", "b", withCursor ? 1 : 0);
    r = r < 0 ? r : sd_bus_message_append(raw, "{sv}", "native-resolution", "b", 1);
    r = r < 0 ? r : sd_bus_message_close_container(raw);
    r = r < 0 ? r : sd_bus_message_append(raw, "h", writeEnd.get());
    Answer answer;
    sd_bus_slot* slot = nullptr;
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(kCaptureLimit);
    r = r < 0 ? r
              : sd_bus_call_async(bus.get(), &slot, raw, onAnswer, &answer,
                                  static_cast<std::uint64_t>(limit.count()));
    // The message holds its own copy of the write end: the pipe ends when
    // KWin has written and closed its copy.
    writeEnd.reset();
    message.reset();
    if (r < 0) {
        throw PlatformError("the screenshot call cannot be sent");
    }
    const auto deadline = std::chrono::steady_clock::now() + kCaptureLimit;
    bool ended = false;
    received = 0;
    while (!answer.done || (!ended && answer.error.empty())) {
        while (!answer.done && (r = sd_bus_process(bus.get(), nullptr)) > 0) {
        }
        if (r < 0) {
            break;
        }
        if (answer.done && (ended || !answer.error.empty())) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fds[2] = {
            {sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
            {ended ? -1 : readEnd.get(), POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
            break;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (received == pixels.size()) {
                pixels.resize(std::max<std::size_t>(pixels.size() * 2, 1 << 20));
            }
            const ssize_t n =
                ::read(readEnd.get(), pixels.data() + received, pixels.size() - received);
            if (n > 0) {
                received += static_cast<std::size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                ended = true;
            }
        }
    }
    sd_bus_slot_unref(slot);
    if (!answer.done) {
        throw PlatformError("KWin did not answer the screenshot call");
    }
    if (answer.error.empty() && !ended) {
        throw PlatformError("KWin did not hand the pixels over");
    }
    return answer;
}

}  // namespace

ScreenPixels ScreenCapturer::capture(SessionBus& bus, const std::string& kwin,
                                     const std::string& output, bool withCursor) {
    std::size_t received = 0;
    const Answer answer = call(bus, kwin, "CaptureScreen", output, withCursor, pixels_, received);
    if (answer.error == kNotAuthorized) {
        throw PlatformError("KWin does not authorise this program's screenshots");
    }
    if (!answer.error.empty()) {
        throw PlatformError("KWin failed the screenshot: " + answer.error + " " + answer.message);
    }
    const bool bgra = isBgra(answer.format);
    if ((answer.type != "raw" && !answer.type.empty()) || (!bgra && !isRgba(answer.format)) ||
        answer.width == 0 || answer.height == 0 || answer.width > 16384 || answer.height > 16384 ||
        answer.stride < answer.width * 4 ||
        received < static_cast<std::size_t>(answer.stride) * answer.height) {
        throw PlatformError("KWin's screenshot has an unknown form");
    }
    ScreenPixels result{static_cast<int>(answer.width), static_cast<int>(answer.height),
                        static_cast<int>(answer.stride), pixels_.data()};
    if (!bgra) {
        for (int y = 0; y < result.height; ++y) {
            std::uint8_t* row = result.data + static_cast<std::size_t>(y) * result.stride;
            for (std::size_t x = 0; x < static_cast<std::size_t>(result.width); ++x) {
                std::swap(row[4 * x], row[4 * x + 2]);
            }
        }
    }
    return result;
}

bool ScreenCapturer::authorised(SessionBus& bus, const std::string& kwin) {
    std::vector<std::uint8_t> nothing;
    std::size_t received = 0;
    // No output has an empty name: an authorised caller gets an error about
    // the screen, an unauthorised one NoAuthorized.
    const Answer answer = call(bus, kwin, "CaptureScreen", "", false, nothing, received);
    return answer.error != kNotAuthorized;
}

}  // namespace peerlet::kde
