// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/kde_input_platform.h"

#include <poll.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <thread>
#include <utility>

#include "linux/proc.h"
#include "pokelet/event_values.h"
#include "pokelet/helper_error.h"
#include "pokelet/kde/kwin_connection.h"
#include "pokelet/kde/kwin_cursor.h"
#include "pokelet/kde/output_dpms.h"
#include "pokelet/kde/session_bus.h"
#include "pokelet/kde/typed_strokes.h"
#include "pokelet/keyboard/physical_keys.h"

namespace pokelet::kde {

namespace {

struct XkbContextUnref {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

class KdeInputPlatform final : public InputPlatform {
  public:
    KdeInputPlatform() { connect(); }

    // Fake input is the permission: KWin offers it only to a program that
    // an installed desktop file names.
    bool preflightPostEventAccess() override { return ensureConnection(); }
    bool preflightScreenCaptureAccess() override { return screenshotServed(); }
    bool isProcessTrusted() override { return ensureConnection(); }
    // Nothing prompts on KWin: the package's desktop files are the grant.
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}
    std::string backendName() override { return "kde"; }

    std::optional<EventSource> createEventSource() override {
        if (!ensureConnection()) {
            return std::nullopt;
        }
        return EventSource{nextSource_++};
    }

    // The end of a request: modifiers pressed only for pointer events go
    // back up, and KWin has handled every event before the answer.
    void releaseEventSource(const EventSource&) override {
        if (!connected()) {
            unconfirmed_ = true;
            return;
        }
        connection_->keyboard->releaseAddedModifiers();
        pointerAt_.reset();
        if (!connection_->session->roundtrip()) {
            unconfirmed_ = true;
        }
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

    // Where KWin's pointer is, whoever moved it; where KWin's script does
    // not answer, where this process last put it.
    std::optional<Point> pointerLocation() override {
        if (!ensureConnection()) {
            return std::nullopt;
        }
        return pointerNow();
    }
    // The same place, and the buttons this process's fake pointer holds.
    std::optional<PointerState> pointerState() override {
        if (!ensureConnection()) {
            return std::nullopt;
        }
        return PointerState{pointerNow().value_or(Point{}), connection_->pointer->buttonsDown()};
    }

    void post(const Event& event) override;

    // No client can hold the keyboard away from others on Wayland the way a
    // grab does on X11; secure entry is reported while the screen is locked.
    bool isSecureEventInputEnabled() override { return screenLocked().value_or(false); }

    // The input side has no window list of KWin's: a running application is
    // a process that exists.
    bool isRunningApplication(std::int32_t pid) override {
        return pid > 0 && linux::readProcess(pid).has_value();
    }

    bool isDisplayAsleep(std::uint32_t) override {
        return ensureConnection() && firstOutputAsleep(*connection_->session);
    }
    std::optional<std::uint32_t> declareUserActivity(const std::string&) override {
        if (!ensureConnection() || !turnOutputsOn(*connection_->session)) {
            return std::nullopt;
        }
        return nextAssertion_++;
    }
    void releaseAssertion(std::uint32_t) override {}

    std::optional<nlohmann::json> currentSessionDictionary() override {
        auto locked = screenLocked();
        if (!locked) {
            return std::nullopt;
        }
        return nlohmann::json{{kScreenIsLockedKey, *locked}};
    }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    }

    // KWin went away (it restarted or stopped): what it held went with it.
    // The socket is only polled, never waited on.
    bool heldInputLost() override {
        if (!connection_) {
            return false;
        }
        pollfd p{connection_->session->fd(), POLLRDHUP, 0};
        const bool hungUp =
            ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
        if (!hungUp && connected()) {
            return false;
        }
        connection_.reset();
        lastPointer_.reset();
        return true;
    }

    bool inputConfirmed() override { return !std::exchange(unconfirmed_, false); }

    // A text is typed only when every character has a key on KWin's keymap:
    // the request fails before its first character otherwise.
    void willType(const std::u16string& text) override {
        typed_.reset();
        if (!connected()) {
            return;
        }
        TypedStrokes check;
        if (!check.of(text, *connection_->keymap)) {
            throw HelperError("event_create_failed");
        }
    }

  private:
    bool connected() const { return connection_ && connection_->session->ok(); }
    bool ensureConnection() { return connected() || connect(); }
    bool connect() {
        connection_.reset();
        connection_ = KwinConnection::open(xkb_.get());
        return connection_ != nullptr;
    }
    std::uint64_t heldFlags() const { return flagsFromBits(connection_->keyboard->heldBits()); }
    void motion(Point p);
    std::optional<Point> pointerNow();
    void typeText(const std::u16string& text);

    std::unique_ptr<xkb_context, XkbContextUnref> xkb_{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    std::unique_ptr<KwinConnection> connection_;
    TypedStrokes typed_;
    std::optional<Point> pointerAt_;    // where this request last moved the pointer
    std::optional<Point> lastPointer_;  // where this process last moved it, as sent
    std::uint64_t nextSource_ = 1;
    std::uint32_t nextAssertion_ = 1;
    bool unconfirmed_ = false;  // an event of this request may not have reached KWin
};

void KdeInputPlatform::motion(Point p) {
    if (auto sent = connection_->pointer->moveTo(connection_->session->outputs(), p)) {
        pointerAt_ = p;
        lastPointer_ = sent;
    }
}

std::optional<Point> KdeInputPlatform::pointerNow() {
    const auto outputs = connection_->session->outputs();
    if (auto global = kwinCursorPosition(); global && !outputs.empty()) {
        return Point{global->x - outputs[0]->x, global->y - outputs[0]->y};
    }
    return lastPointer_;
}

void KdeInputPlatform::typeText(const std::u16string& text) {
    auto strokes = typed_.of(text, *connection_->keymap);
    if (!strokes) {
        throw HelperError("event_create_failed");
    }
    connection_->keyboard->type(*strokes);
}

void KdeInputPlatform::post(const Event& event) {
    if (!connected()) {
        unconfirmed_ = true;
        return;
    }
    FakeKeyboard& keyboard = *connection_->keyboard;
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
                    typeText(event.unicodeText);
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
    return std::make_unique<KdeInputPlatform>();
}

}  // namespace pokelet::kde
