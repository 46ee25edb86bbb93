// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/window_reader.h"

#include <sys/mman.h>
#include <sys/random.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "peerlet/kde/window_script.h"
#include "peerlet/platform.h"

namespace peerlet::kde {

namespace {

using namespace std::chrono_literals;

// KWin runs a loaded script and reports within milliseconds; this bound
// only ends a read whose script never reports.
constexpr auto kReportLimit = 10s;

constexpr const char* kScripting = "org.kde.kwin.Scripting";

std::string randomHex() {
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        throw PlatformError("no random numbers");
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

void writeAll(int fd, const std::string& text) {
    if (ftruncate(fd, 0) != 0) {
        throw PlatformError("the script file cannot be written");
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n =
            pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0) {
            throw PlatformError("the script file cannot be written");
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

WindowReader::WindowReader(SessionBus& bus) : bus_(bus) {
    scriptFile_ = memfd_create("peerlet-window-script", MFD_CLOEXEC);
    sd_bus_add_object(bus_.get(), &object_, kReportPath,
                      reinterpret_cast<sd_bus_message_handler_t>(&WindowReader::onReport), this);
    sd_bus_match_signal(bus_.get(), &ownerWatch_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged",
                        reinterpret_cast<sd_bus_message_handler_t>(&WindowReader::onOwnerChange),
                        this);
}

WindowReader::~WindowReader() {
    sd_bus_slot_unref(ownerWatch_);
    sd_bus_slot_unref(object_);
    if (scriptFile_ >= 0) {
        close(scriptFile_);
    }
}

int WindowReader::onReport(sd_bus_message* message, void* self, void* /*error*/) {
    auto& reader = *static_cast<WindowReader*>(self);
    if (sd_bus_message_is_method_call(message, kReportInterface, kReportMethod) <= 0) {
        return 0;
    }
    const char* sender = sd_bus_message_get_sender(message);
    const char* token = nullptr;
    const char* windows = nullptr;
    // Anyone on the bus can call here: only KWin's report of this read counts.
    if (sender != nullptr && reader.sender_ == sender &&
        sd_bus_message_read(message, "ss", &token, &windows) >= 0 && reader.token_ == token) {
        reader.report_ = windows;
    }
    sd_bus_reply_method_return(message, nullptr);
    return 1;
}

int WindowReader::onOwnerChange(sd_bus_message* message, void* self, void* /*error*/) {
    auto& reader = *static_cast<WindowReader*>(self);
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) >= 0 && name != nullptr &&
        (std::strcmp(name, kKwinService) == 0 || reader.sender_ == name)) {
        reader.kwinChanged_ = true;
    }
    return 0;
}

std::string WindowReader::read(const std::string& kwin) {
    if (scriptFile_ < 0 || object_ == nullptr) {
        throw PlatformError("the window script cannot be served");
    }
    ++reads_;
    sender_ = kwin;
    token_ = randomHex();
    report_.reset();
    kwinChanged_ = false;
    writeAll(scriptFile_, windowScript(bus_.uniqueName(), token_));
    const std::string plugin =
        "peerlet-windows-" + std::to_string(getpid()) + "-" + std::to_string(reads_);

    std::string failure = runScript(kwin, plugin);
    if (failure.empty() &&
        !bus_.processUntil([&] { return report_.has_value() || kwinChanged_; }, kReportLimit)) {
        failure = "the window script did not report";
    }
    // Unloaded whatever happened, so that no script of peerlet stays behind.
    sd_bus_call_method(bus_.get(), kwin.c_str(), "/Scripting", kScripting, "unloadScript", nullptr,
                       nullptr, "s", plugin.c_str());
    sender_.clear();
    if (!failure.empty()) {
        throw PlatformError(failure);
    }
    if (!report_) {
        throw PlatformError("KWin went away while its windows were read");
    }
    return std::move(*report_);
}

std::string WindowReader::runScript(const std::string& kwin, const std::string& plugin) {
    const std::string path =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(scriptFile_);
    sd_bus_message* reply = nullptr;
    std::int32_t id = -1;
    const int loaded =
        sd_bus_call_method(bus_.get(), kwin.c_str(), "/Scripting", kScripting, "loadScript",
                           nullptr, &reply, "ss", path.c_str(), plugin.c_str());
    if (loaded >= 0) {
        sd_bus_message_read(reply, "i", &id);
    }
    sd_bus_message_unref(reply);
    if (id < 0) {
        return "KWin does not load the window script";
    }
    // KWin 6 serves a loaded script at /Scripting/ScriptN, KWin 5.27 at /N.
    for (const std::string& object :
         {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
        sd_bus_error error{};
        const int ran = sd_bus_call_method(bus_.get(), kwin.c_str(), object.c_str(),
                                           "org.kde.kwin.Script", "run", &error, nullptr, "");
        const bool unknown = sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
                             sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD) ||
                             sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_INTERFACE);
        sd_bus_error_free(&error);
        if (ran >= 0) {
            return {};
        }
        if (!unknown) {
            break;
        }
    }
    return "KWin does not run the window script";
}

}  // namespace peerlet::kde
