// SPDX-License-Identifier: Apache-2.0
#include "tests/support/fake_input_platform.h"

namespace test_support {

using pokelet::Event;
using pokelet::EventSource;
using pokelet::Point;

// Plays the machine behind the input port from settable answers and writes what happens into one
// ordered log. Small builder functions make the log entries, and the fake uses those same
// builders, so a test can build its expected log with them and compare whole entries. Creating an
// event leaves no entry; posting it does. The PrintTo overloads are the hooks through which
// GoogleTest shows events and entries when a comparison fails.
void PrintTo(const Event& e, std::ostream* out) {
    *out << "{type " << e.type;
    // Key events show their key and direction; the others, scrolling included, show a location and
    // button. The fields below appear only when set.
    if (e.type == pokelet::EventType::KeyDown || e.type == pokelet::EventType::KeyUp ||
        e.type == pokelet::EventType::FlagsChanged) {
        *out << (e.keyDown ? " down" : " up") << " key " << e.virtualKey;
    } else {
        *out << " at (" << e.location.x << ", " << e.location.y << ") button " << e.mouseButton;
    }
    *out << " flags 0x" << std::hex << e.flags << std::dec;
    if (e.clickState != 0) {
        *out << " click " << e.clickState;
    }
    if (e.autorepeat != 0) {
        *out << " repeat " << e.autorepeat;
    }
    if (!e.unicodeText.empty()) {
        *out << " text [";
        // Units are printed as decimal numbers, because C++20 streams refuse char16_t: "hi" shows
        // as [ 104 105 ].
        for (char16_t unit : e.unicodeText) {
            *out << ' ' << static_cast<unsigned>(unit);
        }
        *out << " ]";
    }
    if (e.wheel1 != 0 || e.wheel2 != 0 || e.wheel3 != 0) {
        *out << " wheels " << e.wheel1 << ' ' << e.wheel2 << ' ' << e.wheel3;
    }
    *out << '}';
}

namespace {
// Fields that a kind does not use keep their defaults. Equality compares every field, so a stray
// value in one would make otherwise matching entries differ.
LogEntry entry(LogEntry::Kind kind, std::int64_t number = 0, std::string text = {}) {
    LogEntry e;
    e.kind = kind;
    e.number = number;
    e.text = std::move(text);
    return e;
}
}  // namespace

LogEntry posted(const Event& event) {
    LogEntry e = entry(LogEntry::Kind::Posted);
    e.event = event;
    return e;
}
LogEntry paused(int milliseconds) {
    return entry(LogEntry::Kind::Paused, milliseconds);
}
LogEntry sourceCreated(std::uint64_t id) {
    return entry(LogEntry::Kind::SourceCreated, static_cast<std::int64_t>(id));
}
LogEntry sourceReleased(std::uint64_t id) {
    return entry(LogEntry::Kind::SourceReleased, static_cast<std::int64_t>(id));
}
LogEntry permissionRequested(std::string which) {
    return entry(LogEntry::Kind::PermissionRequested, 0, std::move(which));
}
LogEntry activityDeclared(std::string name) {
    return entry(LogEntry::Kind::ActivityDeclared, 0, std::move(name));
}
LogEntry assertionReleased(std::uint32_t id) {
    return entry(LogEntry::Kind::AssertionReleased, id);
}
LogEntry preflighted(std::string which) {
    return entry(LogEntry::Kind::Preflighted, 0, std::move(which));
}
LogEntry secureInputChecked() {
    return entry(LogEntry::Kind::SecureInputChecked);
}
LogEntry applicationLookedUp(std::int32_t pid) {
    return entry(LogEntry::Kind::ApplicationLookedUp, pid);
}
LogEntry displaySleepAsked(std::uint32_t displayId) {
    return entry(LogEntry::Kind::DisplaySleepAsked, displayId);
}
LogEntry pointerRead() {
    return entry(LogEntry::Kind::PointerRead);
}
LogEntry pointerStateRead() {
    return entry(LogEntry::Kind::PointerStateRead);
}
LogEntry sessionRead() {
    return entry(LogEntry::Kind::SessionRead);
}

void PrintTo(const LogEntry& e, std::ostream* out) {
    switch (e.kind) {
        case LogEntry::Kind::Posted:
            *out << "posted ";
            PrintTo(e.event, out);
            return;
        case LogEntry::Kind::Paused:
            *out << "paused " << e.number << " ms";
            return;
        case LogEntry::Kind::SourceCreated:
            *out << "source " << e.number << " created";
            return;
        case LogEntry::Kind::SourceReleased:
            *out << "source " << e.number << " released";
            return;
        case LogEntry::Kind::PermissionRequested:
            *out << "requested " << e.text;
            return;
        case LogEntry::Kind::ActivityDeclared:
            *out << "declared \"" << e.text << '"';
            return;
        case LogEntry::Kind::AssertionReleased:
            *out << "assertion " << e.number << " released";
            return;
        case LogEntry::Kind::Preflighted:
            *out << "preflighted " << e.text;
            return;
        case LogEntry::Kind::SecureInputChecked:
            *out << "secure input checked";
            return;
        case LogEntry::Kind::ApplicationLookedUp:
            *out << "application " << e.number << " looked up";
            return;
        case LogEntry::Kind::DisplaySleepAsked:
            *out << "display " << e.number << " asked for sleep";
            return;
        case LogEntry::Kind::PointerRead:
            *out << "pointer read";
            return;
        case LogEntry::Kind::PointerStateRead:
            *out << "pointer and buttons read";
            return;
        case LogEntry::Kind::SessionRead:
            *out << "session read";
            return;
    }
}

// Copies the entries in log order, so a test can compare what was sent and when without listing
// every question asked in between.
std::vector<LogEntry> FakeInputPlatform::eventsAndPauses() const {
    std::vector<LogEntry> kept;
    for (const LogEntry& entry : log) {
        if (entry.kind == LogEntry::Kind::Posted || entry.kind == LogEntry::Kind::Paused) {
            kept.push_back(entry);
        }
    }
    return kept;
}

std::vector<LogEntry> FakeInputPlatform::entriesOf(LogEntry::Kind kind) const {
    std::vector<LogEntry> kept;
    for (const LogEntry& entry : log) {
        if (entry.kind == kind) {
            kept.push_back(entry);
        }
    }
    return kept;
}

// Zero means that each source handed out has been released; a test can check this after an
// operation that fails halfway.
int FakeInputPlatform::openSources() const {
    return static_cast<int>(openSources_.size());
}

bool FakeInputPlatform::preflightPostEventAccess() {
    // Logged whatever the answer is, so a refused check is still visible.
    log.push_back(preflighted("postEvents"));
    return postEventAccess;
}

bool FakeInputPlatform::preflightScreenCaptureAccess() {
    log.push_back(preflighted("screenCapture"));
    return screenCaptureAccess;
}

bool FakeInputPlatform::isProcessTrusted() {
    // Shares the Preflighted kind with the two access checks and differs by text.
    log.push_back(preflighted("trusted"));
    return trusted;
}

// Requests only leave an entry. The access flags stay as the test set them, so a later preflight
// does not turn true because of a request.
void FakeInputPlatform::requestScreenCaptureAccess() {
    log.push_back(permissionRequested("screenCapture"));
}

void FakeInputPlatform::requestPostEventAccess() {
    log.push_back(permissionRequested("postEvents"));
}

void FakeInputPlatform::promptForAccessibilityTrust() {
    log.push_back(permissionRequested("accessibilityPrompt"));
}

std::optional<EventSource> FakeInputPlatform::createEventSource() {
    // A refused creation uses up no id and leaves no log entry.
    if (!eventSourceAvailable) {
        return std::nullopt;
    }
    // Ids count up from 1 and are not reused after a release, so a fresh fake gives 1, then 2, and
    // expected entries can name them.
    EventSource source{nextSourceId_++};
    openSources_.insert(source.id);
    log.push_back(sourceCreated(source.id));
    return source;
}

void FakeInputPlatform::releaseEventSource(const EventSource& source) {
    // Erasing an id that is not open changes nothing, but the release is still logged, so a double
    // release shows as two entries.
    openSources_.erase(source.id);
    log.push_back(sourceReleased(source.id));
}

// Counts each attempt and fails exactly one. With failEventCreationAt at 2, the first event is
// made, the second is not and the third is again. The count is already 1 at the first comparison,
// so 0 never matches.
bool FakeInputPlatform::creationFails() {
    ++eventCreations_;
    return eventCreations_ == failEventCreationAt;
}

std::optional<Event> FakeInputPlatform::createMouseEvent(const EventSource&, std::uint32_t type,
                                                         Point location, std::int32_t button) {
    // Must run once per creation call, before anything else, to keep the shared count right. The
    // source is ignored, and fields not set here, such as flags and click state, keep their
    // defaults.
    if (creationFails()) {
        return std::nullopt;
    }
    Event event;
    event.type = type;
    event.location = location;
    event.mouseButton = button;
    return event;
}

std::optional<Event> FakeInputPlatform::createScrollWheelEvent(const EventSource&,
                                                               std::int32_t wheel1,
                                                               std::int32_t wheel2,
                                                               std::int32_t wheel3) {
    // Draws on the same count as mouse and key events, so a scroll after one mouse event is
    // attempt 2.
    if (creationFails()) {
        return std::nullopt;
    }
    Event event;
    event.type = pokelet::EventType::ScrollWheel;
    event.wheel1 = wheel1;
    event.wheel2 = wheel2;
    event.wheel3 = wheel3;
    return event;
}

std::optional<Event> FakeInputPlatform::createKeyboardEvent(const EventSource&,
                                                            std::uint16_t virtualKey, bool down) {
    if (creationFails()) {
        return std::nullopt;
    }
    Event event;
    // Type and keyDown both come from `down`, so they agree when the event is created.
    event.type = down ? pokelet::EventType::KeyDown : pokelet::EventType::KeyUp;
    event.virtualKey = virtualKey;
    event.keyDown = down;
    return event;
}

std::optional<Point> FakeInputPlatform::pointerLocation() {
    // The read is logged even when the pointer is set to be absent.
    log.push_back(pointerRead());
    return pointer;
}

std::optional<pokelet::PointerState> FakeInputPlatform::pointerState() {
    log.push_back(pointerStateRead());
    if (!pointer) {
        return std::nullopt;
    }
    return pokelet::PointerState{*pointer, buttonsDown};
}

void FakeInputPlatform::post(const Event& event) {
    // The log keeps a copy as of this moment; changing and reposting the same event gives a
    // second, independent entry.
    log.push_back(posted(event));
}

bool FakeInputPlatform::isSecureEventInputEnabled() {
    log.push_back(secureInputChecked());
    ++secureInputChecks_;
    // The check is counted before it is judged. With secureInputFromCheck at 3, the first two
    // checks answer false and the third and later ones true, which lets secure entry begin in the
    // middle of an operation. secureInput overrides this and answers true from the start.
    return secureInput || (secureInputFromCheck != 0 && secureInputChecks_ >= secureInputFromCheck);
}

bool FakeInputPlatform::isRunningApplication(std::int32_t pid) {
    log.push_back(applicationLookedUp(pid));
    // A pid that the test has not listed counts as not running.
    return runningPids.contains(pid);
}

bool FakeInputPlatform::isDisplayAsleep(std::uint32_t displayId) {
    log.push_back(displaySleepAsked(displayId));
    return asleepDisplays.contains(displayId);
}

std::optional<std::uint32_t> FakeInputPlatform::declareUserActivity(const std::string& name) {
    // The attempt is logged before the failure switch is looked at, so a failed declaration leaves
    // an entry too.
    log.push_back(activityDeclared(name));
    if (userActivityFails) {
        return std::nullopt;
    }
    // The id is not advanced here: repeated declarations return the same number until the test
    // changes it.
    return nextAssertionId;
}

void FakeInputPlatform::releaseAssertion(std::uint32_t assertionId) {
    // The id is logged as given, without checking that it was handed out; the test compares it
    // with the declared one.
    log.push_back(assertionReleased(assertionId));
}

std::optional<nlohmann::json> FakeInputPlatform::currentSessionDictionary() {
    log.push_back(sessionRead());
    return sessionDictionary;
}

void FakeInputPlatform::sleep(int milliseconds) {
    // Returns at once. The wait exists only as a log entry, so tests can check exact pauses
    // without spending the time.
    log.push_back(paused(milliseconds));
}

}  // namespace test_support
