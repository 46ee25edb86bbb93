// SPDX-License-Identifier: Apache-2.0
// Reads KWin's window list: loads the window script into KWin through
// org.kde.kwin.Scripting, runs it, takes its report over D-Bus, and unloads
// it again. Private to peerlet/kde.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "peerlet/kde/session_bus.h"

struct sd_bus_slot;

namespace peerlet::kde {

class WindowReader {
  public:
    // Serves the report object on `bus`, which must outlive the reader.
    explicit WindowReader(SessionBus& bus);
    ~WindowReader();
    WindowReader(const WindowReader&) = delete;
    WindowReader& operator=(const WindowReader&) = delete;

    // The JSON the script reports when run by the KWin whose connection is
    // `kwin` (a unique name): only that connection's report, with this
    // read's token, is taken. Throws PlatformError when the script cannot
    // be loaded or run, when it reports a failure, or when no report comes
    // (KWin went away, or the script was unloaded before it reported).
    std::string read(const std::string& kwin);

  private:
    static int onReport(sd_bus_message* message, void* self, void* error);
    static int onOwnerChange(sd_bus_message* message, void* self, void* error);
    std::string runScript(const std::string& kwin, const std::string& plugin);

    SessionBus& bus_;
    sd_bus_slot* object_ = nullptr;
    sd_bus_slot* ownerWatch_ = nullptr;
    int scriptFile_ = -1;  // a memfd that holds the script's text
    std::uint64_t reads_ = 0;
    // Of the read under way.
    std::string sender_;
    std::string token_;
    std::optional<std::string> report_;
    bool kwinChanged_ = false;
};

}  // namespace peerlet::kde
