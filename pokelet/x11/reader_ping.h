// SPDX-License-Identifier: Apache-2.0
// When the client that reads pokelet's key events has read them, asked with
// the window manager's ping (_NET_WM_PING): a client answers the ping when
// it handles it, after every event the server sent it before, so its answer
// says that the key events typed before the ping were looked up, with the
// keymap the client had then. Qt, GTK and most toolkits answer; a client
// that does not take pings (plain Xlib ones such as xterm) has no reader
// here, and the caller judges by time instead.
//
// The pings go over a connection of its own, opened at the first ping,
// which selects the answers on the root window while a ping waits for its
// answer, and reads nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

#include "x11/connection.h"

namespace pokelet::x11 {

// The longest pokelet waits for the reading client to answer before it
// gives up the text (the client is stopped or hung): within the server's
// answer bound that every port call keeps.
inline constexpr auto ReaderAnswerBound = std::chrono::milliseconds(2000);

class ReaderPing {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Answer {
        Answered,  // the reader has read every event sent before `since`
        Waiting,   // a ping that covers `since` is not answered yet
        NoReader,  // no ping covers `since`: nothing to wait for
    };

    // Pings the client that reads the keyboard now: the one of the focus
    // window or, when the focus follows the pointer, of the window under
    // it, if it takes pings. The key events to cover reached the server
    // before the call; `at` is when.
    void send(Clock::time_point at);
    // Whether the events that reached the server at `since` were read:
    // poll() looks at the answers that came, await() waits up to `bound`.
    Answer poll(Clock::time_point since);
    Answer await(Clock::time_point since, std::chrono::milliseconds bound);
    // The end of a request: the focus is looked up again at the next ping.
    void forgetReader() { reader_.reset(); }
    // Gives up waiting for the latest ping's answer.
    void stopWaiting();

  private:
    bool open();
    // The window whose client reads the keyboard, when it takes pings;
    // XCB_WINDOW_NONE otherwise.
    xcb_window_t findReader() const;
    bool takesPings(xcb_window_t window) const;
    void readAnswers();
    // Whether the root window's structure events (which carry the answers)
    // come to this connection.
    void selectAnswers(bool on);
    Answer state(Clock::time_point since) const;

    struct Ping {
        std::uint32_t serial = 0;
        xcb_window_t window = XCB_WINDOW_NONE;
        Clock::time_point at;
    };
    std::shared_ptr<::x11::Connection> connection_;
    xcb_atom_t wmProtocols_ = XCB_ATOM_NONE;
    xcb_atom_t netWmPing_ = XCB_ATOM_NONE;
    std::optional<xcb_window_t> reader_;         // looked up once a request
    std::optional<Ping> pending_;                // the latest ping, unanswered
    std::optional<Clock::time_point> readUpTo_;  // of the latest answered ping
    // Window managers ping with counters from 1 or with server times, and
    // every answer reaches them too: pokelet's serials start far from both.
    std::uint32_t nextSerial_ = 0xc0000000u;
    bool selected_ = false;
};

}  // namespace pokelet::x11
