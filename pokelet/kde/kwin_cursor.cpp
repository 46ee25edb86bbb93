// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/kwin_cursor.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace pokelet::kde {

namespace {

// Finds the pointer by having KWin run a one-statement script that calls back into this process.
// kwinCursorPosition opens its own bus connection, exports a Report method on it, writes the
// script to the runtime directory and asks KWin to load and run it. It then processes the bus
// itself until onReport fills the local Report or the time limit passes. The object must be
// exported before the script runs, because the script calls this connection's unique name. Once
// the script file is written, unloading and deleting follow whether or not an answer came.
constexpr const char* kPath = "/org/peerlet/PokeletCursor";
constexpr const char* kInterface = "org.peerlet.PokeletCursor1";
constexpr auto kAnswerLimit = std::chrono::seconds(2);

// Closes the connection on every return path of kwinCursorPosition; a null bus, left when opening
// failed, is accepted.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

struct Report {
    std::optional<Point> position;
};

// The script's call: both coordinates as text, since KWin 5 gives whole
// numbers and KWin 6 fractions.
int onReport(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* x = nullptr;
    const char* y = nullptr;
    // The two strings belong to the message, so they are converted here rather than kept. If
    // reading fails, position stays empty and the caller goes on waiting until its deadline.
    if (sd_bus_message_read(m, "ss", &x, &y) >= 0) {
        static_cast<Report*>(data)->position =
            Point{std::strtod(x, nullptr), std::strtod(y, nullptr)};
    }
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Report", "ss", "", onReport, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The bus call takes only as many trailing arguments as `types` names: "ss" uses both a and b, "s"
// uses a, and "" ignores the two null defaults.
bool callKwin(sd_bus* bus, const char* path, const char* interface, const char* method,
              sd_bus_message** reply, const char* types, const char* a = nullptr,
              const char* b = nullptr) {
    return sd_bus_call_method(bus, "org.kde.KWin", path, interface, method, nullptr, reply, types,
                              a, b) >= 0;
}

// The script object's run: at /N on KWin 5, /Scripting/ScriptN on KWin 6.
bool runScript(sd_bus* bus, int id) {
    // The first path that accepts the call wins. For id 3 this tries /3 and then
    // /Scripting/Script3.
    for (const std::string& path :
         {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)}) {
        if (callKwin(bus, path.c_str(), "org.kde.kwin.Script", "run", nullptr, "")) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<Point> kwinCursorPosition() {
    Bus b;
    const char* unique = nullptr;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || sd_bus_open_user(&b.bus) < 0 ||
        sd_bus_get_unique_name(b.bus, &unique) < 0) {
        return std::nullopt;
    }
    Report report;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(b.bus, &slot, kPath, kInterface, kVtable, &report) < 0) {
        return std::nullopt;
    }
    // The process id keeps two running processes from sharing a script name or file. The same name
    // is needed again to unload the script.
    const std::string plugin = "pokelet-cursor-" + std::to_string(getpid());
    const std::string file = std::string(runtime) + "/" + plugin + ".js";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before KWin is told to load it.
    std::ofstream(file) << "callDBus(\"" << unique << "\", \"" << kPath << "\", \"" << kInterface
                        << "\", \"Report\", String(workspace.cursorPos.x), "
                           "String(workspace.cursorPos.y));\n";
    sd_bus_message* reply = nullptr;
    // Stays negative when loading fails or the reply can't be read, which skips the run and the
    // wait.
    int id = -1;
    if (callKwin(b.bus, "/Scripting", "org.kde.kwin.Scripting", "loadScript", &reply, "ss",
                 file.c_str(), plugin.c_str())) {
        sd_bus_message_read(reply, "i", &id);
    }
    sd_bus_message_unref(reply);
    if (id >= 0 && runScript(b.bus, id)) {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
        while (!report.position && std::chrono::steady_clock::now() < deadline) {
            const int r = sd_bus_process(b.bus, nullptr);
            if (r < 0) {
                break;
            }
            // Zero means nothing was left to process, so this sleeps until traffic arrives or
            // 100000 microseconds (0.1 s) pass, and the deadline is then looked at again. A
            // positive result loops at once, as more messages may be queued.
            if (r == 0) {
                sd_bus_wait(b.bus, 100000);
            }
        }
    }
    callKwin(b.bus, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", nullptr, "s",
             plugin.c_str());
    unlink(file.c_str());
    // The exported object points at the local report, so it is withdrawn before that variable goes
    // out of scope.
    sd_bus_slot_unref(slot);
    return report.position;
}

}  // namespace pokelet::kde
