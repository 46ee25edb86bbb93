// SPDX-License-Identifier: Apache-2.0
// A scriptable, recording stand-in for the input port. Tests set the
// answers the "machine" gives, run an operation, and compare the one ordered
// log of everything that happened: events posted (with all their fields),
// pauses, event sources made and given back, prompts and assertions, and
// every question asked of the machine (permission preflights, secure input
// checks, application, display, pointer and session lookups).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pokelet/platform.h"

namespace test_support {

// One thing that happened on the fake machine. A plain struct rather than a
// variant: GCC 12 reports false "maybe uninitialized" warnings for variants
// of these types in optimised builds.
struct LogEntry {
    enum class Kind {
        Posted,
        Paused,
        SourceCreated,
        SourceReleased,
        PermissionRequested,  // text: "screenCapture", "postEvents" or "accessibilityPrompt"
        ActivityDeclared,     // text: the declaration's name
        AssertionReleased,
        Preflighted,  // text: "screenCapture", "postEvents" or "trusted"
        SecureInputChecked,
        ApplicationLookedUp,  // number: the process id
        DisplaySleepAsked,    // number: the display id
        PointerRead,
        PointerStateRead,  // where the pointer is and its buttons, together
        SessionRead,
    };
    Kind kind = Kind::Posted;
    pokelet::Event event;  // Posted
    // Paused: milliseconds; sources and assertions: their id; lookups: the
    // process or display asked about.
    std::int64_t number = 0;
    std::string text;

    bool operator==(const LogEntry&) const = default;
};

LogEntry posted(const pokelet::Event& event);
LogEntry paused(int milliseconds);
LogEntry sourceCreated(std::uint64_t id);
LogEntry sourceReleased(std::uint64_t id);
LogEntry permissionRequested(std::string which);
LogEntry activityDeclared(std::string name);
LogEntry assertionReleased(std::uint32_t id);
LogEntry preflighted(std::string which);
LogEntry secureInputChecked();
LogEntry applicationLookedUp(std::int32_t pid);
LogEntry displaySleepAsked(std::uint32_t displayId);
LogEntry pointerRead();
LogEntry pointerStateRead();
LogEntry sessionRead();

void PrintTo(const pokelet::Event& event, std::ostream* out);
void PrintTo(const LogEntry& entry, std::ostream* out);

class FakeInputPlatform : public pokelet::InputPlatform {
  public:
    // What the machine answers.
    bool postEventAccess = true;
    bool screenCaptureAccess = false;
    bool trusted = false;
    bool eventSourceAvailable = true;
    bool secureInput = false;
    // Secure text entry comes on at this check (counted from 1); 0: never.
    int secureInputFromCheck = 0;
    std::set<std::int32_t> runningPids;
    std::set<std::uint32_t> asleepDisplays;
    std::optional<nlohmann::json> sessionDictionary = nlohmann::json::object();
    std::optional<pokelet::Point> pointer = pokelet::Point{0, 0};
    // The buttons down that pointerState() reports with `pointer`.
    std::vector<std::int32_t> buttonsDown;
    bool userActivityFails = false;
    std::uint32_t nextAssertionId = 7;
    // The event creation (counted from 1 over mouse, scroll and keyboard
    // events alike) that gives nothing; 0 for none.
    int failEventCreationAt = 0;
    // The input session is lost before the next request: heldInputLost()
    // answers true once.
    bool inputLost = false;

    // What happened, in order.
    std::vector<LogEntry> log;

    // Only the posted events and pauses of the log.
    std::vector<LogEntry> eventsAndPauses() const;
    // Only the entries of one kind.
    std::vector<LogEntry> entriesOf(LogEntry::Kind kind) const;
    // Sources made and not yet given back.
    int openSources() const;

    bool preflightPostEventAccess() override;
    bool preflightScreenCaptureAccess() override;
    bool isProcessTrusted() override;
    void requestScreenCaptureAccess() override;
    void requestPostEventAccess() override;
    void promptForAccessibilityTrust() override;
    std::optional<pokelet::EventSource> createEventSource() override;
    void releaseEventSource(const pokelet::EventSource& source) override;
    std::optional<pokelet::Event> createMouseEvent(const pokelet::EventSource& source,
                                                   std::uint32_t type, pokelet::Point location,
                                                   std::int32_t button) override;
    std::optional<pokelet::Event> createScrollWheelEvent(const pokelet::EventSource& source,
                                                         std::int32_t wheel1, std::int32_t wheel2,
                                                         std::int32_t wheel3) override;
    std::optional<pokelet::Event> createKeyboardEvent(const pokelet::EventSource& source,
                                                      std::uint16_t virtualKey, bool down) override;
    std::optional<pokelet::Point> pointerLocation() override;
    std::optional<pokelet::PointerState> pointerState() override;
    void post(const pokelet::Event& event) override;
    bool isSecureEventInputEnabled() override;
    bool isRunningApplication(std::int32_t pid) override;
    bool isDisplayAsleep(std::uint32_t displayId) override;
    std::optional<std::uint32_t> declareUserActivity(const std::string& name) override;
    void releaseAssertion(std::uint32_t assertionId) override;
    std::optional<nlohmann::json> currentSessionDictionary() override;
    void sleep(int milliseconds) override;
    std::string backendName() override { return "fake"; }
    bool heldInputLost() override { return std::exchange(inputLost, false); }

  private:
    bool creationFails();

    int secureInputChecks_ = 0;
    int eventCreations_ = 0;
    std::uint64_t nextSourceId_ = 1;
    std::set<std::uint64_t> openSources_;
};

}  // namespace test_support
