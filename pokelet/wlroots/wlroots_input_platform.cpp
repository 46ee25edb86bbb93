// SPDX-License-Identifier: Apache-2.0
#include "pokelet/wlroots/wlroots_input_platform.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "linux/logind_lock.h"
#include "pokelet/event_values.h"
#include "pokelet/keyboard/physical_keys.h"
#include "pokelet/wlroots/input_connection.h"
#include "pokelet/wlroots/output_power.h"
#include "pokelet/wlroots/virtual_keyboard.h"
#include "wayland/sway_tree.h"

namespace pokelet::wlroots {

namespace {

class WlrootsInputPlatform final : public InputPlatform {
  public:
    WlrootsInputPlatform() { connect(); }

    bool preflightPostEventAccess() override { return ensureConnection(); }
    bool preflightScreenCaptureAccess() override {
        return ensureConnection() && connection_->session->offers("zwlr_screencopy_manager_v1");
    }
    bool isProcessTrusted() override { return ensureConnection(); }
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}
    std::string backendName() override { return "wlroots"; }

    std::optional<EventSource> createEventSource() override {
        if (!ensureConnection()) {
            return std::nullopt;
        }
        return EventSource{nextSource_++};
    }

    // The end of a request: modifiers pressed only for pointer events go
    // back up, and the compositor has handled every event before the answer.
    void releaseEventSource(const EventSource&) override {
        if (!connected()) {
            return;
        }
        connection_->keyboard->releaseAddedModifiers();
        pointerAt_.reset();
        connection_->session->roundtrip();
    }

    std::optional<Event> createMouseEvent(const EventSource&, std::uint32_t type, Point location,
                                          std::int32_t button) override {
        if (!connected()) {
            return std::nullopt;
        }
        return mouseEvent(heldFlags(), type, location, button);
    }

    std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t wheel1,
                                                std::int32_t wheel2, std::int32_t wheel3) override {
        if (!connected()) {
            return std::nullopt;
        }
        return scrollWheelEvent(heldFlags(), wheel1, wheel2, wheel3);
    }

    std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t virtualKey,
                                             bool down) override {
        if (!connected() || !evdevCodeOf(virtualKey)) {
            return std::nullopt;
        }
        return keyboardEvent(heldFlags(), virtualKey, down);
    }

    // A Wayland client cannot read where the pointer is: this is where this
    // process last put it, and nothing before it has.
    std::optional<Point> pointerLocation() override { return lastPointer_; }
    // The same place, and the buttons this process's virtual pointer holds:
    // neither what the person's own devices do nor another client's.
    std::optional<PointerState> pointerState() override {
        if (!ensureConnection()) {
            return std::nullopt;
        }
        return PointerState{lastPointer_.value_or(Point{}), connection_->pointer->buttonsDown()};
    }

    void post(const Event& event) override;

    // No client can hold the keyboard away from others on Wayland the way a
    // grab does on X11; secure entry is reported while the session is locked.
    bool isSecureEventInputEnabled() override { return linux::logindLockedHint().value_or(false); }

    // A process is a running application when it owns a window in sway's tree.
    bool isRunningApplication(std::int32_t pid) override {
        auto windows = ::wayland::sway::readWindows();
        return windows && std::any_of(windows->begin(), windows->end(),
                                      [&](const auto& w) { return w.pid && *w.pid == pid; });
    }

    // The first output's power mode; without the output power manager the
    // display counts as awake.
    bool isDisplayAsleep(std::uint32_t) override {
        return ensureConnection() && firstOutputIsOff(*connection_->session);
    }
    // Every output turns on; nothing when the compositor cannot do that.
    std::optional<std::uint32_t> declareUserActivity(const std::string&) override {
        if (!ensureConnection() || !turnOutputsOn(*connection_->session)) {
            return std::nullopt;
        }
        return nextAssertion_++;
    }
    void releaseAssertion(std::uint32_t) override {}

    std::optional<nlohmann::json> currentSessionDictionary() override {
        auto locked = linux::logindLockedHint();
        if (!locked) {
            return std::nullopt;
        }
        return nlohmann::json{{kScreenIsLockedKey, *locked}};
    }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    }

  private:
    bool connected() const { return connection_ && connection_->session->ok(); }
    bool ensureConnection() { return connected() || connect(); }
    bool connect() {
        connection_.reset();
        connection_ = InputConnection::open(xkb_.get());
        return connection_ != nullptr;
    }
    std::uint64_t heldFlags() const { return flagsFromBits(connection_->keyboard->heldBits()); }
    void motion(Point p);

    XkbContext xkb_ = newXkbContext();
    std::unique_ptr<InputConnection> connection_;
    TypedKeysyms typed_;
    std::optional<Point> pointerAt_;    // where this request last moved the pointer
    std::optional<Point> lastPointer_;  // where this process last moved it, as sent
    std::uint64_t nextSource_ = 1;
    std::uint32_t nextAssertion_ = 1;
};

void WlrootsInputPlatform::motion(Point p) {
    if (auto sent = connection_->pointer->moveTo(connection_->session->outputs(), p)) {
        pointerAt_ = p;
        lastPointer_ = sent;
    }
}

void WlrootsInputPlatform::post(const Event& event) {
    if (!connected()) {
        return;
    }
    VirtualKeyboard& keyboard = *connection_->keyboard;
    switch (event.type) {
        case EventType::MouseMoved:
        case EventType::LeftMouseDragged:
        case EventType::RightMouseDragged:
        case EventType::OtherMouseDragged:
            motion(event.location);
            break;
        case EventType::ScrollWheel:
            connection_->pointer->scroll(event.wheel1, event.wheel2);
            break;
        case EventType::KeyDown:
        case EventType::KeyUp: {
            const bool down = event.type == EventType::KeyDown;
            if (!event.unicodeText.empty()) {
                if (down) {
                    keyboard.type(typed_.of(event.unicodeText));
                }
            } else if (auto code = evdevCodeOf(event.virtualKey)) {
                if (down) {
                    keyboard.addModifiers(event.flags);
                }
                keyboard.key(*code, down);
            }
            break;
        }
        case EventType::FlagsChanged:
            if (auto code = evdevCodeOf(event.virtualKey)) {
                keyboard.key(*code, event.keyDown);
            }
            break;
        default:
            if (isMouseButton(event.type)) {
                keyboard.addModifiers(event.flags);
                if (pointerAt_ != event.location) {
                    motion(event.location);
                }
                connection_->pointer->button(event.mouseButton, isMouseButtonPress(event.type));
            }
            break;
    }
    connection_->session->flush();
}

}  // namespace

std::unique_ptr<InputPlatform> makeInputPlatform() {
    return std::make_unique<WlrootsInputPlatform>();
}

}  // namespace pokelet::wlroots
