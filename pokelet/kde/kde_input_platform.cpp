// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/kde_input_platform.h"

#include <chrono>
#include <thread>
#include <utility>

#include "linux/proc.h"
#include "pokelet/event_values.h"
#include "pokelet/kde/kwin_link.h"
#include "pokelet/kde/output_dpms.h"
#include "pokelet/kde/pointer_track.h"
#include "pokelet/kde/session_bus.h"
#include "pokelet/kde/text_typing.h"
#include "pokelet/keyboard/physical_keys.h"

namespace pokelet::kde {

namespace {

class KdeInputPlatform final : public InputPlatform {
  public:
    // Fake input is the permission: KWin offers it only to a program that
    // an installed desktop file names.
    bool preflightPostEventAccess() override { return link_.ensure(); }
    bool preflightScreenCaptureAccess() override { return screenshotServed(); }
    bool isProcessTrusted() override { return link_.ensure(); }
    // Nothing prompts on KWin: the package's desktop files are the grant.
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}
    std::string backendName() override { return "kde"; }

    std::optional<EventSource> createEventSource() override {
        if (!link_.ensure()) {
            return std::nullopt;
        }
        return EventSource{nextSource_++};
    }

    // The end of a request: modifiers pressed only for pointer events go
    // back up, and KWin has handled every event before the answer.
    void releaseEventSource(const EventSource&) override {
        if (!link_.connected()) {
            unconfirmed_ = true;
            return;
        }
        link_->keyboard->releaseAddedModifiers();
        pointer_.endRequest();
        if (!link_->session->roundtrip()) {
            unconfirmed_ = true;
        }
    }

    std::optional<Event> createMouseEvent(const EventSource&, std::uint32_t type, Point location,
                                          std::int32_t button) override {
        if (!link_.connected()) {
            return std::nullopt;
        }
        return mouseEvent(heldFlags(), type, location, button);
    }

    std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t wheel1,
                                                std::int32_t wheel2, std::int32_t wheel3) override {
        if (!link_.connected()) {
            return std::nullopt;
        }
        return scrollWheelEvent(heldFlags(), wheel1, wheel2, wheel3);
    }

    std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t virtualKey,
                                             bool down) override {
        if (!link_.connected() || !evdevCodeOf(virtualKey)) {
            return std::nullopt;
        }
        return keyboardEvent(heldFlags(), virtualKey, down);
    }

    // Where KWin's pointer is, whoever moved it; where KWin's script does
    // not answer, where this process last put it.
    std::optional<Point> pointerLocation() override {
        if (!link_.ensure()) {
            return std::nullopt;
        }
        return pointer_.now(*link_);
    }
    // The same place, and the buttons this process's fake pointer holds.
    std::optional<PointerState> pointerState() override {
        if (!link_.ensure()) {
            return std::nullopt;
        }
        return PointerState{pointer_.now(*link_).value_or(Point{}), link_->pointer->buttonsDown()};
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
        return link_.ensure() && firstOutputAsleep(*link_->session);
    }
    std::optional<std::uint32_t> declareUserActivity(const std::string&) override {
        if (!link_.ensure() || !turnOutputsOn(*link_->session)) {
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
    bool heldInputLost() override {
        if (!link_.dropIfLost()) {
            return false;
        }
        pointer_.forget();
        return true;
    }

    bool inputConfirmed() override { return !std::exchange(unconfirmed_, false); }

    // A text is typed only when every character has a key on KWin's keymap:
    // the request fails before its first character otherwise.
    void willType(const std::u16string& text) override {
        typing_.begin(text, link_.connected() ? &*link_->keymap : nullptr);
    }

  private:
    std::uint64_t heldFlags() const { return flagsFromBits(link_->keyboard->heldBits()); }

    KwinLink link_;
    TextTyping typing_;
    PointerTrack pointer_;
    std::uint64_t nextSource_ = 1;
    std::uint32_t nextAssertion_ = 1;
    bool unconfirmed_ = false;  // an event of this request may not have reached KWin
};

void KdeInputPlatform::post(const Event& event) {
    if (!link_.connected()) {
        unconfirmed_ = true;
        return;
    }
    FakeKeyboard& keyboard = *link_->keyboard;
    switch (event.type) {
        case EventType::MouseMoved:
        case EventType::LeftMouseDragged:
        case EventType::RightMouseDragged:
        case EventType::OtherMouseDragged:
            pointer_.moveTo(*link_, event.location);
            break;
        case EventType::ScrollWheel:
            link_->pointer->scroll(event.wheel1, event.wheel2);
            break;
        case EventType::KeyDown:
        case EventType::KeyUp: {
            const bool down = event.type == EventType::KeyDown;
            if (!event.unicodeText.empty()) {
                if (down) {
                    typing_.type(event.unicodeText, *link_->keymap, keyboard);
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
                if (!pointer_.movedTo(event.location)) {
                    pointer_.moveTo(*link_, event.location);
                }
                link_->pointer->button(event.mouseButton, isMouseButtonPress(event.type));
            }
            break;
    }
    link_->session->flush();
}

}  // namespace

std::unique_ptr<InputPlatform> makeInputPlatform() {
    return std::make_unique<KdeInputPlatform>();
}

}  // namespace pokelet::kde
