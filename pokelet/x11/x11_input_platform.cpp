// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/x11_input_platform.h"

#include <chrono>
#include <thread>
#include <utility>

#include "pokelet/event_values.h"
#include "pokelet/text/wheel_clicks.h"
#include "pokelet/x11/key_injector.h"
#include "pokelet/x11/main_display.h"
#include "pokelet/x11/physical_key_map.h"
#include "pokelet/x11/session_probes.h"
#include "pokelet/x11/xtest_input.h"
#include "x11/connection.h"
#include "x11/queries.h"
#include "x11/server_wait.h"

namespace pokelet::x11 {
namespace {

using ::x11::Extension;
using ::x11::ServerWait;

bool isPress(std::uint32_t type) {
    return type == EventType::LeftMouseDown || type == EventType::RightMouseDown ||
           type == EventType::OtherMouseDown;
}

// The port: pointer events go to XTEST, key events to the key injector, the
// session questions to the probes. The connection is made by the first
// request that needs the display, and made anew when it broke. Every call
// that talks to the server waits for it at most kServerAnswerBound; a
// server that does not answer in time loses the connection.
class X11InputPlatform final : public InputPlatform {
  public:
    X11InputPlatform() = default;

    ~X11InputPlatform() override {
        ServerWait wait;
        if (connected()) {
            keys_->shutdown();
            connection_->sync();
        }
    }

    X11InputPlatform(const X11InputPlatform&) = delete;
    X11InputPlatform& operator=(const X11InputPlatform&) = delete;

    bool preflightPostEventAccess() override {
        ServerWait wait;
        return ensureConnection() && hasXTest();
    }
    bool preflightScreenCaptureAccess() override {
        ServerWait wait;
        return ensureConnection();
    }
    bool isProcessTrusted() override {
        ServerWait wait;
        return ensureConnection() && hasXTest();
    }

    std::string backendName() override { return "x11"; }

    // X11 has no permission prompts.
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}

    std::optional<EventSource> createEventSource() override {
        if (!connected()) {
            return std::nullopt;
        }
        return EventSource{nextSource_++};
    }

    // The end of a request: the keymap and the modifier keys go back to what
    // the caller holds, and the server has seen every event before the
    // answer is written.
    void releaseEventSource(const EventSource&) override {
        ServerWait wait;
        if (!connected()) {
            return;
        }
        keys_->endRequest();
        secureInput_.forget();
        pointerAt_.reset();
        connection_->sync();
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
        if (!connected() || !physicalKey(virtualKey)) {
            return std::nullopt;
        }
        return keyboardEvent(heldFlags(), virtualKey, down);
    }

    // Asked before the input check by buttons without a position, so it may
    // be the request that connects.
    std::optional<Point> pointerLocation() override {
        ServerWait wait;
        if (!ensureConnection()) {
            return std::nullopt;
        }
        auto reply = ::x11::queryPointer(*connection_);
        if (!reply) {
            return std::nullopt;
        }
        Point origin = mainOrigin();
        pointerAt_ = Point{reply->root_x - origin.x, reply->root_y - origin.y};
        return pointerAt_;
    }

    void post(const Event& event) override {
        ServerWait wait;
        if (!connected() || !hasXTest()) {
            return;
        }
        readEvents();
        const auto& c = *connection_;
        switch (event.type) {
            // Pointer events leave the modifier keys that are down alone:
            // motion needs none, and buttons and wheels only add those they
            // want (until the end of the request). Releasing a held modifier
            // for them and pressing it again would reach applications as
            // lone modifier taps.
            case EventType::MouseMoved:
            case EventType::LeftMouseDragged:
            case EventType::RightMouseDragged:
            case EventType::OtherMouseDragged:
                motion(event.location);
                break;
            case EventType::LeftMouseDown:
            case EventType::RightMouseDown:
            case EventType::OtherMouseDown:
            case EventType::LeftMouseUp:
            case EventType::RightMouseUp:
            case EventType::OtherMouseUp:
                keys_->addModifiers(bitsFromFlags(event.flags));
                if (pointerAt_ != event.location) {
                    motion(event.location);
                }
                fakeButton(c, xButtonOf(event), isPress(event.type));
                break;
            case EventType::ScrollWheel:
                keys_->addModifiers(bitsFromFlags(event.flags));
                for (const auto& w : text::wheelClicks(event.wheel1, event.wheel2)) {
                    for (int i = 0; i < w.count; ++i) {
                        fakeButton(c, w.button, true);
                        fakeButton(c, w.button, false);
                    }
                }
                break;
            case EventType::KeyDown:
            case EventType::KeyUp:
                keys_->postKey(event, event.type == EventType::KeyDown);
                break;
            case EventType::FlagsChanged:
                keys_->postFlagsChanged(event);
                break;
            default:
                break;
        }
        xcb_flush(c.get());
    }

    void willType(const std::u16string& text) override {
        ServerWait wait;
        if (connected() && hasXTest()) {
            readEvents();
            keys_->prepareText(text);
        }
    }

    std::optional<std::chrono::steady_clock::time_point> idle() override {
        secureInput_.forget();
        ServerWait wait;
        return connected() ? keys_->idle() : std::nullopt;
    }

    bool isSecureEventInputEnabled() override {
        ServerWait wait;
        return ensureConnection() && secureInput_.keyboardGrabbedByAnotherClient(*connection_);
    }

    bool isRunningApplication(std::int32_t pid) override {
        ServerWait wait;
        ensureConnection();
        return x11::isRunningApplication(liveConnection(), pid);
    }

    bool isDisplayAsleep(std::uint32_t) override {
        ServerWait wait;
        ensureConnection();
        return x11::isDisplayAsleep(liveConnection());
    }

    std::optional<std::uint32_t> declareUserActivity(const std::string&) override {
        ServerWait wait;
        if (!ensureConnection() || !wakeDisplays(*connection_)) {
            return std::nullopt;
        }
        return nextAssertion_++;
    }

    void releaseAssertion(std::uint32_t) override {}

    std::optional<nlohmann::json> currentSessionDictionary() override {
        ServerWait wait;
        ensureConnection();
        auto locked = isScreenLocked(liveConnection());
        if (!locked) {
            return std::nullopt;
        }
        return nlohmann::json{{kScreenIsLockedKey, *locked}};
    }

    // A server that restarted or went away ended the connection, and with it
    // every key and button pressed through it: the new server holds none.
    // Reads only what the server already sent, so that a request that needs
    // no display never waits for one.
    bool heldInputLost() override {
        ServerWait wait;
        if (connected()) {
            pumpEvents();
        }
        if (connection_ && !connection_->ok()) {
            dropConnection();
        }
        return std::exchange(inputLost_, false);
    }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    }

  private:
    bool connected() const { return connection_ && connection_->ok(); }
    const ::x11::Connection* liveConnection() const {
        return connected() ? connection_.get() : nullptr;
    }
    bool hasXTest() const { return connection_->has(Extension::XTest); }

    // A new event carries the modifiers held for the caller.
    std::uint64_t heldFlags() const { return flagsFromBits(keys_->heldBits()); }

    // A live connection, made anew when there is none. Reading what the
    // server sent notices a server that has gone away.
    bool ensureConnection() {
        if (connected()) {
            readEvents();
        }
        return connected() || connect();
    }

    bool connect() {
        if (connection_) {
            dropConnection();
        }
        connection_ = ::x11::Connection::open();
        if (!connection_) {
            return false;
        }
        keys_ = std::make_unique<KeyInjector>(connection_);
        secureInput_ = SecureInputProbe{};
        mainOrigin_.reset();
        watchMonitors(*connection_);
        return connected();
    }

    // Forgets a broken connection and what was held through it.
    void dropConnection() {
        keys_.reset();
        connection_.reset();
        pointerAt_.reset();
        inputLost_ = true;
    }

    // The event pump: errors of requests that needed no answer are dropped;
    // keymap changes, ours or another client's, are read again.
    void readEvents() {
        pumpEvents();
        keys_->refreshKeymap();
    }

    void pumpEvents() {
        connection_->pumpEvents([this](const xcb_generic_event_t& e) {
            if (isMonitorChange(*connection_, e)) {
                mainOrigin_.reset();
            }
            keys_->notice(e);
        });
    }

    // `p` in request coordinates, whose origin is the main display's corner.
    void motion(Point p) {
        pointerAt_ = p;
        Point origin = mainOrigin();
        fakeMotion(*connection_, Point{p.x + origin.x, p.y + origin.y});
    }

    // Read once, and again after the server said the monitors changed.
    Point mainOrigin() {
        if (!mainOrigin_) {
            mainOrigin_ = mainDisplayOrigin(*connection_);
        }
        return *mainOrigin_;
    }

    std::shared_ptr<::x11::Connection> connection_;
    std::unique_ptr<KeyInjector> keys_;
    // Where this request last moved or found the pointer: a button event
    // there needs no motion of its own (the server would report one).
    std::optional<Point> pointerAt_;
    std::optional<Point> mainOrigin_;
    SecureInputProbe secureInput_;
    std::uint64_t nextSource_ = 1;
    std::uint32_t nextAssertion_ = 1;
    // A connection broke since heldInputLost() last asked.
    bool inputLost_ = false;
};

}  // namespace

std::unique_ptr<InputPlatform> makeInputPlatform() {
    return std::make_unique<X11InputPlatform>();
}

}  // namespace pokelet::x11
