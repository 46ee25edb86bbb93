// SPDX-License-Identifier: Apache-2.0
// One connection of the input backend to KWin: fake input, bound and
// authenticated, with its pointer and keyboard halves, and the seat's keymap
// for text. Private to pokelet/kde.
#pragma once

#include <memory>
#include <optional>

#include "pokelet/kde/fake_keyboard.h"
#include "pokelet/kde/fake_pointer.h"
#include "pokelet/kde/seat_keymap.h"
#include "wayland/proxy.h"
#include "wayland/session.h"

struct xkb_context;

namespace pokelet::kde {

// The fake-input version with keyboard keys and absolute motion.
inline constexpr std::uint32_t kFakeInputVersion = 4;

struct KwinConnection {
    // KWin at WAYLAND_DISPLAY with fake input authenticated and the seat's
    // keymap received; nullptr when no compositor answers, or when it does
    // not offer fake input at version 4 to this process (KWin offers it only
    // to a program that an installed desktop file names, read when KWin
    // started).
    static std::unique_ptr<KwinConnection> open(xkb_context* context);

    KwinConnection() = default;
    // Whatever the devices hold goes up, and the last requests reach KWin
    // before the connection closes.
    ~KwinConnection();
    KwinConnection(const KwinConnection&) = delete;
    KwinConnection& operator=(const KwinConnection&) = delete;

    std::unique_ptr<::wayland::Session> session;
    ::wayland::Owned<wl_seat> seat;
    ::wayland::Owned<org_kde_kwin_fake_input> fakeInput;
    std::optional<FakePointer> pointer;
    std::optional<FakeKeyboard> keyboard;
    std::optional<SeatKeymap> keymap;
};

}  // namespace pokelet::kde
