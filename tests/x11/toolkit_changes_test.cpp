// SPDX-License-Identifier: Apache-2.0
// What a type does when the toolkit reading it stops, and when the person
// changes the layout while it types: it ends with an error or types every
// character right, and never answers ok for a wrong one. The witness is a
// GTK 3 entry; the layout afterwards is the person's.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/piped_child.h"
#include "tests/support/shell.h"
#include "tests/support/xvfb.h"
#include "tests/x11/entry_witness.h"
#include "tests/x11/toolkit_texts.h"
#include "x11/connection.h"
#include "x11/queries.h"
#include "x11/xkb.h"

namespace {

using nlohmann::json;
using pokelet_test::EntryWitness;
using std::chrono::seconds;

std::string typeRequest(int id, const std::string& text) {
    return json{{"id", id}, {"op", "type"}, {"text", text}}.dump() + "\n";
}

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += s;
    }
    return out;
}

// How many characters (not bytes) a UTF-8 text has.
std::size_t characters(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        n += (c & 0xc0) != 0x80 ? 1 : 0;
    }
    return n;
}

class ToolkitChangesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new test_support::Xvfb({1024, 768, false, {}}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->running());
        entry_ = std::make_unique<EntryWitness>(server_->display(), "gtk3");
        if (!entry_->waitUntilReady(seconds(60))) {
            GTEST_SKIP() << "GTK 3 did not start: " << entry_->why();
        }
        pokelet_ = std::make_unique<test_support::PipedChild>(
            POKELET_PROGRAM, test_support::StreamModes{},
            std::vector<std::string>{"DISPLAY=" + server_->display()});
        pokelet_->write(R"({"id":1,"op":"move","x":100,"y":30})"
                        "\n");
        ASSERT_EQ(json::parse(pokelet_->readLines(1, seconds(60)))["ok"], true);
    }
    std::string shell(const std::string& script) {
        return host_test::shell(script, {"DISPLAY=" + server_->display()}).out;
    }

    inline static test_support::Xvfb* server_ = nullptr;
    std::unique_ptr<EntryWitness> entry_;
    std::unique_ptr<test_support::PipedChild> pokelet_;
};

// A reader that stops while borrowed keycodes wait for it: pokelet gives
// nothing another character, answers "event_create_failed" once the
// reader's bound is over, and what the reader got when it went on is the
// start of the text. The keymap is the server's own again after pokelet.
TEST_F(ToolkitChangesTest, AStoppedReaderEndsTheTypeWithoutAWrongCharacter) {
    auto server = ::x11::Connection::open(server_->display().c_str());
    ASSERT_NE(server, nullptr);
    auto before = ::x11::readKeyboardMapping(*server);
    ASSERT_TRUE(before.has_value());

    const std::string text = repeat(toolkit_texts::greekAlphabet, 4);
    pokelet_->write(typeRequest(2, text));
    entry_->waitFor([](const std::string& t) { return characters(t) >= 5; }, seconds(60));
    kill(entry_->pid(), SIGSTOP);
    auto answer = json::parse(pokelet_->readLines(1, seconds(60)));
    kill(entry_->pid(), SIGCONT);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "event_create_failed");

    // A key of the keymap after all that: once it is there, so is every
    // character typed before it.
    pokelet_->write(typeRequest(3, "#"));
    EXPECT_EQ(json::parse(pokelet_->readLines(1, seconds(60)))["ok"], true);
    std::string got = entry_->waitFor(
        [](const std::string& t) { return !t.empty() && t.back() == '#'; }, seconds(60));
    ASSERT_FALSE(got.empty());
    got.pop_back();
    EXPECT_LT(got.size(), text.size());
    EXPECT_EQ(text.substr(0, got.size()), got);

    EXPECT_EQ(pokelet_->finish(seconds(60)).exitStatus, 0);
    auto after = ::x11::readKeyboardMapping(*server);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->keysyms, before->keysyms);
}

// `setxkbmap de` after some characters arrived: "Zy" must not come as "Yz",
// ":" as "Ö", nor any borrowed character go missing. A request that was
// typing keys when the change came answers "event_create_failed"; one
// that was between keys re-plans the rest and answers ok.
TEST_F(ToolkitChangesTest, ALayoutChangeMidTypeReplansOrFails) {
    const std::string text =
        repeat("Zy:-\xc3\xa9\xe2\x82\xac\xc3\xb1\xc3\xa7 \"Quote\" yz ZY; ", 12);
    int oks = 0;
    for (std::size_t at : {20, 70, 120, 170, 220}) {
        SCOPED_TRACE(at);
        shell("setxkbmap us");
        pokelet_->write(R"({"id":1,"op":"key","keys":["ctrl","a"]})"
                        "\n");
        ASSERT_EQ(json::parse(pokelet_->readLines(1, seconds(60)))["ok"], true);
        pokelet_->write(R"({"id":1,"op":"key","keys":["backspace"]})"
                        "\n");
        ASSERT_EQ(json::parse(pokelet_->readLines(1, seconds(60)))["ok"], true);
        entry_->waitFor([](const std::string& t) { return t.empty(); }, seconds(60));

        pokelet_->write(typeRequest(2, text));
        entry_->waitFor([&](const std::string& t) { return characters(t) >= at; }, seconds(60));
        shell("setxkbmap de");
        auto answer = json::parse(pokelet_->readLines(1, seconds(60)));
        if (answer["ok"] == true) {
            ++oks;
            EXPECT_EQ(entry_->waitFor([&](const std::string& t) { return t == text; }, seconds(60)),
                      text);
        } else {
            EXPECT_EQ(answer["error"], "event_create_failed");
        }
        EXPECT_NE(shell("setxkbmap -query").find("layout:     de"), std::string::npos);
    }
    // Most changes land between keys (pokelet pauses between pieces).
    EXPECT_GE(oks, 1);
    shell("setxkbmap us");
}

// Locks the keyboard group `group` as a layout switch does.
bool lockGroup(const ::x11::Connection& c, std::uint8_t group) {
    xcb_xkb_use_extension_reply_t* used =
        xcb_xkb_use_extension_reply(c.get(), xcb_xkb_use_extension(c.get(), 1, 0), nullptr);
    const bool ok = used != nullptr && used->supported != 0;
    std::free(used);
    if (ok) {
        xcb_xkb_latch_lock_state(c.get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        c.sync();
    }
    return ok;
}

// The person switches from the first group (us) to the second (de) while a
// type runs: the type cannot answer ok (the group carries no order against
// its keys), and the next one types for the new group.
TEST_F(ToolkitChangesTest, AGroupSwitchMidTypeFailsAndTheNextTypeFollowsIt) {
    auto server = ::x11::Connection::open(server_->display().c_str());
    ASSERT_NE(server, nullptr);
    shell("setxkbmap -layout us,de");
    ASSERT_TRUE(lockGroup(*server, 0));
    const std::string text = repeat("Zy:-yz ZY; ", 24);
    pokelet_->write(typeRequest(2, text));
    entry_->waitFor([](const std::string& t) { return characters(t) >= 40; }, seconds(60));
    ASSERT_TRUE(lockGroup(*server, 1));
    auto answer = json::parse(pokelet_->readLines(1, seconds(60)));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "event_create_failed");

    const std::string marker = "#";
    pokelet_->write(typeRequest(3, marker));
    ASSERT_EQ(json::parse(pokelet_->readLines(1, seconds(60)))["ok"], true);
    std::string before = entry_->waitFor(
        [](const std::string& t) { return !t.empty() && t.back() == '#'; }, seconds(60));
    pokelet_->write(typeRequest(4, "Zy:-"));
    EXPECT_EQ(json::parse(pokelet_->readLines(1, seconds(60)))["ok"], true);
    const std::string expected = before + "Zy:-";
    EXPECT_EQ(entry_->waitFor([&](const std::string& t) { return t == expected; }, seconds(60)),
              expected);
    ASSERT_TRUE(lockGroup(*server, 0));
    shell("setxkbmap us");
}

}  // namespace
