// SPDX-License-Identifier: Apache-2.0
// The X server's core keyboard mapping as it was when the witness was made,
// and a wait until the server has it again: until every pokelet on the
// display has given back the spare keycodes it borrowed. The wait is woken by
// the MappingNotify the server sends every client after each change of the
// mapping, and reads the mapping again each time.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

class KeymapWitness {
  public:
    explicit KeymapWitness(const std::string& display);
    ~KeymapWitness();
    KeymapWitness(const KeymapWitness&) = delete;
    KeymapWitness& operator=(const KeymapWitness&) = delete;

    // Whether the mapping was read when the witness was made.
    bool ok() const { return !recorded_.empty(); }

    // Whether the server's mapping is the recorded one within `timeout`.
    bool awaitRecorded(std::chrono::milliseconds timeout);

  private:
    // Each keycode's keysyms without the NoSymbol entries at its end, the
    // keycodes one after the other, each list closed by a NoSymbol; empty
    // when the server did not answer.
    std::vector<xcb_keysym_t> read();

    xcb_connection_t* conn_;
    std::vector<xcb_keysym_t> recorded_;
};

}  // namespace bench
