// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/remote_desktop.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace pokelet::gnome {

namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";

// The object path a call answers with, or empty.
std::string pathOf(const MessagePtr& reply) {
    // sd-bus hands out a pointer into the reply, so the path is copied into the returned string
    // while the reply is still alive.
    const char* path = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "o", &path) < 0 || path == nullptr) {
        return {};
    }
    return path;
}

// The "position" and "size" a monitor stream's Parameters give: the logical
// monitor's area.
bool readStreamArea(sd_bus* bus, const std::string& stream, Monitor& monitor) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_get_property(bus, kScreenCast, stream.c_str(), "org.gnome.Mutter.ScreenCast.Stream",
                            "Parameters", error.get(), &raw, "a{sv}") < 0) {
        return false;
    }
    // The reply is owned from here on, so the early returns below need no cleanup; raw stays
    // usable for reading.
    const MessagePtr reply(raw);
    if (sd_bus_message_enter_container(raw, 'a', "{sv}") < 0) {
        return false;
    }
    bool sized = false;
    while (sd_bus_message_enter_container(raw, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(raw, "s", &key) < 0) {
            return false;
        }
        const std::string name = key;
        std::int32_t a = 0;
        std::int32_t b = 0;
        // A position or size that is not a pair of integers fails to read and goes on to the skip
        // below, like an unknown key.
        if ((name == "position" || name == "size") &&
            sd_bus_message_read(raw, "v", "(ii)", &a, &b) >= 0) {
            if (name == "position") {
                // This replaces the place that GetCurrentState gave. Without a "position" entry
                // that earlier place stays.
                monitor.x = a;
                monitor.y = b;
            } else {
                monitor.width = a;
                monitor.height = b;
                sized = a > 0 && b > 0;
            }
        } else if (sd_bus_message_skip(raw, "v") < 0) {
            return false;
        }
        if (sd_bus_message_exit_container(raw) < 0) {
            return false;
        }
    }
    // Only a positive size is required, because streamPointFor passes over monitors without an
    // area.
    return sized;
}

}  // namespace

// The object lives on the heap and cannot be copied, which keeps the `this` given to the signal
// handlers valid. A failed open() destroys the half-built session.
std::unique_ptr<RemoteDesktop> RemoteDesktop::start(sd_bus* bus) {
    std::unique_ptr<RemoteDesktop> session(new RemoteDesktop(bus));
    if (!session->open()) {
        return nullptr;
    }
    return session;
}

// The steps depend on each other: the RemoteDesktop session gives the id that the ScreenCast
// session is linked by, the monitors are recorded on that, and only then does Start make the
// streams announce their PipeWire nodes. Any failure ends the attempt.
bool RemoteDesktop::open() {
    sessionPath_ =
        pathOf(callAndWait(bus_, newCall(bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                                         kRemoteDesktop, "CreateSession")
                                     .get()));
    // The end is watched for before anything else is set up, so a session closed during the setup
    // stops awaitNodes instead of leaving it to run to its deadline.
    if (sessionPath_.empty() || !watchForEnd()) {
        return false;
    }
    char* id = nullptr;
    BusError error;
    if (sd_bus_get_property_string(bus_, kRemoteDesktop, sessionPath_.c_str(),
                                   kRemoteDesktopSession, "SessionId", error.get(), &id) < 0) {
        return false;
    }
    // sd-bus allocates this string for the caller, so it is copied and then released with free.
    const std::string sessionId = id;
    std::free(id);

    MessagePtr call =
        newCall(bus_, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession");
    // The 1 is the number of dictionary entries; the key, the variant's type and its value follow.
    if (!call || sd_bus_message_append(call.get(), "a{sv}", 1, "remote-desktop-session-id", "s",
                                       sessionId.c_str()) < 0) {
        return false;
    }
    const std::string screenCastPath = pathOf(callAndWait(bus_, call.get()));
    if (screenCastPath.empty() || !recordMonitors(screenCastPath)) {
        return false;
    }
    sd_bus_slot* slot = nullptr;
    // The match has to be in place before Start, since a node announced earlier would be missed
    // and its entry would stay 0. No object path is given, so one match serves all streams and
    // nodeAdded sorts them by path.
    if (sd_bus_match_signal(bus_, &slot, kScreenCast, nullptr, "org.gnome.Mutter.ScreenCast.Stream",
                            "PipeWireStreamAdded", &RemoteDesktop::nodeAdded, this) < 0) {
        return false;
    }
    nodeSlot_.reset(slot);
    MessagePtr started = callAndWait(
        bus_,
        newCall(bus_, kRemoteDesktop, sessionPath_.c_str(), kRemoteDesktopSession, "Start").get());
    if (!started || !awaitNodes()) {
        return false;
    }
    // awaitNodes has returned true, so no entry of nodes_ is 0 here.
    consumer_ = StreamConsumer::negotiate(nodes_);
    // Mutter loses the first key of a session: a Shift press and release
    // spend it on nothing a client acts on.
    return consumer_ && key(KEY_LEFTSHIFT, true) && key(KEY_LEFTSHIFT, false);
}

// Fills streams_, nodes_ and monitors_ in the same order. motion() relies on this, because the
// index streamPointFor returns for a monitor is used to pick its stream.
bool RemoteDesktop::recordMonitors(const std::string& screenCastPath) {
    std::optional<std::vector<Monitor>> monitors = currentMonitors(bus_);
    if (!monitors || monitors->empty()) {
        return false;
    }
    for (Monitor& monitor : *monitors) {
        MessagePtr call =
            newCall(bus_, kScreenCast, screenCastPath.c_str(), kScreenCastSession, "RecordMonitor");
        // The 0 is the entry count of an empty options dictionary.
        if (!call ||
            sd_bus_message_append(call.get(), "sa{sv}", monitor.connector.c_str(), 0) < 0) {
            return false;
        }
        std::string stream = pathOf(callAndWait(bus_, call.get()));
        if (stream.empty() || !readStreamArea(bus_, stream, monitor)) {
            return false;
        }
        streams_.push_back(std::move(stream));
        // The placeholder keeps nodes_ as long as streams_, so nodeAdded can write by index and
        // awaitNodes can look for a remaining 0.
        nodes_.push_back(0);
    }
    monitors_ = std::move(*monitors);
    return true;
}

// Two signals lead to ended(): the session's own Closed, and a change of owner of Mutter's bus
// name, which covers a shell that goes away without closing the session.
bool RemoteDesktop::watchForEnd() {
    sd_bus_slot* closed = nullptr;
    sd_bus_slot* owner = nullptr;
    const std::string ownerRule =
        std::string(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='") +
        kRemoteDesktop + "'";
    if (sd_bus_match_signal(bus_, &closed, nullptr, sessionPath_.c_str(), kRemoteDesktopSession,
                            "Closed", &RemoteDesktop::ended, this) < 0) {
        return false;
    }
    closedSlot_.reset(closed);
    // The rule is written out because it filters on arg0, which sd_bus_match_signal has no
    // parameter for. Without that filter, an owner change of any bus name would end the session.
    if (sd_bus_add_match(bus_, &owner, ownerRule.c_str(), &RemoteDesktop::ended, this) < 0) {
        return false;
    }
    ownerSlot_.reset(owner);
    return true;
}

bool RemoteDesktop::awaitNodes() {
    // One deadline covers all nodes together: each pass waits only for what is left of it, so a
    // stream of unrelated messages cannot extend it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(kCallTimeoutUsec);
    for (;;) {
        // Pending messages are handled before the first wait, as announcements may already have
        // arrived while Start was being answered.
        if (!processPending(bus_) || closed_) {
            return false;
        }
        if (std::find(nodes_.begin(), nodes_.end(), 0U) == nodes_.end()) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // The result is not needed: after a timeout or an interruption the loop checks the
        // connection, the nodes and the deadline again.
        sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
    }
}

int RemoteDesktop::nodeAdded(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* session = static_cast<RemoteDesktop*>(self);
    const char* path = sd_bus_message_get_path(message);
    std::uint32_t node = 0;
    if (path == nullptr || sd_bus_message_read(message, "u", &node) < 0) {
        return 0;
    }
    // A path that matches no recorded stream changes nothing, so streams of other ScreenCast
    // sessions are ignored.
    for (std::size_t i = 0; i < session->streams_.size(); ++i) {
        if (session->streams_[i] == path) {
            session->nodes_[i] = node;
        }
    }
    // Returning 0 lets sd-bus pass the message on to other handlers.
    return 0;
}

int RemoteDesktop::ended(sd_bus_message*, void* self, sd_bus_error*) {
    // Only the flag is set here. The owner sees it through closed() and destroys the session
    // later, outside this handler.
    static_cast<RemoteDesktop*>(self)->closed_ = true;
    return 0;
}

// `types` has to match the arguments in number and width, since sd_bus_message_append takes them
// as C varargs and the compiler does not check them.
template <typename... Args>
bool RemoteDesktop::notify(const char* member, const char* types, Args... args) {
    if (closed_) {
        return false;
    }
    MessagePtr call =
        newCall(bus_, kRemoteDesktop, sessionPath_.c_str(), kRemoteDesktopSession, member);
    if (!call || sd_bus_message_append(call.get(), types, args...) < 0) {
        return false;
    }
    // This blocks until the call is answered, which keeps events in order; a call without a
    // successful reply counts as not taken.
    return callAndWait(bus_, call.get()) != nullptr;
}

bool RemoteDesktop::key(std::uint32_t evdevCode, bool down) {
    return notify("NotifyKeyboardKeycode", "ub", evdevCode, int(down));
}

bool RemoteDesktop::keysym(std::uint32_t keysym, bool down) {
    return notify("NotifyKeyboardKeysym", "ub", keysym, int(down));
}

bool RemoteDesktop::button(std::uint32_t linuxButton, bool down) {
    // The method's signature has a signed button, unlike the key codes, hence the cast.
    return notify("NotifyPointerButton", "ib", static_cast<std::int32_t>(linuxButton), int(down));
}

bool RemoteDesktop::wheel(std::uint32_t axis, std::int32_t steps) {
    return notify("NotifyPointerAxisDiscrete", "ui", axis, steps);
}

bool RemoteDesktop::motion(std::size_t monitor, double x, double y) {
    // A session with two streams accepts 0 and 1; a higher index is refused before anything is
    // sent.
    if (monitor >= streams_.size()) {
        return false;
    }
    return notify("NotifyPointerMotionAbsolute", "sdd", streams_[monitor].c_str(), x, y);
}

}  // namespace pokelet::gnome
