// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/display_session.h"

#include <sys/socket.h>

namespace peerlet::x11 {

namespace {

// Routes each event read from the connection to the handlers stored under its seven-bit type, then
// runs the queue-read handlers once per pass. Core and extension registrations end in the same
// table, so both kinds are dispatched alike.
constexpr std::uint8_t kTypeBits = 0x7f;

}  // namespace

void DisplaySession::addEventHandler(std::uint8_t type, EventHandler handler) {
    handlers_.at(type & kTypeBits).push_back(std::move(handler));
}

void DisplaySession::addEventHandler(xcb_extension_t* extension, std::uint8_t number,
                                     EventHandler handler) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_->get(), extension);
    if (data != nullptr && data->present != 0) {
        // The server assigns first_event, so the type is known only at run time: with first_event
        // 64 and number 1 the handler is stored under 65.
        addEventHandler(static_cast<std::uint8_t>(data->first_event + number), std::move(handler));
    }
}

void DisplaySession::addQueueReadHandler(std::function<void()> handler) {
    queueReadHandlers_.push_back(std::move(handler));
}

void DisplaySession::processPendingEvents() {
    connection_->pumpEvents([this](const xcb_generic_event_t& event) {
        // The mask keeps the index below 128, the table's size. A handler must not add another for
        // the same type during this loop, since the vector may reallocate.
        for (const EventHandler& handle : handlers_[event.response_type & kTypeBits]) {
            handle(event);
        }
    });
    for (const auto& handle : queueReadHandlers_) {
        handle();
    }
}

std::optional<std::int32_t> DisplaySession::serverPid() const {
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel reports pid 0 when it has no peer process to name, as over TCP.
    if (getsockopt(descriptor(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
        return std::nullopt;
    }
    return peer.pid;
}

}  // namespace peerlet::x11
