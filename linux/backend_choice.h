// SPDX-License-Identifier: Apache-2.0
// Which backend a helper runs on, decided once at start-up from the session
// it was started in.
#pragma once

// The namespace is `linux`, a macro of the GNU dialects: the project builds
// with standard C++ (CMAKE_CXX_EXTENSIONS OFF).
#ifdef linux
#error "build with -std=c++20, not a GNU dialect: it defines the macro linux"
#endif

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace linux {

enum class Backend {
    Wlroots,      // a Wayland compositor that offers what the backend needs
    X11,          // an X server (or no display at all: the X11 backend refuses)
    Kde,          // KWin on Wayland (KDE Plasma)
    Unsupported,  // a Wayland session whose compositor lacks those protocols
    Gnome,        // GNOME Shell with the peerlet extension (Wayland or X11)
};

// What start-up finds out about the session.
struct SessionFacts {
    bool waylandDisplaySet = false;
    // The interfaces of the compositor's globals; nothing when no compositor
    // answered at WAYLAND_DISPLAY.
    std::optional<std::vector<std::string>> offeredGlobals;
    bool swaySocketSet = false;
    // KWin owns its name (org.kde.KWin) on the session bus.
    bool kwinAnswers = false;
    // The peerlet extension in GNOME Shell answers this process on the
    // session bus (peerlet asks; pokelet leaves it false).
    bool gnomeExtensionAnswers = false;
};

// What one helper's Wayland backend needs.
struct Requirements {
    std::span<const std::string_view> globals;
    bool swaySocket = false;  // the window tree of sway's IPC
};

// The peerlet extension, where it answers, serves GNOME sessions of either
// kind. Otherwise a compositor that answers decides: it either offers
// everything needed, or is KWin, or gets no backend at all, since an X server
// beside it is Xwayland, which sees only its own clients. With no compositor
// answering, X11 serves.
Backend chooseBackend(const SessionFacts& facts, const Requirements& needs);

// The interfaces of the globals that the compositor at WAYLAND_DISPLAY
// offers, or nothing when none answers.
using GlobalsQuery = std::optional<std::vector<std::string>> (*)();

// The facts of this process's session: WAYLAND_DISPLAY and SWAYSOCK, and,
// when WAYLAND_DISPLAY is set, what `askCompositor` answers and whether KWin
// answers on the session bus.
SessionFacts probeSession(GlobalsQuery askCompositor);

}  // namespace linux
