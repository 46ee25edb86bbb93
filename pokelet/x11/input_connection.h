// SPDX-License-Identifier: Apache-2.0
// The connection to the display and the input parts that live as long as
// it. It is made by the first request that needs the display, and made anew
// when it broke: a server that restarted or went away ended it, and with it
// every key and button pressed through it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pokelet/x11/key_injector.h"
#include "pokelet/x11/pointer_input.h"
#include "pokelet/x11/pressed_ledger.h"
#include "pokelet/x11/session_probes.h"
#include "x11/connection.h"

namespace pokelet::x11 {

// What lives as long as one connection.
struct ConnectedInput {
    explicit ConnectedInput(std::shared_ptr<::x11::Connection> c);
    bool hasXTest() const;

    std::shared_ptr<::x11::Connection> connection;
    KeyInjector keys;
    PointerInput pointer;
    SecureInputProbe secureInput;
};

class InputConnection {
  public:
    InputConnection() = default;
    // Before the connection is closed for good: what was borrowed is given
    // back, and the server has seen it all. Held keys are the caller's to
    // release before.
    ~InputConnection();
    InputConnection(const InputConnection&) = delete;
    InputConnection& operator=(const InputConnection&) = delete;

    // The parts of the live connection; nullptr when there is none.
    ConnectedInput* live();
    // The live connection after reading what the server sent (which notices
    // a server that has gone away), made anew when there is none; nullptr
    // when the display cannot be reached. A new connection first releases
    // what a broken one left down on a server that answers again.
    ConnectedInput* ensure();
    // For posting: the live connection when it has XTEST, after reading
    // what the server sent; nullptr otherwise. No connection is made.
    ConnectedInput* forInput();

    // Before a piece of text is typed over the live connection: the server
    // has handled what came before (a keymap it is loading is in place) and
    // what it sent is read, so that the piece is planned for the layout in
    // effect. Raises "event_create_failed" when the layout changed while
    // the request's piece before was typed.
    void readBeforeTyping();
    // At the end of a request: whether the layout stayed the same while
    // its last piece of text was typed (true when it typed none).
    bool layoutKeptToTheEnd();

    // True once after a connection broke. Reads only what the server already
    // sent, so that a request that needs no display never waits for one.
    bool heldInputLost();

  private:
    // The sequence of a round trip's request, once its answer is back;
    // nothing when it did not come.
    std::optional<std::uint32_t> roundTrip(bool askGroup, bool& groupChanged);
    bool connected() const;
    bool connect();
    void drop();
    // Errors of requests that needed no answer are dropped; keymap changes,
    // ours or another client's, are read again.
    void readEvents();
    void pumpEvents();

    std::unique_ptr<ConnectedInput> input_;
    // What broken connections left down, released over the next one.
    PressedInput owed_;
    // A connection broke since heldInputLost() last asked.
    bool inputLost_ = false;
};

}  // namespace pokelet::x11
