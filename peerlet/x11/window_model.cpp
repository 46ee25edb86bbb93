// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/window_model.h"

#include <xcb/shape.h>

#include <utility>

namespace peerlet::x11 {

WindowModel::WindowModel(DisplaySession& display) : display_(display) {
    auto note = [this](const xcb_generic_event_t& e) { followed_.note(display_.connection(), e); };
    for (std::uint8_t type : FollowedWindows::kCoreEvents) {
        display.addEventHandler(type, note);
    }
    display.addEventHandler(&xcb_shape_id, XCB_SHAPE_NOTIFY, note);
}

SystemQuestions WindowModel::ask() {
    const Connection& c = display_.connection();
    return {askMonitors(c), windowManager_.ask(c)};
}

void WindowModel::askAhead() {
    asked_.emplace(ask());
    xcb_flush(display_.connection().get());
}

SystemLook WindowModel::look(ProcessReadings& processes) {
    const Connection& c = display_.connection();
    std::optional<SystemQuestions> asked = std::exchange(asked_, std::nullopt);
    if (!asked) {
        asked.emplace(ask());
        xcb_flush(c.get());
    }
    // Read after the look began, as those read after the answer.
    if (latest_) {
        const WalkedScreen& latest = *latest_;
        for (const auto* list : {&latest.screen->tops, &latest.embedded}) {
            for (const TopLevel& t : *list) {
                if (t.clientPid) {
                    processes.of(*t.clientPid);
                }
            }
        }
    }
    std::vector<Monitor> monitors = monitorsFrom(c, std::move(asked->monitors), &atomNames_);
    // The monitors' answer was the round trip.
    const WalkedScreen& windows = current();
    const std::optional<std::int32_t> windowManager =
        windowManager_.pid(c, asked->windowManager, followed_);
    return {std::move(monitors), windows, windowManager};
}

const WalkedScreen& WindowModel::current() {
    display_.processPendingEvents();
    const bool sameStructure = latest_ && latest_->structure == followed_.structure();
    if (sameStructure && latest_->properties == followed_.properties()) {
        return *latest_;
    }
    WalkedScreen walked;
    walked.structure = followed_.structure();
    walked.properties = followed_.properties();
    std::shared_ptr<ScreenWindows> screen;
    if (sameStructure) {
        // Only what windows state of themselves changed: read again for
        // those whose statement changed.
        screen = std::make_shared<ScreenWindows>(*latest_->screen);
        walked.embedded = std::move(latest_->embedded);
        walked.unnamed = std::move(latest_->unnamed);
        walked.topLevelOf = std::move(latest_->topLevelOf);
        walked.whole = latest_->whole;
    } else {
        // Reports that come from now on are of changes this walk may miss.
        screen = std::make_shared<ScreenWindows>(walkAgain(followed_.takeTouched()));
        walked.embedded = embeddedIn(*screen);
        walked.unnamed = unnamedIn(*screen);
        for (std::size_t i = 0; i < screen->tops.size(); ++i) {
            const xcb_window_t frame = screen->tops[i].frame;
            walked.topLevelOf.emplace(frame, frame);
            for (const Descendant& d : screen->inside[i].windows) {
                walked.topLevelOf.emplace(d.window, frame);
            }
            walked.whole = walked.whole && screen->inside[i].complete;
        }
    }
    latest_.reset();
    readProperties(display_.connection(), {&screen->tops, &walked.embedded, &walked.unnamed},
                   followed_);
    walked.screen = std::move(screen);
    latest_ = std::move(walked);
    return *latest_;
}

std::shared_ptr<const ScreenWindows> WindowModel::structureNow() {
    display_.processPendingEvents();
    if (latest_ && latest_->structure == followed_.structure()) {
        return latest_->screen;
    }
    return std::make_shared<ScreenWindows>(walkAgain(followed_.touched()));
}

ScreenWindows WindowModel::walkAgain(const std::unordered_set<xcb_window_t>& touched) {
    const Connection& c = display_.connection();
    if (!latest_ || !latest_->whole) {
        return walkScreen(c, &followed_);
    }
    std::unordered_set<xcb_window_t> changed;
    for (xcb_window_t w : touched) {
        if (auto it = latest_->topLevelOf.find(w); it != latest_->topLevelOf.end()) {
            changed.insert(it->second);
        }
    }
    return walkScreenAgain(c, followed_, *latest_->screen, changed);
}

}  // namespace peerlet::x11
