// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/reader_ping.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "x11/queries.h"
#include "x11/reply.h"

namespace pokelet::x11 {

bool ReaderPing::open() {
    if (connection_ && connection_->ok()) {
        return true;
    }
    pending_.reset();
    reader_.reset();
    connection_ = ::x11::Connection::open();
    if (!connection_) {
        return false;
    }
    wmProtocols_ = ::x11::internAtom(*connection_, "WM_PROTOCOLS");
    netWmPing_ = ::x11::internAtom(*connection_, "_NET_WM_PING");
    selected_ = false;
    return connection_->ok() && wmProtocols_ != XCB_ATOM_NONE && netWmPing_ != XCB_ATOM_NONE;
}

bool ReaderPing::takesPings(xcb_window_t window) const {
    xcb_connection_t* c = connection_->get();
    ::x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, wmProtocols_, XCB_ATOM_ATOM, 0, 32), nullptr));
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, netWmPing_) != atoms + count;
}

// Key events go to the focus window, or to the window under the pointer
// inside it (inside the root when the focus follows the pointer); the
// client that takes them owns the nearest of these windows, or of their
// ancestors, that names the ping among its protocols.
xcb_window_t ReaderPing::findReader() const {
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    ::x11::Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE) {
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t start =
        focus->focus == static_cast<xcb_window_t>(XCB_INPUT_FOCUS_POINTER_ROOT) ? root
                                                                                : focus->focus;
    std::vector<xcb_window_t> candidates;
    for (xcb_window_t w = start;;) {
        ::x11::Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr));
        if (!pointer || !pointer->same_screen || pointer->child == XCB_WINDOW_NONE ||
            candidates.size() > 32) {
            break;
        }
        w = pointer->child;
        candidates.insert(candidates.begin(), w);
    }
    for (xcb_window_t w = start; w != XCB_WINDOW_NONE && w != root && candidates.size() < 64;) {
        candidates.push_back(w);
        ::x11::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        w = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
    }
    for (xcb_window_t w : candidates) {
        if (takesPings(w)) {
            return w;
        }
    }
    return XCB_WINDOW_NONE;
}

void ReaderPing::send(Clock::time_point at) {
    if (!open()) {
        return;
    }
    if (!reader_) {
        reader_ = findReader();
    }
    if (*reader_ == XCB_WINDOW_NONE) {
        return;
    }
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = *reader_;
    ping.type = wmProtocols_;
    ping.data.data32[0] = netWmPing_;
    ping.data.data32[1] = nextSerial_++;
    ping.data.data32[2] = *reader_;
    // Selected before the ping goes out, so before the answer comes.
    selectAnswers(true);
    xcb_send_event(connection_->get(), 0, *reader_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&ping));
    xcb_flush(connection_->get());
    // A later ping covers what an earlier one did: only the latest is kept.
    pending_ = Ping{ping.data.data32[1], *reader_, at};
}

// The answers go to the root window, to those who select its substructure
// (GTK) or its structure (Qt). Selected only while a ping waits: between
// them, the structure events of every top-level would pile up unread.
void ReaderPing::selectAnswers(bool on) {
    if (selected_ == on) {
        return;
    }
    const std::uint32_t mask =
        on ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : 0;
    xcb_change_window_attributes(connection_->get(), connection_->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_->get());
    selected_ = on;
}

void ReaderPing::stopWaiting() {
    pending_.reset();
    if (connection_ && connection_->ok()) {
        selectAnswers(false);
        connection_->pumpEvents();
    }
}

void ReaderPing::readAnswers() {
    connection_->pumpEvents([this](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE || !pending_) {
            return;
        }
        const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (m.format == 32 && m.type == wmProtocols_ && m.data.data32[0] == netWmPing_ &&
            m.data.data32[1] == pending_->serial && m.data.data32[2] == pending_->window) {
            readUpTo_ = pending_->at;
            pending_.reset();
        }
    });
    if (!pending_) {
        selectAnswers(false);
    }
}

ReaderPing::Answer ReaderPing::state(Clock::time_point since) const {
    if (readUpTo_ && *readUpTo_ >= since) {
        return Answer::Answered;
    }
    if (pending_ && pending_->at >= since) {
        return Answer::Waiting;
    }
    return Answer::NoReader;
}

ReaderPing::Answer ReaderPing::poll(Clock::time_point since) {
    if (!connection_ || !connection_->ok()) {
        return Answer::NoReader;
    }
    readAnswers();
    return state(since);
}

ReaderPing::Answer ReaderPing::await(Clock::time_point since, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    Answer answer = poll(since);
    while (answer == Answer::Waiting && connection_->ok()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd{xcb_get_file_descriptor(connection_->get()), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
        answer = poll(since);
    }
    return connection_->ok() ? answer : Answer::NoReader;
}

}  // namespace pokelet::x11
