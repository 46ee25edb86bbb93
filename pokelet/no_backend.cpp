// SPDX-License-Identifier: Apache-2.0
#include "pokelet/no_backend.h"

#include <chrono>
#include <thread>

namespace pokelet {

namespace {

// Answers the whole input port with fixed values: permission questions get false, event creation
// and state queries get an empty optional, and requests, releases and posts do nothing. No call
// keeps state, so the order of calls does not matter. Only sleep does real work, and only
// backendName gives a real value. The hooks with a default body in the base class are not
// overridden, so no held input is reported lost and no idle call is asked for.
class RefusingInputPlatform final : public InputPlatform {
  public:
    bool preflightPostEventAccess() override { return false; }
    bool preflightScreenCaptureAccess() override { return false; }
    bool isProcessTrusted() override { return false; }
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}
    std::optional<EventSource> createEventSource() override { return std::nullopt; }
    void releaseEventSource(const EventSource&) override {}
    std::optional<Event> createMouseEvent(const EventSource&, std::uint32_t, Point,
                                          std::int32_t) override {
        return std::nullopt;
    }
    std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t, std::int32_t,
                                                std::int32_t) override {
        return std::nullopt;
    }
    std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t, bool) override {
        return std::nullopt;
    }
    std::optional<Point> pointerLocation() override { return std::nullopt; }
    // Being empty, this makes readPointer raise its permission error instead of reporting a
    // made-up position.
    std::optional<PointerState> pointerState() override { return std::nullopt; }
    void post(const Event&) override {}
    bool isSecureEventInputEnabled() override { return false; }
    bool isRunningApplication(std::int32_t) override { return false; }
    bool isDisplayAsleep(std::uint32_t) override { return false; }
    // No assertion id is ever handed out, so releaseAssertion has nothing to undo.
    std::optional<std::uint32_t> declareUserActivity(const std::string&) override {
        return std::nullopt;
    }
    void releaseAssertion(std::uint32_t) override {}
    std::optional<nlohmann::json> currentSessionDictionary() override { return std::nullopt; }
    void sleep(int milliseconds) override {
        // A negative pause counts as zero and returns without a real wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    }
    std::string backendName() override { return "none"; }
};

}  // namespace

std::unique_ptr<InputPlatform> makeRefusingInputPlatform() {
    return std::make_unique<RefusingInputPlatform>();
}

}  // namespace pokelet
