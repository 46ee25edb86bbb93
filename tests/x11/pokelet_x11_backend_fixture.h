// SPDX-License-Identifier: Apache-2.0
// The X11 input backend against a private Xvfb, with xev as the witness of
// what a client receives. Events are made and posted through the port, the
// way the request logic does it; the test's own connection looks at the
// server's state.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pokelet/x11/x11_input_platform.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace pokelet_backend_test {

using pokelet::Event;
using pokelet::InputPlatform;
using pokelet::Point;
namespace EventType = pokelet::EventType;
using pokelet_test::ofTypes;
using pokelet_test::SeenEvent;
using pokelet_test::XevWitness;

constexpr unsigned XShift = 0x1, XControl = 0x4, XMod4 = 0x40, XButton1 = 0x100;
constexpr unsigned ModifierMasks = 0xff;

// The test's own connection, for looking at the server's state.
struct Observer {
    explicit Observer(const std::string& display)
        : connection(::x11::Connection::open(display.c_str())),
          conn(connection->get()),
          root(connection->root()) {}
    unsigned modifierState() {
        auto r = ::x11::queryPointer(*connection);
        return r ? r->mask & ModifierMasks : 0xffff;
    }
    bool keyDown(int keycode) {
        ::x11::Reply<xcb_query_keymap_reply_t> r(
            xcb_query_keymap_reply(conn, xcb_query_keymap(conn), nullptr));
        return r && (r->keys[keycode / 8] & (1u << (keycode % 8))) != 0;
    }
    std::vector<xcb_keysym_t> keymap() {
        auto mapping = ::x11::readKeyboardMapping(*connection);
        return mapping ? mapping->keysyms : std::vector<xcb_keysym_t>{};
    }
    void sync() { connection->sync(); }
    std::shared_ptr<::x11::Connection> connection;
    xcb_connection_t* conn;
    xcb_window_t root;
};

class X11Backend : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // pokelet's main ignores SIGPIPE; so does this process, which talks
        // to the display through the backend too.
        std::signal(SIGPIPE, SIG_IGN);
        xvfb_ = new test_support::Xvfb({1024, 768, false, {}});
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(xvfb_->running());
        observer_ = std::make_unique<Observer>(xvfb_->display());
        witness_ = std::make_unique<XevWitness>(xvfb_->display(), "600x400+0+0");
        ASSERT_TRUE(witness_->waitUntilMapped());
        platform_ = pokelet::x11::makeInputPlatform();
        ASSERT_TRUE(platform_->preflightPostEventAccess());
        source_ = *platform_->createEventSource();
        // The pointer inside the witness's window: it then has the focus.
        post(mouse(EventType::MouseMoved, {300, 200}));
        endRequest();
        witness_->waitForCount({"MotionNotify", "EnterNotify"}, 1);
        witness_->clear();
    }

    void TearDown() override {
        platform_.reset();
        witness_.reset();
    }

    Event mouse(std::uint32_t type, Point at, std::int32_t button = 0, std::uint64_t flags = 0) {
        auto e = platform_->createMouseEvent(source_, type, at, button);
        EXPECT_TRUE(e);
        e->flags = flags;
        return *e;
    }
    Event key(std::uint16_t code, bool down, std::uint64_t flags = 0, std::u16string text = {}) {
        auto e = platform_->createKeyboardEvent(source_, code, down);
        EXPECT_TRUE(e);
        e->flags = flags;
        e->unicodeText = std::move(text);
        return *e;
    }
    Event flagsChanged(std::uint16_t code, bool down, std::uint64_t flagsAfter) {
        Event e = key(code, down, flagsAfter);
        e.type = EventType::FlagsChanged;
        return e;
    }
    void post(const Event& e) { platform_->post(e); }
    void endRequest() { platform_->releaseEventSource(source_); }

    // As "type" posts text: chunks of 16 UTF-16 units on key code 0, a pause
    // after each.
    void typeText(const std::u16string& text) {
        platform_->willType(text);
        for (std::size_t at = 0; at < text.size(); at += 16) {
            auto chunk = text.substr(at, 16);
            post(key(0, true, platform_->createKeyboardEvent(source_, 0, true)->flags, chunk));
            post(key(0, false, platform_->createKeyboardEvent(source_, 0, false)->flags, chunk));
            platform_->sleep(8);
        }
        endRequest();
    }

    // The loop's idle calls between requests, until nothing is left to do.
    void idleUntilDone() {
        while (auto due = platform_->idle()) {
            std::this_thread::sleep_until(*due);
        }
    }

    std::vector<std::uint32_t> typedKeysyms(std::size_t count) {
        std::vector<std::uint32_t> out;
        auto presses = witness_->waitFor([&](const std::vector<SeenEvent>& seen) {
            std::size_t n = 0;
            for (const auto& e : ofTypes(seen, {"KeyPress"})) {
                n += (e.keysym & 0xfff0) != 0xffe0;  // modifier keys aside
            }
            return n >= count;
        });
        for (const auto& e : ofTypes(presses, {"KeyPress"})) {
            if ((e.keysym & 0xfff0) != 0xffe0) {
                out.push_back(e.keysym);
            }
        }
        return out;
    }

    static test_support::Xvfb* xvfb_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<XevWitness> witness_;
    std::unique_ptr<InputPlatform> platform_;
    pokelet::EventSource source_;
};

}  // namespace pokelet_backend_test
