// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/still_screen.h"

#include <poll.h>
#include <xcb/damage.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace peerlet::x11 {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Waits until `fd` is readable or `until` has come.
void waitReadable(int fd, Clock::time_point until) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) {
        return;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{static_cast<std::time_t>(ns / 1'000'000'000),
                     static_cast<long>(ns % 1'000'000'000)};
    pollfd ready{fd, POLLIN, 0};
    while (::ppoll(&ready, 1, &timeout, nullptr) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::unique_ptr<StillScreen> StillScreen::open() {
    std::shared_ptr<Connection> connection = Connection::open();
    if (!connection) {
        return nullptr;
    }
    xcb_connection_t* conn = connection->get();
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(conn, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0) {
        return nullptr;
    }
    Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        conn, xcb_damage_query_version(conn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    if (!version) {
        return nullptr;
    }
    const std::uint32_t id = xcb_generate_id(conn);
    // One report each time drawing follows an empty record.
    xcb_damage_create(conn, id, connection->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    const auto notify = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    return std::make_unique<StillScreen>(std::move(connection), id, notify);
}

StillScreen::StillScreen(std::shared_ptr<Connection> connection, std::uint32_t damage,
                         std::uint8_t notifyEvent)
    : connection_(std::move(connection)), damage_(damage), notifyEvent_(notifyEvent) {}

StillScreen::~StillScreen() {
    if (connection_->ok()) {
        xcb_damage_destroy(connection_->get(), damage_);
        xcb_flush(connection_->get());
    }
}

void StillScreen::rearm() {
    xcb_damage_subtract(connection_->get(), damage_, XCB_NONE, XCB_NONE);
    xcb_flush(connection_->get());
}

bool StillScreen::drawingReported() {
    bool drawn = false;
    connection_->pumpEvents([&](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7FU) == notifyEvent_) {
            drawn = true;
        }
    });
    return drawn;
}

Stillness StillScreen::wait(std::int64_t stillMs, std::int64_t limitMs) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point limit = start + std::chrono::milliseconds(limitMs);
    const auto still = std::chrono::milliseconds(stillMs);
    // Reports of drawing before the call are of no account.
    (void)drawingReported();
    rearm();
    Clock::time_point lastDrawn = start;
    for (;;) {
        check(*connection_);
        if (drawingReported()) {
            lastDrawn = Clock::now();
            rearm();
        }
        const Clock::time_point now = Clock::now();
        if (now - lastDrawn >= still) {
            return {millisecondsSince(start), true};
        }
        if (now >= limit) {
            return {millisecondsSince(start), false};
        }
        waitReadable(xcb_get_file_descriptor(connection_->get()),
                     std::min(lastDrawn + still, limit));
    }
}

}  // namespace peerlet::x11
