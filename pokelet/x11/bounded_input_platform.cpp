// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/bounded_input_platform.h"

#include <utility>

#include "x11/server_wait.h"

namespace pokelet::x11 {
namespace {

// Wraps another input port and holds a ::x11::ServerWait while a call to it runs. The overrides
// hand bounded() a pointer to the InputPlatform method, and virtual dispatch then picks the
// wrapped port's own version. sleep() and inputConfirmed() go to the port directly. The wrapper
// keeps no state but the port it owns, and boundByServerWait() is how the rest of the program gets
// one.
class BoundedInputPlatform final : public InputPlatform {
    // Calls `method` of the port with the watchdog armed.
    template <typename Method, typename... Args>
    auto bounded(Method method, Args&&... args) {
        ::x11::ServerWait wait;
        // The result is built before `wait` is destroyed, so the whole call falls within its
        // lifetime. Returning a void expression is legal, which lets one template serve methods
        // with and without a result.
        return (port_.get()->*method)(std::forward<Args>(args)...);
    }

  public:
    // The port must not be null, as the methods below use it without a check.
    explicit BoundedInputPlatform(std::unique_ptr<InputPlatform> port) : port_(std::move(port)) {}
    ~BoundedInputPlatform() override {
        ::x11::ServerWait wait;
        // Members are destroyed after the destructor's body, when `wait` is already gone. Without
        // this explicit reset the port would shut down outside the bound.
        port_.reset();
    }
    BoundedInputPlatform(const BoundedInputPlatform&) = delete;
    BoundedInputPlatform& operator=(const BoundedInputPlatform&) = delete;

    bool preflightPostEventAccess() override {
        // Method is deduced from this pointer, so a method overloaded in InputPlatform could not
        // be passed this way without a cast.
        return bounded(&InputPlatform::preflightPostEventAccess);
    }
    bool preflightScreenCaptureAccess() override {
        return bounded(&InputPlatform::preflightScreenCaptureAccess);
    }
    bool isProcessTrusted() override { return bounded(&InputPlatform::isProcessTrusted); }
    void requestScreenCaptureAccess() override {
        bounded(&InputPlatform::requestScreenCaptureAccess);
    }
    void requestPostEventAccess() override { bounded(&InputPlatform::requestPostEventAccess); }
    void promptForAccessibilityTrust() override {
        bounded(&InputPlatform::promptForAccessibilityTrust);
    }
    std::optional<EventSource> createEventSource() override {
        return bounded(&InputPlatform::createEventSource);
    }
    void releaseEventSource(const EventSource& source) override {
        bounded(&InputPlatform::releaseEventSource, source);
    }
    std::optional<Event> createMouseEvent(const EventSource& source, std::uint32_t type,
                                          Point location, std::int32_t button) override {
        return bounded(&InputPlatform::createMouseEvent, source, type, location, button);
    }
    std::optional<Event> createScrollWheelEvent(const EventSource& source, std::int32_t wheel1,
                                                std::int32_t wheel2, std::int32_t wheel3) override {
        return bounded(&InputPlatform::createScrollWheelEvent, source, wheel1, wheel2, wheel3);
    }
    std::optional<Event> createKeyboardEvent(const EventSource& source, std::uint16_t virtualKey,
                                             bool down) override {
        return bounded(&InputPlatform::createKeyboardEvent, source, virtualKey, down);
    }
    std::optional<Point> pointerLocation() override {
        return bounded(&InputPlatform::pointerLocation);
    }
    std::optional<PointerState> pointerState() override {
        return bounded(&InputPlatform::pointerState);
    }
    // The event is forwarded by reference and not copied here; it needs to live only until the
    // call returns.
    void post(const Event& event) override { bounded(&InputPlatform::post, event); }
    bool isSecureEventInputEnabled() override {
        return bounded(&InputPlatform::isSecureEventInputEnabled);
    }
    bool isRunningApplication(std::int32_t pid) override {
        return bounded(&InputPlatform::isRunningApplication, pid);
    }
    bool isDisplayAsleep(std::uint32_t displayId) override {
        return bounded(&InputPlatform::isDisplayAsleep, displayId);
    }
    std::optional<std::uint32_t> declareUserActivity(const std::string& name) override {
        return bounded(&InputPlatform::declareUserActivity, name);
    }
    void releaseAssertion(std::uint32_t assertionId) override {
        bounded(&InputPlatform::releaseAssertion, assertionId);
    }
    std::optional<nlohmann::json> currentSessionDictionary() override {
        return bounded(&InputPlatform::currentSessionDictionary);
    }
    std::string backendName() override { return bounded(&InputPlatform::backendName); }
    // WlrootsInputPlatform does without this method, so InputPlatform has a body for it. The
    // compiler would therefore not report a missing override here, and callers would get the
    // base's answer instead of the port's.
    bool heldInputLost() override { return bounded(&InputPlatform::heldInputLost); }
    bool inputConfirmed() override { return port_->inputConfirmed(); }
    void willType(const std::u16string& text) override { bounded(&InputPlatform::willType, text); }
    std::optional<std::chrono::steady_clock::time_point> idle() override {
        return bounded(&InputPlatform::idle);
    }

    // Under a ServerWait, a pause longer than kServerAnswerBound would look like a server that
    // does not answer and cost the connections.
    void sleep(int milliseconds) override { port_->sleep(milliseconds); }

  private:
    // Set in the constructor and reset only in the destructor, so it stays the same port for the
    // wrapper's whole life.
    std::unique_ptr<InputPlatform> port_;
};

}  // namespace

// Takes the port over: the caller's pointer is empty afterwards, and calls go through the wrapper
// from then on.
std::unique_ptr<InputPlatform> boundByServerWait(std::unique_ptr<InputPlatform> port) {
    return std::make_unique<BoundedInputPlatform>(std::move(port));
}

}  // namespace pokelet::x11
