// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/input_connection.h"

#include <utility>

#include "pokelet/helper_error.h"
#include "x11/reply.h"

namespace pokelet::x11 {

ConnectedInput::ConnectedInput(std::shared_ptr<::x11::Connection> c)
    : connection(std::move(c)), keys(connection), pointer(connection) {}

bool ConnectedInput::hasXTest() const {
    return connection->has(::x11::Extension::XTest);
}

InputConnection::~InputConnection() {
    if (connected()) {
        input_->keys.shutdown();
        input_->connection->sync();
    }
    if (input_) {
        takePressed(*input_->connection);
    }
}

bool InputConnection::connected() const {
    return input_ && input_->connection->ok();
}

ConnectedInput* InputConnection::live() {
    return connected() ? input_.get() : nullptr;
}

ConnectedInput* InputConnection::ensure() {
    if (connected()) {
        readEvents();
    }
    return connected() || connect() ? input_.get() : nullptr;
}

ConnectedInput* InputConnection::forInput() {
    if (!connected() || !input_->hasXTest()) {
        return nullptr;
    }
    readEvents();
    return input_.get();
}

bool InputConnection::heldInputLost() {
    if (connected()) {
        pumpEvents();
    }
    if (input_ && !input_->connection->ok()) {
        drop();
    }
    return std::exchange(inputLost_, false);
}

// After the core round trip, the events XKB sent about the group are read,
// and with `askGroup` the group is asked too: the events of a change that
// came before the core answer may arrive a moment after it, and the
// answer says for sure.
std::optional<std::uint32_t> InputConnection::roundTrip(bool askGroup, bool& groupChanged) {
    xcb_connection_t* c = input_->connection->get();
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c);
    ::x11::Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, cookie, nullptr));
    groupChanged = input_->keys.groupChanged(askGroup);
    pumpEvents();
    if (!reply) {
        return std::nullopt;
    }
    return cookie.sequence;
}

void InputConnection::readBeforeTyping() {
    if (!connected()) {
        return;
    }
    // A group change whose event this misses is read at the next check, the
    // last of which asks.
    bool groupChanged = false;
    auto sequence = roundTrip(false, groupChanged);
    // The request before the round trip's own is the last of the keys.
    const bool kept = !sequence || input_->keys.layoutKept(*sequence - 1, groupChanged);
    input_->keys.refreshKeymap();
    if (!kept) {
        throw HelperError("event_create_failed");
    }
}

bool InputConnection::layoutKeptToTheEnd() {
    if (!connected() || !input_->keys.typedSinceCheck()) {
        return true;
    }
    bool groupChanged = false;
    auto sequence = roundTrip(true, groupChanged);
    return !sequence || input_->keys.layoutKept(*sequence - 1, groupChanged);
}

bool InputConnection::connect() {
    if (input_) {
        drop();
    }
    auto connection = ::x11::Connection::open();
    if (!connection) {
        return false;
    }
    input_ = std::make_unique<ConnectedInput>(std::move(connection));
    if (connected() && !owed_.empty()) {
        releaseStillDown(*input_->connection, std::exchange(owed_, {}));
    }
    return connected();
}

// Forgets a broken connection and what was held through it; what it had
// down is owed to the server until a connection can release it.
void InputConnection::drop() {
    owed_.merge(takePressed(*input_->connection));
    input_.reset();
    inputLost_ = true;
}

void InputConnection::readEvents() {
    pumpEvents();
    input_->keys.refreshKeymap();
}

void InputConnection::pumpEvents() {
    input_->connection->pumpEvents([this](const xcb_generic_event_t& e) {
        input_->pointer.notice(e);
        input_->keys.notice(e);
    });
}

}  // namespace pokelet::x11
