// SPDX-License-Identifier: Apache-2.0
// The pointer in request coordinates, whose origin is the main display's
// top-left corner (X addresses the root window): motion, buttons and wheel
// clicks through XTEST, queued on the connection, and where the pointer is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pokelet/platform.h"
#include "x11/connection.h"

namespace pokelet::x11 {

class PointerInput {
  public:
    // Asks the server for the events that say the monitors changed.
    explicit PointerInput(std::shared_ptr<::x11::Connection> connection);

    // An event read from the connection: a monitor change may move the origin.
    void notice(const xcb_generic_event_t& event);

    // Where the pointer is; nothing when the server did not say.
    std::optional<Point> locate();
    // Where the pointer is and the buttons down; nothing when the server did
    // not say. Unlike locate(), the request does not count on the pointer
    // staying there: no event follows this reading.
    std::optional<PointerState> state();
    void move(Point to);
    // A button goes down or up at `at`. The pointer moves there first unless
    // this request left it there (the server would report a motion).
    void button(std::uint8_t button, bool press, Point at);
    // The clicks of a scroll by `wheel1` (vertical) and `wheel2` pixels.
    void scroll(std::int32_t wheel1, std::int32_t wheel2);

    // The start of a request's events: a place read before them (by this
    // request, or by one refused before its first event) counts only where
    // the pointer still is, since a person may have moved it meanwhile.
    void beginRequest();
    // The end of a request: the next one does not rely on where this one
    // left the pointer.
    void endRequest() { at_.reset(); }

  private:
    Point origin();

    std::shared_ptr<::x11::Connection> connection_;
    // Where this request last moved or found the pointer.
    std::optional<Point> at_;
    // Read once, and again after the server said the monitors changed.
    std::optional<Point> origin_;
};

}  // namespace pokelet::x11
