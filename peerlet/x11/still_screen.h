// SPDX-License-Identifier: Apache-2.0
// Waits for the screen to stop changing: a Damage object on the root window
// of a connection of its own, whose reports of drawing are the only events
// that connection reads. Private to peerlet/x11.
#pragma once

#include <cstdint>
#include <memory>

#include "peerlet/platform.h"
#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

class StillScreen {
  public:
    // On the display every X client of this session would use; nullptr when
    // it cannot be reached or lacks Damage.
    static std::unique_ptr<StillScreen> open();
    StillScreen(std::shared_ptr<Connection> connection, std::uint32_t damage,
                std::uint8_t notifyEvent);
    ~StillScreen();
    StillScreen(const StillScreen&) = delete;
    StillScreen& operator=(const StillScreen&) = delete;

    bool ok() const { return connection_->ok(); }

    // Returns once nothing was drawn anywhere on the screen for `stillMs`,
    // counted from the call and from each drawing reported since, or once
    // `limitMs` have passed. Throws PlatformError when the connection breaks.
    Stillness wait(std::int64_t stillMs, std::int64_t limitMs);

  private:
    // Empties the record, so that the next drawing is reported again.
    void rearm();
    // Reads every queued event; true when one reported drawing.
    bool drawingReported();

    std::shared_ptr<Connection> connection_;
    std::uint32_t damage_ = 0;
    std::uint8_t notifyEvent_ = 0;  // the event code of a Damage report
};

}  // namespace peerlet::x11
