// SPDX-License-Identifier: Apache-2.0
#include "pokelet/wlroots/output_power.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "wayland/protocols/wlr-output-power-management-unstable-v1-client.h"

namespace pokelet::wlroots {

namespace {

using ::wayland::Output;
using ::wayland::Owned;

constexpr std::chrono::seconds kAnswerLimit{5};

struct PowerMode {
    std::optional<std::uint32_t> mode;
    bool failed = false;
};

struct PowerListener {
    static PowerMode& of(void* data) { return *static_cast<PowerMode*>(data); }
    static void mode(void* data, zwlr_output_power_v1*, std::uint32_t mode) {
        of(data).mode = mode;
    }
    static void failed(void* data, zwlr_output_power_v1*) { of(data).failed = true; }
    static constexpr zwlr_output_power_v1_listener table{mode, failed};
};

}  // namespace

bool firstOutputIsOff(::wayland::Session& session) {
    auto manager = session.bind<zwlr_output_power_manager_v1>(1);
    auto outputs = session.outputs();
    if (!manager || outputs.empty()) {
        return false;
    }
    PowerMode state;
    Owned<zwlr_output_power_v1> power(
        zwlr_output_power_manager_v1_get_output_power(manager.get(), outputs[0]->proxy.get()));
    zwlr_output_power_v1_add_listener(power.get(), &PowerListener::table, &state);
    session.dispatchUntil([&] { return state.mode || state.failed; }, kAnswerLimit);
    return state.mode && *state.mode == ZWLR_OUTPUT_POWER_V1_MODE_OFF;
}

bool turnOutputsOn(::wayland::Session& session) {
    auto manager = session.bind<zwlr_output_power_manager_v1>(1);
    if (!manager) {
        return false;
    }
    for (const Output* o : session.outputs()) {
        Owned<zwlr_output_power_v1> power(
            zwlr_output_power_manager_v1_get_output_power(manager.get(), o->proxy.get()));
        zwlr_output_power_v1_set_mode(power.get(), ZWLR_OUTPUT_POWER_V1_MODE_ON);
    }
    manager.reset();  // its destroy request goes out with the round trip
    return session.roundtrip();
}

}  // namespace pokelet::wlroots
