// SPDX-License-Identifier: Apache-2.0
// One connection to the Wayland compositor named by WAYLAND_DISPLAY: its
// globals, binding them, and its outputs with their names and layout.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wayland/proxy.h"

struct wl_display;

namespace wayland {

struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

// An output as the compositor lays it out: its logical rectangle in the
// global space (where pointer positions and window rectangles lie) and the
// size of its pixels.
struct OutputState {
    std::string name;  // such as "HEADLESS-1" or "DP-2"
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t pixelWidth = 0, pixelHeight = 0;  // the current mode
    std::int32_t transform = 0;                    // as wl_output.transform
    std::int32_t scale = 1;                        // wl_output.scale, a whole number
    bool operator==(const OutputState&) const = default;
};

// The state of an output changes as a whole at its "done" event; the events
// before it gather in `pending`.
struct Output : OutputState {
    Owned<wl_output> proxy;
    Owned<zxdg_output_v1> logical;  // declared after its wl_output, so it goes first
    std::uint32_t globalName = 0;
    OutputState pending;
    bool described = false;  // a "done" has brought its name, mode and logical size
};

class Session {
  public:
    // The compositor at WAYLAND_DISPLAY with its globals read; nullptr when
    // none answers.
    static std::unique_ptr<Session> open();

    ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False once the connection broke or the compositor raised an error.
    bool ok() const;
    // Sends what is queued and handles every answer; false when it failed.
    bool roundtrip();
    // Sends what is queued without waiting for answers.
    void flush();
    // Handles events as they come until `done` holds; false when the
    // connection failed or `limit` passed first.
    bool dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    wl_display* display() const { return display_.get(); }
    // The file descriptor of the connection (for the peer's credentials).
    int fd() const;

    const std::vector<Global>& globals() const { return globals_; }
    bool offers(const char* interface) const;
    // Binds the first global of proxy type T at its version, at most
    // `maxVersion`; empty when the compositor has none.
    template <typename T>
    Owned<T> bind(std::uint32_t maxVersion) {
        return Owned<T>(static_cast<T*>(bindFirst(interfaceOf<T>(), maxVersion)));
    }

    // Every output that has described itself, in the compositor's order,
    // as the compositor had them when this call began: the compositor's
    // events up to then are read, and an output that appeared meanwhile is
    // waited for until it has described itself.
    std::vector<const Output*> outputs();

    // A count of the events that told of the outputs (one appearing or
    // going, any change of mode, scale, position, size or name, each "done"),
    // since the connection opened. Equal counts before and after a round
    // trip mean that the layout the compositor drew with stayed the same
    // between the two, even where it changed and changed back.
    std::uint64_t layoutSerial() const { return layoutSerial_; }

  private:
    // An output with the session its events count in.
    struct WatchedOutput {
        Session* session = nullptr;
        Output output;
    };
    struct Disconnect {
        void operator()(wl_display* display) const;
    };

    Session() = default;
    void* bindFirst(const wl_interface& interface, std::uint32_t maxVersion);
    void addGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void removeGlobal(std::uint32_t name);
    void watchOutput(std::uint32_t name, std::uint32_t version);
    void commitOutput(Output& output);
    bool allDescribed() const;

    // Declared first, so the proxies go before the connection closes.
    std::unique_ptr<wl_display, Disconnect> display_;
    Owned<wl_registry> registry_;
    Owned<zxdg_output_manager_v1> xdgOutputs_;
    std::vector<Global> globals_;
    std::uint32_t xdgOutputsVersion_ = 0;
    std::vector<std::unique_ptr<WatchedOutput>> outputs_;
    bool watchingOutputs_ = false;
    std::uint64_t layoutSerial_ = 0;

    friend struct SessionListeners;
};

// The interfaces of the globals that the compositor at WAYLAND_DISPLAY
// offers, read with one round trip; nothing when none answers.
std::optional<std::vector<std::string>> offeredGlobals();

}  // namespace wayland
