// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/x11_input_platform.h"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "pokelet/event_values.h"
#include "pokelet/x11/bounded_input_platform.h"
#include "pokelet/x11/input_connection.h"
#include "pokelet/x11/physical_key_map.h"
#include "pokelet/x11/xtest_input.h"

namespace pokelet::x11 {
namespace {

// The port: pointer events go to the pointer, key events to the key
// injector, the session questions to the probes, all over the connection
// that InputConnection keeps.
class X11InputPlatform final : public InputPlatform {
  public:
    bool preflightPostEventAccess() override {
        auto* input = display_.ensure();
        return input != nullptr && input->hasXTest();
    }
    bool preflightScreenCaptureAccess() override { return display_.ensure() != nullptr; }
    bool isProcessTrusted() override { return preflightPostEventAccess(); }

    std::string backendName() override { return "x11"; }

    // X11 has no permission prompts.
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}

    std::optional<EventSource> createEventSource() override {
        auto* input = display_.live();
        if (input == nullptr) {
            return std::nullopt;
        }
        requestConnection_ = input->connection;
        input->pointer.beginRequest();
        return EventSource{nextSource_++};
    }

    // The end of a request: the keymap and the modifier keys go back to what
    // the caller holds, and the server has seen every event before the
    // answer is written. A connection that broke (or was made anew) since
    // the source was made may have lost some of them.
    void releaseEventSource(const EventSource&) override {
        auto* input = display_.live();
        const auto made = std::exchange(requestConnection_, {}).lock();
        if (input == nullptr) {
            unconfirmed_ = true;
            return;
        }
        // Text typed while the layout changed may hold characters of the
        // old one: that is no ok.
        unconfirmed_ = unconfirmed_ || !display_.layoutKeptToTheEnd();
        input->keys.endRequest();
        input->secureInput.forget();
        input->pointer.endRequest();
        input->connection->sync();
        unconfirmed_ = unconfirmed_ || made != input->connection || !input->connection->ok();
    }

    bool inputConfirmed() override { return !std::exchange(unconfirmed_, false); }

    // A new event carries the modifiers held for the caller.
    std::optional<Event> createMouseEvent(const EventSource&, std::uint32_t type, Point location,
                                          std::int32_t button) override {
        auto* input = display_.live();
        if (input == nullptr) {
            return std::nullopt;
        }
        return mouseEvent(flagsFromBits(input->keys.heldBits()), type, location, button);
    }

    std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t wheel1,
                                                std::int32_t wheel2, std::int32_t wheel3) override {
        auto* input = display_.live();
        if (input == nullptr) {
            return std::nullopt;
        }
        return scrollWheelEvent(flagsFromBits(input->keys.heldBits()), wheel1, wheel2, wheel3);
    }

    std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t virtualKey,
                                             bool down) override {
        auto* input = display_.live();
        if (input == nullptr || !physicalKey(virtualKey)) {
            return std::nullopt;
        }
        return keyboardEvent(flagsFromBits(input->keys.heldBits()), virtualKey, down);
    }

    // Asked before the input check by buttons without a position, so it may
    // be the request that connects.
    std::optional<Point> pointerLocation() override {
        auto* input = display_.ensure();
        if (input == nullptr) {
            return std::nullopt;
        }
        return input->pointer.locate();
    }

    // The server's pointer: the buttons down are everyone's, not only
    // those this process pressed.
    std::optional<PointerState> pointerState() override {
        auto* input = display_.ensure();
        if (input == nullptr) {
            return std::nullopt;
        }
        return input->pointer.state();
    }

    // Pointer events leave the modifier keys that are down alone: motion
    // needs none, and buttons and wheels only add those they want (until the
    // end of the request). Releasing a held modifier for them and pressing
    // it again would reach applications as lone modifier taps.
    void post(const Event& event) override {
        auto* input = display_.forInput();
        if (input == nullptr) {
            return;
        }
        switch (event.type) {
            case EventType::MouseMoved:
            case EventType::LeftMouseDragged:
            case EventType::RightMouseDragged:
            case EventType::OtherMouseDragged:
                input->pointer.move(event.location);
                break;
            case EventType::LeftMouseDown:
            case EventType::RightMouseDown:
            case EventType::OtherMouseDown:
            case EventType::LeftMouseUp:
            case EventType::RightMouseUp:
            case EventType::OtherMouseUp:
                input->keys.addModifiers(bitsFromFlags(event.flags));
                input->pointer.button(xButtonOf(event), isMouseButtonPress(event.type),
                                      event.location);
                break;
            case EventType::ScrollWheel:
                input->keys.addModifiers(bitsFromFlags(event.flags));
                input->pointer.scroll(event.wheel1, event.wheel2);
                break;
            case EventType::KeyDown:
            case EventType::KeyUp:
                if (event.type == EventType::KeyDown && !event.unicodeText.empty()) {
                    display_.readBeforeTyping();
                }
                input->keys.postKey(event, event.type == EventType::KeyDown);
                break;
            case EventType::FlagsChanged:
                input->keys.postFlagsChanged(event);
                break;
            default:
                break;
        }
        xcb_flush(input->connection->get());
    }

    void willType(const std::u16string& text) override {
        if (auto* input = display_.forInput()) {
            input->keys.prepareText(text);
        }
    }

    std::optional<std::chrono::steady_clock::time_point> idle() override {
        auto* input = display_.live();
        if (input == nullptr) {
            return std::nullopt;
        }
        input->secureInput.forget();
        return input->keys.idle();
    }

    bool isSecureEventInputEnabled() override {
        auto* input = display_.ensure();
        return input != nullptr &&
               input->secureInput.keyboardGrabbedByAnotherClient(*input->connection);
    }

    bool isRunningApplication(std::int32_t pid) override {
        return x11::isRunningApplication(ensureConnection(), pid);
    }

    bool isDisplayAsleep(std::uint32_t) override {
        return x11::isDisplayAsleep(ensureConnection());
    }

    std::optional<std::uint32_t> declareUserActivity(const std::string&) override {
        auto* input = display_.ensure();
        if (input == nullptr || !wakeDisplays(*input->connection)) {
            return std::nullopt;
        }
        return nextAssertion_++;
    }

    void releaseAssertion(std::uint32_t) override {}

    std::optional<nlohmann::json> currentSessionDictionary() override {
        auto locked = isScreenLocked(ensureConnection());
        if (!locked) {
            return std::nullopt;
        }
        return nlohmann::json{{kScreenIsLockedKey, *locked}};
    }

    bool heldInputLost() override { return display_.heldInputLost(); }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    }

  private:
    // The live connection, made anew when there is none; nullptr for no
    // reachable display.
    const ::x11::Connection* ensureConnection() {
        auto* input = display_.ensure();
        return input != nullptr ? input->connection.get() : nullptr;
    }

    InputConnection display_;
    // The connection of the request under way, and whether a request lost
    // its connection before its events were confirmed.
    std::weak_ptr<::x11::Connection> requestConnection_;
    bool unconfirmed_ = false;
    std::uint64_t nextSource_ = 1;
    std::uint32_t nextAssertion_ = 1;
};

}  // namespace

std::unique_ptr<InputPlatform> makeInputPlatform() {
    return boundByServerWait(std::make_unique<X11InputPlatform>());
}

}  // namespace pokelet::x11
