// SPDX-License-Identifier: Apache-2.0
// Two pokelets typing at once into one window of one display: what the
// window receives is the two texts interleaved, and each text, read on its
// own, must arrive whole and in order. Only text that needs no modifier key
// and no borrowed keycode: the server's modifier state and keymap are one
// for all its clients, and two typists that use them at once garble each
// other's text (docs/protocol.md states the limit).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"

namespace {

using nlohmann::json;
using pokelet_test::SeenEvent;
using std::chrono::seconds;

struct TypingCase {
    const char* name;
    std::string first;   // one pokelet's text
    std::string second;  // the other's, of characters the first lacks
};

// Key presses of characters, as text (the keysyms here are ASCII).
std::string typedText(const std::vector<SeenEvent>& events) {
    std::string text;
    for (const auto& e : pokelet_test::ofTypes(events, {"KeyPress"})) {
        if (e.keysym >= 0x20 && e.keysym < 0x7f) {
            text += static_cast<char>(e.keysym);
        }
    }
    return text;
}

// The characters of `all` that occur in `alphabet`, in order.
std::string only(const std::string& all, const std::string& alphabet) {
    std::string kept;
    for (char c : all) {
        if (alphabet.find(c) != std::string::npos) {
            kept += c;
        }
    }
    return kept;
}

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += s;
    }
    return out;
}

TEST(ConcurrentTyping, EachTextArrivesWholeAndInOrder) {
    const TypingCase cases[] = {
        {"letters and digits", repeat("abcdefgh", 12), repeat("12345678", 12)},
        {"keys of one row", repeat("qwerty", 15), repeat("uiop", 20)},
    };
    test_support::Xvfb server({640, 480, false, {}});
    ASSERT_TRUE(server.running());
    pokelet_test::XevWitness witness(server.display(), "600x400+0+0");
    ASSERT_TRUE(witness.waitUntilMapped());
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        witness.clear();
        std::vector<std::unique_ptr<test_support::PipedChild>> typists;
        for (int i = 0; i < 2; ++i) {
            typists.push_back(std::make_unique<test_support::PipedChild>(
                POKELET_PROGRAM, test_support::StreamModes{},
                std::vector<std::string>{"DISPLAY=" + server.display()}));
            typists.back()->write(R"({"id":0,"op":"move","x":300,"y":200})"
                                  "\n");
            ASSERT_NE(typists.back()->readLines(1, seconds(60)), "");
        }
        typists[0]->write(json{{"id", 1}, {"op", "type"}, {"text", c.first}}.dump() + "\n");
        typists[1]->write(json{{"id", 1}, {"op", "type"}, {"text", c.second}}.dump() + "\n");
        for (auto& typist : typists) {
            EXPECT_EQ(json::parse(typist->readLines(1, seconds(60)))["ok"], true);
            test_support::Ending ending = typist->finish(seconds(60));
            EXPECT_EQ(ending.exitStatus, 0);
            EXPECT_EQ(ending.err, "");
        }
        const std::size_t total = c.first.size() + c.second.size();
        std::string seen = typedText(witness.waitFor(
            [&](const std::vector<SeenEvent>& e) { return typedText(e).size() >= total; },
            seconds(60)));
        EXPECT_EQ(only(seen, c.first), c.first);
        EXPECT_EQ(only(seen, c.second), c.second);
        EXPECT_EQ(seen.size(), total);
    }
}

}  // namespace
