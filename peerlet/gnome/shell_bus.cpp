// SPDX-License-Identifier: Apache-2.0
#include "peerlet/gnome/shell_bus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace peerlet::gnome {

namespace {

// Makes blocking sd-bus calls to the peerlet extension and to Mutter, and turns the replies into
// plain structs. Each public call first gets the connection from connect(), which reuses the open
// one or makes a new one. The calls that send a message pass a failure to answerOf(), which
// classes the error and may drop the connection for the next call to reopen. Replies are read
// strictly in the order of their type signature, by helpers that return a negative number on
// failure.
constexpr const char* kDesktopName = "org.peerlet.Desktop";
constexpr const char* kDesktopPath = "/org/peerlet/Desktop";
constexpr const char* kDesktopInterface = "org.peerlet.Desktop1";
constexpr const char* kDesktopErrors = "org.peerlet.Desktop1.Error.";
// A shell that has not answered by then is hung: the request fails.
constexpr std::uint64_t kCallLimitUs = 5'000'000;

// Mutter's layout modes: logical monitors measured in logical units (their
// pixels over their scale), or in pixels.
constexpr std::uint32_t kLayoutLogical = 1;

// Unrefs a message when it goes.
struct Message {
    // Null until a call fills it in; sd-bus accepts null when unreferencing.
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};

// Frees an error when it goes.
struct BusError {
    sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
    ~BusError() { sd_bus_error_free(&e); }
};

// Calls `f` on the value of each entry of an a{sv} whose key is `key` and
// whose variant holds `contents`; skips the others.
template <typename F>
int readDictionary(sd_bus_message* m, const char* key, const char* contents, F f) {
    // Entering a container gives a positive number on success, 0 at the end of the surrounding
    // array and a negative number on error. The loops in this file rely on that.
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* name = nullptr;
        char type = 0;
        const char* inside = nullptr;
        // Peeking reports the variant's content signature without moving the read position, so a
        // value of an unexpected type can still be skipped whole.
        if ((r = sd_bus_message_read(m, "s", &name)) < 0 ||
            (r = sd_bus_message_peek_type(m, &type, &inside)) < 0) {
            return r;
        }
        if (std::strcmp(name, key) == 0 && inside != nullptr &&
            std::strcmp(inside, contents) == 0) {
            // `f` must read the whole value, because sd-bus refuses to leave a container that has
            // unread contents. For the same reason entries with another key are skipped rather
            // than ignored.
            if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents)) < 0 ||
                (r = f(m)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
                return r;
            }
        } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
    }
    // r is 0 here when the array ended normally, and negative when entering an entry failed.
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

struct Mode {
    int width = 0, height = 0;
};

// One physical monitor: its connector and the size of its current mode.
int readMonitor(sd_bus_message* m, std::string& connector, std::optional<Mode>& current) {
    // The strings read here belong to the message; only the connector is kept, as a copy. The
    // other three are read to get past them.
    const char* names[4] = {};
    int r = sd_bus_message_read(m, "(ssss)", &names[0], &names[1], &names[2], &names[3]);
    if (r < 0) {
        return r;
    }
    connector = names[0];
    if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(siiddada{sv})")) < 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "siiddada{sv}")) > 0) {
        const char* id = nullptr;
        int width = 0, height = 0;
        double refresh = 0, preferredScale = 0;
        // An int and not a bool, because sd-bus stores a "b" value as an int. The other booleans
        // read in this file follow the same rule.
        int isCurrent = 0;
        // The steps follow the signature siiddada{sv}: five plain values, the list of doubles,
        // then the properties. An entry without "is-current" leaves isCurrent at 0.
        if ((r = sd_bus_message_read(m, "siidd", &id, &width, &height, &refresh, &preferredScale)) <
                0 ||
            (r = sd_bus_message_skip(m, "ad")) < 0 ||
            (r = readDictionary(
                 m, "is-current", "b",
                 [&](sd_bus_message* v) { return sd_bus_message_read(v, "b", &isCurrent); })) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
        // When no mode is current, `current` stays empty and monitors() leaves this monitor out.
        if (isCurrent != 0) {
            current = Mode{width, height};
        }
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
        return r;
    }
    // The monitor's own properties are unused but must be passed over before the caller can leave
    // the struct.
    return sd_bus_message_skip(m, "a{sv}");
}

struct Logical {
    int x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    bool primary = false;
    std::string connector;  // its first monitor's
};

// Reads one logical monitor, with the message already inside its struct; the caller leaves the
// struct.
int readLogical(sd_bus_message* m, Logical& l) {
    int primary = 0;
    int r = sd_bus_message_read(m, "iidub", &l.x, &l.y, &l.scale, &l.transform, &primary);
    if (r < 0) {
        return r;
    }
    l.primary = primary != 0;
    if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(ssss)")) < 0) {
        return r;
    }
    const char* names[4] = {};
    while ((r = sd_bus_message_read(m, "(ssss)", &names[0], &names[1], &names[2], &names[3])) > 0) {
        // Several monitors can share one logical monitor when they mirror each other. The first
        // stands for all, but the rest are still read so that the array can be left.
        if (l.connector.empty()) {
            l.connector = names[0];
        }
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
        return r;
    }
    return sd_bus_message_skip(m, "a{sv}");
}

}  // namespace

ShellBus::~ShellBus() {
    // Accepts null, as when no call was ever made.
    sd_bus_flush_close_unref(bus_);
}

// The returned pointer stays owned by bus_; callers do not unref it. Null means that the session
// bus could not be opened, and the next call tries again.
sd_bus* ShellBus::connect() {
    if (bus_ != nullptr && sd_bus_is_open(bus_) > 0) {
        return bus_;
    }
    sd_bus_flush_close_unref(bus_);
    // Cleared before the new attempt, so that a failed open does not leave a released pointer
    // behind for the destructor.
    bus_ = nullptr;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return nullptr;
    }
    // Every call, the first one at start-up included, gives up on a hung
    // shell after the same time.
    sd_bus_set_method_call_timeout(bus, kCallLimitUs);
    bus_ = bus;
    return bus_;
}

// Maps the result of a call to an Answer. `errorPointer` must be null or point to an sd_bus_error.
// As this may close the connection, a caller must not go on using the pointer it got from
// connect().
Answer ShellBus::answerOf(int result, const void* errorPointer) {
    if (result >= 0) {
        return Answer::Ok;
    }
    const auto* error = static_cast<const sd_bus_error*>(errorPointer);
    const std::string_view name = error != nullptr && error->name != nullptr ? error->name : "";
    if (name == std::string(kDesktopErrors) + "AccessDenied") {
        return Answer::Denied;
    }
    if (name == std::string(kDesktopErrors) + "HiddenFocus") {
        return Answer::HiddenFocus;
    }
    // Tested after the two exact names, which begin with the same prefix. An error from elsewhere,
    // such as org.freedesktop.DBus.Error.ServiceUnknown, falls through to NotAnswering and keeps
    // the connection.
    if (name.starts_with(kDesktopErrors)) {
        return Answer::Failed;
    }
    if (name.empty()) {
        // The connection itself failed: the next call makes a new one.
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }
    return Answer::NotAnswering;
}

Answer ShellBus::windows(std::vector<ShellWindow>& out) {
    sd_bus* bus = connect();
    if (bus == nullptr) {
        return Answer::NotAnswering;
    }
    BusError error;
    Message reply;
    int r = sd_bus_call_method(bus, kDesktopName, kDesktopPath, kDesktopInterface, "GetWindows",
                               &error.e, &reply.m, "");
    if (r < 0) {
        return answerOf(r, &error.e);
    }
    // `out` is untouched when the call itself fails. After a reply that cannot be read to its end,
    // it holds the windows read so far.
    out.clear();
    sd_bus_message* m = reply.m;
    if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(uiiiiiiiiiibbbb)")) < 0) {
        return Answer::Failed;
    }
    for (;;) {
        ShellWindow w;
        int focused = 0, minimized = 0, x11 = 0, mapped = 0;
        r = sd_bus_message_read(m, "(uiiiiiiiiiibbbb)", &w.id, &w.pid, &w.frame.x, &w.frame.y,
                                &w.frame.width, &w.frame.height, &w.buffer.x, &w.buffer.y,
                                &w.buffer.width, &w.buffer.height, &w.monitor, &focused, &minimized,
                                &x11, &mapped);
        // 0 is the end of the array and a negative number an error; the return below tells them
        // apart.
        if (r <= 0) {
            break;
        }
        w.focused = focused != 0;
        w.minimized = minimized != 0;
        w.x11 = x11 != 0;
        w.mapped = mapped != 0;
        out.push_back(w);
    }
    return r < 0 ? Answer::Failed : Answer::Ok;
}

// Sends the area, scale and pixel size, the two id lists and the descriptor, then waits for the
// shell to reply with its stride.
Answer ShellBus::paint(const PaintOrder& order, int& stride) {
    sd_bus* bus = connect();
    if (bus == nullptr) {
        return Answer::NotAnswering;
    }
    Message call;
    int r = sd_bus_message_new_method_call(bus, &call.m, kDesktopName, kDesktopPath,
                                           kDesktopInterface, "Capture");
    // The order of arguments is the method's signature, iiiidiiaiauh. Array lengths are given in
    // bytes, not elements. sd-bus duplicates the descriptor, so the caller still owns and closes
    // order.memoryFd.
    if (r < 0 ||
        sd_bus_message_append(call.m, "iiiidii", order.x, order.y, order.width, order.height,
                              order.scale, order.pixelWidth, order.pixelHeight) < 0 ||
        sd_bus_message_append_array(call.m, 'i', order.hiddenPids.data(),
                                    order.hiddenPids.size() * sizeof(std::int32_t)) < 0 ||
        sd_bus_message_append_array(call.m, 'u', order.keptWindows.data(),
                                    order.keptWindows.size() * sizeof(std::uint32_t)) < 0 ||
        sd_bus_message_append(call.m, "h", order.memoryFd) < 0) {
        return Answer::Failed;
    }
    BusError error;
    Message reply;
    // A timeout of 0 means the connection's default, which connect() has set.
    r = sd_bus_call(bus, call.m, 0, &error.e, &reply.m);
    if (r < 0) {
        return answerOf(r, &error.e);
    }
    return sd_bus_message_read(reply.m, "i", &stride) < 0 ? Answer::Failed : Answer::Ok;
}

// The reply lists physical monitors with their modes, then logical monitors with position, scale
// and transform. Both lists are collected first and joined by connector at the end.
std::optional<std::vector<Monitor>> ShellBus::monitors() {
    sd_bus* bus = connect();
    if (bus == nullptr) {
        return std::nullopt;
    }
    BusError error;
    Message reply;
    int r = sd_bus_call_method(bus, "org.gnome.Mutter.DisplayConfig",
                               "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
                               "GetCurrentState", &error.e, &reply.m, "");
    if (r < 0) {
        // Called for its effect on the connection; the answer itself is not needed.
        answerOf(r, &error.e);
        return std::nullopt;
    }
    sd_bus_message* m = reply.m;
    std::uint32_t serial = 0;
    std::vector<std::pair<std::string, Mode>> modes;
    std::vector<Logical> logicals;
    // Stands when the reply has no "layout-mode" property.
    std::uint32_t layoutMode = kLayoutLogical;
    r = sd_bus_message_read(m, "u", &serial);
    if (r >= 0) {
        r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "((ssss)a(siiddada{sv})a{sv})");
    }
    // From here on r carries the state: once it is negative, each later step is skipped and the
    // function returns nothing. A loop that ends normally leaves it at 0.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT,
                                                         "(ssss)a(siiddada{sv})a{sv}")) > 0) {
        std::string connector;
        std::optional<Mode> current;
        if ((r = readMonitor(m, connector, current)) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0) {
            break;
        }
        if (current) {
            modes.emplace_back(connector, *current);
        }
    }
    if (r >= 0) {
        r = sd_bus_message_exit_container(m);
    }
    if (r >= 0) {
        r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(iiduba(ssss)a{sv})");
    }
    while (r >= 0 &&
           (r = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "iiduba(ssss)a{sv}")) > 0) {
        Logical l;
        if ((r = readLogical(m, l)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
            break;
        }
        logicals.push_back(l);
    }
    if (r >= 0) {
        r = sd_bus_message_exit_container(m);
    }
    if (r >= 0) {
        r = readDictionary(m, "layout-mode", "u", [&](sd_bus_message* v) {
            return sd_bus_message_read(v, "u", &layoutMode);
        });
    }
    if (r < 0) {
        return std::nullopt;
    }
    std::vector<Monitor> result;
    // A logical monitor whose connector has no current mode yields no entry. The result keeps
    // Mutter's order of logical monitors.
    for (const Logical& l : logicals) {
        for (const auto& [connector, mode] : modes) {
            if (connector != l.connector) {
                continue;
            }
            // Transforms 1, 3, 5 and 7 turn the monitor a quarter.
            const bool turned = (l.transform % 2) == 1;
            // A 3840 x 2160 mode turned a quarter becomes 2160 x 3840.
            const int pixelWidth = turned ? mode.height : mode.width;
            const int pixelHeight = turned ? mode.width : mode.height;
            // At scale 2 in the logical layout, 3840 x 2160 pixels measure 1920 x 1080 units. In
            // any other layout units are pixels, so the scale is 1 and the size stays 3840 x 2160.
            // A scale of 0 or less also becomes 1, which keeps the division below valid.
            const double scale = layoutMode == kLayoutLogical && l.scale > 0 ? l.scale : 1.0;
            Monitor monitor;
            monitor.connector = connector;
            monitor.logical = {l.x, l.y, static_cast<int>(std::lround(pixelWidth / scale)),
                               static_cast<int>(std::lround(pixelHeight / scale))};
            monitor.pixelWidth = pixelWidth;
            monitor.pixelHeight = pixelHeight;
            monitor.scale = scale;
            monitor.primary = l.primary;
            result.push_back(monitor);
        }
    }
    return result;
}

std::optional<std::int32_t> ShellBus::shellPid() {
    sd_bus* bus = connect();
    if (bus == nullptr) {
        return std::nullopt;
    }
    sd_bus_creds* creds = nullptr;
    pid_t pid = 0;
    // The credentials are read only if they were obtained. On failure creds may still be null,
    // which the unref accepts.
    const bool ok = sd_bus_get_name_creds(bus, kDesktopName, SD_BUS_CREDS_PID, &creds) >= 0 &&
                    sd_bus_creds_get_pid(creds, &pid) >= 0;
    sd_bus_creds_unref(creds);
    return ok && pid > 0 ? std::optional<std::int32_t>(pid) : std::nullopt;
}

}  // namespace peerlet::gnome
