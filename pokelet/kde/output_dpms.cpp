// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/output_dpms.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "wayland/protocols/dpms-client.h"

namespace pokelet::kde {

namespace {

using ::wayland::Output;
using ::wayland::Owned;

// Reads and sets the outputs' power modes over KWin's DPMS protocol. Both public functions start
// with readDpms, which requests one DPMS object per output and dispatches events until each has
// reported done or the time limit passes. DpmsListener writes the answers into the Dpms entries,
// which firstOutputAsleep then interprets and turnOutputsOn uses to send requests. Nothing is
// cached: the entries and their proxies last for one call.
constexpr std::chrono::seconds kAnswerLimit{5};

// What KWin says of one output; complete at "done".
struct Dpms {
    Owned<org_kde_kwin_dpms> proxy;
    bool supported = false;
    // Empty until KWin sends a mode, so an unreported mode isn't taken for a sleeping output.
    std::optional<std::uint32_t> mode;
    bool done = false;
};

struct DpmsListener {
    static Dpms& of(void* data) { return *static_cast<Dpms*>(data); }
    static void supported(void* data, org_kde_kwin_dpms*, std::uint32_t s) {
        of(data).supported = s != 0;
    }
    static void mode(void* data, org_kde_kwin_dpms*, std::uint32_t m) { of(data).mode = m; }
    static void done(void* data, org_kde_kwin_dpms*) { of(data).done = true; }
    // The entries must follow the order of the protocol's events, since libwayland picks the
    // handler by event number.
    static constexpr org_kde_kwin_dpms_listener table{supported, mode, done};
};

// The DPMS state of each output, as KWin answers it; nothing when KWin
// offers no DPMS manager or does not answer.
std::optional<std::vector<std::unique_ptr<Dpms>>> readDpms(::wayland::Session& session) {
    auto manager = session.bind<org_kde_kwin_dpms_manager>(1);
    if (!manager) {
        return std::nullopt;
    }
    std::vector<std::unique_ptr<Dpms>> states;
    for (const Output* o : session.outputs()) {
        // Each entry has its own heap allocation because the listener keeps its address, which
        // must not change when the vector grows.
        auto d = std::make_unique<Dpms>();
        d->proxy.reset(org_kde_kwin_dpms_manager_get(manager.get(), o->proxy.get()));
        org_kde_kwin_dpms_add_listener(d->proxy.get(), &DpmsListener::table, d.get());
        states.push_back(std::move(d));
    }
    const bool answered = session.dispatchUntil(
        [&] {
            // This also holds for an empty list, so having no outputs counts as answered and not
            // as a failure.
            return std::all_of(states.begin(), states.end(), [](const auto& d) { return d->done; });
        },
        kAnswerLimit);
    if (!answered) {
        return std::nullopt;
    }
    return states;
}

}  // namespace

bool firstOutputAsleep(::wayland::Session& session) {
    auto states = readDpms(session);
    if (!states || states->empty()) {
        return false;
    }
    const Dpms& first = *states->front();
    // All three conditions are needed: an output with DPMS unsupported counts as awake whatever
    // mode it reported.
    return first.supported && first.mode && *first.mode != ORG_KDE_KWIN_DPMS_MODE_ON;
}

bool turnOutputsOn(::wayland::Session& session) {
    auto states = readDpms(session);
    if (!states) {
        return false;
    }
    for (const auto& d : *states) {
        if (d->supported) {
            org_kde_kwin_dpms_set(d->proxy.get(), ORG_KDE_KWIN_DPMS_MODE_ON);
        }
    }
    // The set requests are only queued until this round trip, which also makes the result reflect
    // a connection that still works. With no supported output it returns true if the round trip
    // succeeds.
    return session.roundtrip();
}

}  // namespace pokelet::kde
