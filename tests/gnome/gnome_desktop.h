// SPDX-License-Identifier: Apache-2.0
// The fixture of the tests of the built helpers on a private GNOME Shell
// with the peerlet extension (the build tree's, or on GNOME 48 the one built
// in the Debian 13 root): GTK witness windows of one colour each, one of
// them the host application whose child is peerlet, all run where the shell
// runs, and captures decoded as a user would see them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/gnome/gnome_shell.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/trixie/trixie_root.h"

namespace gnome_test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

inline constexpr auto kLimit = std::chrono::seconds(60);
inline constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlack = 0x000000,
                               kMagenta = 0xff00ff;

// JPEG moves flat colours a little.
inline bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d < -24 || d > 24) {
            return false;
        }
    }
    return true;
}

// Pixels of `colour` in the picture from row `top` down, every fourth one
// each way.
inline int sampledCount(const test_support::Picture& picture, std::uint32_t colour, int top = 0) {
    int count = 0;
    for (int y = top; y < picture.height; y += 4) {
        for (int x = 0; x < picture.width; x += 4) {
            count += near(picture.at(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

inline std::string sessionName(const testing::TestParamInfo<Session>& param) {
    return param.param == Session::Wayland ? "Wayland" : "X11";
}

// Where a test's desktop runs: this machine's GNOME Shell 43 on Wayland or
// on Xvfb, or GNOME Shell 48 on Wayland inside the Debian 13 root, with the
// extension and peerlet built there.
struct ShellKind {
    Session session = Session::Wayland;
    bool debian13 = false;
};
inline constexpr ShellKind kGnome43Wayland{Session::Wayland, false},
    kGnome43X11{Session::X11, false}, kGnome48Wayland{Session::Wayland, true};

inline std::string kindName(const testing::TestParamInfo<ShellKind>& param) {
    return std::string(param.param.debian13 ? "Gnome48" : "Gnome43") +
           (param.param.session == Session::Wayland ? "Wayland" : "X11");
}

inline void PrintTo(const ShellKind& kind, std::ostream* out) {
    *out << (kind.debian13 ? "GNOME 48 " : "GNOME 43 ")
         << (kind.session == Session::Wayland ? "Wayland" : "X11");
}

class GnomeDesktop : public ::testing::TestWithParam<ShellKind> {
  protected:
    void SetUp() override {
        const ShellKind kind = GetParam();
        GnomeShellOptions options;
        options.session = kind.session;
        options.extensions = {GNOME_EXTENSION_DIR};
        peerlet_ = PEERLET_PROGRAM;
        if (kind.debian13) {
            trixie::RootOrSkip made = trixie::readyRoot();
            if (!made.root) {
                GTEST_SKIP() << made.skipReason;
            }
            root_ = *made.root;
            options.chrootRoot = root_->dir;
            options.extensions = {root_->dir + root_->build + "/gnome-extension/module/" +
                                  PEERLET_GNOME_EXTENSION_UUID};
            peerlet_ = root_->peerlet();
        }
        shell_ = std::make_unique<GnomeShell>(options);
        if (!shell_->running()) {
            GTEST_SKIP() << "GNOME Shell cannot start here: " << shell_->failure();
        }
    }
    void TearDown() override {
        host_ = nullptr;
        windows_.clear();
        shell_.reset();
    }

    // A host file copied into the session's runtime folder; its path as the
    // session's clients see it.
    std::string sessionCopy(const std::string& hostPath, const std::string& name) {
        const std::string copy = shell_->runtimeDir() + "/" + name;
        std::filesystem::copy_file(hostPath, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        return root_ ? copy.substr(root_->dir.size()) : copy;
    }

    // What the test starts to run `program` (a path as the session's
    // clients see it) where the desktop runs: the program itself, or inside
    // the root a launcher in the runtime folder that starts it there.
    std::string sessionProgram(const std::string& program) {
        if (!root_) {
            return program;
        }
        std::string launcher = shell_->runtimeDir() + "/launch-" + std::to_string(launchers_++);
        {
            std::ofstream out(launcher);
            out << "#!/bin/sh\nexec";
            for (const std::string& word : shell_->clientCommand({program})) {
                out << ' ' << trixie::quoted(word);
            }
            out << '\n';
        }
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
        return launcher;
    }

    // A witness window; waits until it has been shown.
    test_support::PipedChild& openWindow(std::uint32_t colour, int width, int height,
                                         const std::string& hostOf = "",
                                         const std::vector<std::string>& extraEnv = {}) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06x", colour);
        auto env = shell_->clientEnvironment();
        env.push_back(std::string("WINDOW_COLOUR=") + hex);
        env.push_back("WINDOW_SIZE=" + std::to_string(width) + "x" + std::to_string(height));
        if (!hostOf.empty()) {
            env.push_back("WINDOW_HOST=" + hostOf);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        if (windowProgram_.empty()) {
            windowProgram_ =
                sessionProgram(root_ ? sessionCopy(COLOUR_WINDOW_PROGRAM, "colour_window.py")
                                     : COLOUR_WINDOW_PROGRAM);
        }
        windows_.push_back(std::make_unique<test_support::PipedChild>(
            windowProgram_, test_support::StreamModes{}, env));
        std::string shown = windows_.back()->readLines(1, kLimit);
        EXPECT_NE(shown.find("shown"), std::string::npos) << shown;
        return *windows_.back();
    }

    // The host application's window, with peerlet as its child.
    void openHost(std::uint32_t colour, int width, int height,
                  const std::vector<std::string>& extraEnv = {}) {
        host_ = &openWindow(colour, width, height, peerlet_, extraEnv);
    }

    json ask(const std::string& request) {
        host_->write(request + "\n");
        std::string line = host_->readLines(1, kLimit);
        return json::parse(line, nullptr, false);
    }

    std::string displayId() {
        json answer = ask(R"({"id":1,"op":"displays"})");
        return answer["data"]["displays"][0]["displayId"];
    }

    json capture(const std::string& display) {
        return ask(R"({"id":2,"op":"capture","displayId":")" + display +
                   R"(","maxWidth":1920,"maxHeight":1200,"quality":60})");
    }

    // Captures until `done` holds for an answer, or the limit passes; the
    // last answer.
    template <typename Done>
    json captureUntil(const std::string& display, Done done) {
        const auto deadline = Clock::now() + kLimit;
        json answer;
        do {
            answer = capture(display);
            if (done(answer)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        return answer;
    }

    std::optional<trixie::Root> root_;  // GNOME 48's root, for that kind
    std::string peerlet_;               // as the session's clients see it
    std::string windowProgram_;
    int launchers_ = 0;
    std::unique_ptr<GnomeShell> shell_;
    std::vector<std::unique_ptr<test_support::PipedChild>> windows_;
    test_support::PipedChild* host_ = nullptr;
};

}  // namespace gnome_test
