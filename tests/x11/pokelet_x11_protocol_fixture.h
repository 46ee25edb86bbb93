// SPDX-License-Identifier: Apache-2.0
// The pokelet program on a private Xvfb: request lines in, and what a real X
// client (xev) receives, plus the state the server is left in. The fixture and
// helpers that the themed test files share.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include <xcb/xtest.h>

#include "x11/xkb.h"

#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace pokelet_protocol_test {

using pokelet_test::ofTypes;
using pokelet_test::SeenEvent;
using pokelet_test::XevWitness;

inline constexpr unsigned XShift = 0x1, XMod4 = 0x40;
inline constexpr unsigned ModifierMasks = 0xff;
inline constexpr unsigned ButtonMasks = 0x1f00;

struct ServerState {
    unsigned pointerMask = 0;
    std::vector<xcb_keysym_t> keymap;
};

inline ServerState serverState(const std::string& display) {
    ServerState state;
    auto c = ::x11::Connection::open(display.c_str());
    if (!c) {
        return state;
    }
    if (auto p = ::x11::queryPointer(*c)) {
        state.pointerMask = p->mask;
    }
    if (auto mapping = ::x11::readKeyboardMapping(*c)) {
        state.keymap = mapping->keysyms;
    }
    return state;
}

// The keycodes the server has down.
inline std::set<int> keysDown(const std::string& display) {
    std::set<int> down;
    auto c = ::x11::Connection::open(display.c_str());
    if (!c) {
        return down;
    }
    ::x11::Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(c->get(), xcb_query_keymap(c->get()), nullptr));
    if (!reply) {
        return down;
    }
    for (int k = 0; k < 256; ++k) {
        if ((reply->keys[k / 8] >> (k % 8)) & 1) {
            down.insert(k);
        }
    }
    return down;
}

inline bool isModifierKeysym(std::uint32_t keysym) {
    return (keysym & 0xfff0) == 0xffe0;
}

// The character a keysym of a typed key stands for (Latin-1 or Unicode keysym).
inline char32_t characterOf(std::uint32_t keysym) {
    return keysym >= 0x01000000 ? static_cast<char32_t>(keysym - 0x01000000)
                                : static_cast<char32_t>(keysym);
}

// Key presses other than those of modifier keys.
inline std::vector<SeenEvent> characterPresses(const std::vector<SeenEvent>& events) {
    std::vector<SeenEvent> out;
    for (const auto& e : ofTypes(events, {"KeyPress"})) {
        if ((e.keysym & 0xfff0) != 0xffe0) {
            out.push_back(e);
        }
    }
    return out;
}

inline std::string utf8Of(const std::u32string& text) {
    std::string utf8;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                  static_cast<int32_t>(text.size()))
        .toUTF8String(utf8);
    return utf8;
}

// `count` characters drawn from `distinct` CJK ideographs that no keymap
// has, each of them at least once, in a scrambled but fixed order.
inline std::u32string ideographs(std::size_t count, std::size_t distinct) {
    std::u32string text;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        std::size_t pick = i < distinct ? i : (state >> 16) % distinct;
        text.push_back(static_cast<char32_t>(0x4e00 + pick));
    }
    std::swap(text[1], text[count / 2]);
    return text;
}

// What the witness received as characters, one entry per key press.
inline std::u32string receivedText(XevWitness& witness, std::size_t count) {
    auto presses = characterPresses(witness.waitFor(
        [&](const std::vector<SeenEvent>& e) { return characterPresses(e).size() >= count; },
        std::chrono::seconds(60)));
    std::u32string text;
    for (const auto& p : presses) {
        text.push_back(characterOf(p.keysym));
    }
    return text;
}

// Processes that keep the machine's cores busy while they live.
class BusyProcesses {
  public:
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                volatile std::uint64_t spins = 0;
                for (;;) {
                    spins = spins + 1;
                }
            }
            pids_.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

  private:
    std::vector<pid_t> pids_;
};

class PokeletOnX11 : public pokelet_test::XevDesktopTest {
  protected:
    // Runs pokelet over the lines (after a move into the witness's window,
    // which gives it the focus); every answer must be ok.
    void run(const std::vector<nlohmann::json>& requests, bool moveFirst = true) {
        std::string input = moveFirst ? R"({"id":0,"op":"move","x":300,"y":200})"
                                        "\n"
                                      : "";
        for (const auto& r : requests) {
            input += r.dump() + "\n";
        }
        auto result =
            test_support::runChild(POKELET_PROGRAM, input, {"DISPLAY=" + xvfb_->display()});
        ASSERT_EQ(result.exitStatus, 0);
        auto lines = test_support::lines(result.out);
        ASSERT_EQ(lines.size(), requests.size() + (moveFirst ? 1 : 0));
        for (const auto& line : lines) {
            EXPECT_EQ(nlohmann::json::parse(line)["ok"], true) << line;
        }
    }
};

}  // namespace pokelet_protocol_test
