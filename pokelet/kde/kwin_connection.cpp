// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/kwin_connection.h"

#include <wayland-client.h>

#include <algorithm>

#include "wayland/protocols/fake-input-client.h"

namespace pokelet::kde {

namespace {

// What KWin may show the person about who asks for fake input.
constexpr const char* kApplication = "pokelet";
constexpr const char* kReason = "Pointer and keyboard input for a desktop agent";

}  // namespace

// Each early return hands back nullptr and destroys the half-built connection, so the destructor
// has to cope with members that were never filled.
std::unique_ptr<KwinConnection> KwinConnection::open(xkb_context* context) {
    auto c = std::make_unique<KwinConnection>();
    c->session = ::wayland::Session::open();
    if (!c->session) {
        return nullptr;
    }
    // The version is checked before binding, because binding a global above its advertised version
    // is a protocol error that ends the connection. An advertised 5 passes and is bound at 4,
    // while 3 is refused.
    const bool recent =
        std::any_of(c->session->globals().begin(), c->session->globals().end(), [](const auto& g) {
            return g.interface == "org_kde_kwin_fake_input" && g.version >= kFakeInputVersion;
        });
    c->seat = c->session->bind<wl_seat>(1);
    if (!recent || !c->seat) {
        return nullptr;
    }
    c->fakeInput = c->session->bind<org_kde_kwin_fake_input>(kFakeInputVersion);
    org_kde_kwin_fake_input_authenticate(c->fakeInput.get(), kApplication, kReason);
    c->pointer.emplace(c->fakeInput.get());
    c->keyboard.emplace(c->fakeInput.get());
    c->keymap.emplace(c->seat.get(), context);
    // SeatKeymap's constructor only asks for the keymap, so this round trip must come before
    // received() can be true.
    if (!c->session->roundtrip() || !c->keymap->received()) {
        return nullptr;
    }
    return c;
}

KwinConnection::~KwinConnection() {
    if (session && session->ok()) {
        if (keyboard) {
            keyboard->releaseAll();
        }
        if (pointer) {
            pointer->releaseAll();
        }
    }
    // The proxies go while the session still exists, since they belong to its connection. The
    // round trip then carries out the releases queued above.
    keymap.reset();
    fakeInput.reset();
    seat.reset();
    if (session) {
        session->roundtrip();
    }
}

}  // namespace pokelet::kde
