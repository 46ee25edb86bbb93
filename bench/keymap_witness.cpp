// SPDX-License-Identifier: Apache-2.0
#include "bench/keymap_witness.h"

#include <poll.h>

#include <cstdlib>

namespace bench {

KeymapWitness::KeymapWitness(const std::string& display)
    : conn_(xcb_connect(display.c_str(), nullptr)), recorded_(read()) {}

KeymapWitness::~KeymapWitness() {
    xcb_disconnect(conn_);
}

std::vector<xcb_keysym_t> KeymapWitness::read() {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    if (xcb_connection_has_error(conn_) != 0 || setup == nullptr) {
        return {};
    }
    const xcb_keycode_t first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        conn_, xcb_get_keyboard_mapping(conn_, first, count), nullptr);
    if (reply == nullptr) {
        return {};
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perKeycode = reply->keysyms_per_keycode;
    std::vector<xcb_keysym_t> rows;
    for (int keycode = 0; keycode < count; ++keycode) {
        const xcb_keysym_t* row = keysyms + static_cast<std::ptrdiff_t>(keycode) * perKeycode;
        int width = perKeycode;
        while (width > 0 && row[width - 1] == XCB_NO_SYMBOL) {
            --width;
        }
        rows.insert(rows.end(), row, row + width);
        rows.push_back(XCB_NO_SYMBOL);
    }
    free(reply);
    return rows;
}

bool KeymapWitness::awaitRecorded(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // A change made after the server answered this read sends a
        // MappingNotify behind the answer; one made before is in the answer.
        if (read() == recorded_) {
            return true;
        }
        bool changed = false;
        while (!changed) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
                changed = changed || (event->response_type & 0x7f) == XCB_MAPPING_NOTIFY;
                free(event);
            }
            if (changed) {
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (xcb_connection_has_error(conn_) != 0 || left.count() <= 0) {
                return false;
            }
            pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()) + 1);
        }
    }
}

}  // namespace bench
