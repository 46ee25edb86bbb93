// SPDX-License-Identifier: Apache-2.0
#include "tests/kde/kwin_script.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kde_test {

namespace {

namespace fs = std::filesystem;

// The caller owns the connection and must unref it. On failure the half-made handle is released
// here and null is returned.
sd_bus* connectTo(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    return bus;
}

// Loads and runs; false when KWin refused either.
bool loadAndRun(sd_bus* bus, const std::string& file, const std::string& plugin) {
    sd_bus_message* reply = nullptr;
    // Stays negative when the call fails or the reply holds no number, so these cases and a
    // negative id from KWin all end in the same refusal.
    std::int32_t id = -1;
    if (sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                           "loadScript", nullptr, &reply, "ss", file.c_str(),
                           plugin.c_str()) >= 0) {
        sd_bus_message_read(reply, "i", &id);
    }
    sd_bus_message_unref(reply);
    if (id < 0) {
        return false;
    }
    // The object path of a script depends on the KWin version. For id 3 this tries
    // /Scripting/Script3, then /3, and the first that accepts "run" wins.
    for (const std::string& object :
         {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
        if (sd_bus_call_method(bus, "org.kde.KWin", object.c_str(), "org.kde.kwin.Script", "run",
                               nullptr, nullptr, "") >= 0) {
            return true;
        }
    }
    return false;
}

// The result is ignored, since callers also unload on their way out after a failed load.
void unload(sd_bus* bus, const std::string& plugin) {
    sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                       nullptr, nullptr, "s", plugin.c_str());
}

// `text` in a file of this host, removed at once, and its copy where KWin
// reads it; the copy's path as KWin sees it.
std::string scriptFile(const HeadlessKwin& kwin, const std::string& text) {
    std::string path = (fs::temp_directory_path() / "kwin-test-script.XXXXXX").string();
    // mkstemp creates the file under a unique name, which shareWithClients() keeps, so scripts do
    // not overwrite each other. The descriptor is not needed, as the stream opens the path itself.
    const int fd = mkstemp(path.data());
    if (fd >= 0) {
        close(fd);
    }
    // The temporary stream is destroyed at the end of this statement, so the text is on file
    // before it is copied.
    std::ofstream(path) << text;
    std::string shared = kwin.shareWithClients(path);
    std::error_code error;
    fs::remove(path, error);
    return shared;
}

}  // namespace

// The script file is written before the bus is contacted. The connection serves only to load and
// run; the script stays in KWin after it closes, until it is unloaded by its plugin name.
KwinScript::KwinScript(const HeadlessKwin& kwin, const std::string& plugin, const std::string& text)
    : address_(kwin.sessionBusAddress()), plugin_(plugin), file_(scriptFile(kwin, text)) {
    sd_bus* bus = connectTo(address_);
    ok_ = bus != nullptr && loadAndRun(bus, file_, plugin_);
    sd_bus_flush_close_unref(bus);
}

KwinScript::~KwinScript() {
    // Connects afresh from the stored address, so no reference to the HeadlessKwin is kept; if the
    // bus is already gone, there is nothing to unload.
    if (sd_bus* bus = connectTo(address_)) {
        unload(bus, plugin_);
        sd_bus_flush_close_unref(bus);
    }
}

std::optional<std::string> runKwinScript(const HeadlessKwin& kwin, const std::string& text) {
    sd_bus* bus = connectTo(kwin.sessionBusAddress());
    if (bus == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> answer;
    sd_bus_slot* slot = nullptr;
    // The answer comes back as a D-Bus call from the script to this connection, so the object must
    // exist before the script runs. The handler writes through a pointer to `answer`.
    sd_bus_add_object(
        bus, &slot, "/done",
        [](sd_bus_message* m, void* data, sd_bus_error*) {
            // Points into the message; the assignment to `answer` copies the text before the
            // message goes.
            const char* said = nullptr;
            if (sd_bus_message_read(m, "s", &said) >= 0 && said != nullptr) {
                *static_cast<std::optional<std::string>*>(data) = said;
            }
            sd_bus_reply_method_return(m, nullptr);
            return 1;
        },
        &answer);
    const char* me = nullptr;
    sd_bus_get_unique_name(bus, &me);
    static int count = 0;
    // Process id and counter keep plugin names apart, as in test-4200-1 and test-4200-2.
    const std::string plugin = "test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    // Declaring `answer` first means a script that never sets it returns an empty string, not
    // nothing. String() turns a number such as 3 into "3".
    const std::string file =
        scriptFile(kwin, "var answer = '';\n" + text + "\ncallDBus(\"" + std::string(me) +
                             "\", \"/done\", \"test.Done\", \"Done\", String(answer));\n");
    const bool ok = loadAndRun(bus, file, plugin);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ok && !answer && std::chrono::steady_clock::now() < deadline) {
        // Zero means no work is pending, so wait up to 100000 microseconds (0.1 s) and check the
        // deadline again. A script that throws before its final call yields nothing once the 30
        // seconds are over.
        if (sd_bus_process(bus, nullptr) == 0) {
            sd_bus_wait(bus, 100000);
        }
    }
    unload(bus, plugin);
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
    return answer;
}

// `appId` goes unescaped between single quotes, so it must hold no quote or backslash. The
// presence of windowList tells KWin 6 from 5.27. With `activate` and several matching windows,
// each is activated in turn and the last is activated last.
std::string placeScript(const std::string& appId, int x, int y, bool activate) {
    return "answer = (function () {\n"
           "  var placed = 0;\n"
           "  var all = typeof workspace.windowList === 'function' ? workspace.windowList()\n"
           "                                                       : workspace.clientList();\n"
           "  for (var i = 0; i < all.length; ++i) {\n"
           "    var w = all[i];\n"
           "    if (w.resourceClass !== '" +
           appId +
           "') continue;\n"
           "    ++placed;\n"
           // KWin 6 gives GTK windows a title bar and borders, 5.27 does
           // not: none either way, so the frame is the window's colour.
           "    w.noBorder = true;\n"
           "    var g = w.frameGeometry;\n"
           "    w.frameGeometry = {x: " +
           std::to_string(x) + ", y: " + std::to_string(y) +
           ", width: g.width, height: g.height};\n" +
           (activate ? "    if (typeof workspace.windowList === 'function') workspace.activeWindow "
                       "= w;\n"
                       "    else workspace.activeClient = w;\n"
                     : "") +
           "  }\n"
           "  return placed;\n"
           "})();\n";
}

}  // namespace kde_test
