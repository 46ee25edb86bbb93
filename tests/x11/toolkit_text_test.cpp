// SPDX-License-Identifier: Apache-2.0
// Text beyond the keymap as toolkits read it: each character that pokelet
// types through a borrowed keycode must reach a Qt line edit and GTK 3 and
// GTK 4 entries as itself, on an idle machine and with every CPU busy. A
// toolkit looks a key event up in the keymap it has when it reads the event,
// and it reads the keymap again when it reads a change: a keycode that takes
// another character before the toolkit read its last event hands it that
// later character (the witness catches it as a character of the same text in
// the wrong place).
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/entry_witness.h"
#include "tests/x11/toolkit_texts.h"

namespace {

using nlohmann::json;
using pokelet_test::CpuLoad;
using pokelet_test::EntryWitness;
using std::chrono::seconds;

std::string typeRequest(int id, const std::string& text) {
    return json{{"id", id}, {"op", "type"}, {"text", text}}.dump() + "\n";
}

// A pokelet with its pointer on the entry, which the focus follows there.
std::unique_ptr<test_support::PipedChild> pokeletOn(const test_support::Xvfb& server) {
    auto pokelet = std::make_unique<test_support::PipedChild>(
        POKELET_PROGRAM, test_support::StreamModes{},
        std::vector<std::string>{"DISPLAY=" + server.display()});
    pokelet->write(R"({"id":1,"op":"move","x":100,"y":30})"
                   "\n");
    EXPECT_EQ(json::parse(pokelet->readLines(1, seconds(60)))["ok"], true);
    return pokelet;
}

struct ToolkitCase {
    const char* toolkit;
    bool loaded;
};

void PrintTo(const ToolkitCase& c, std::ostream* os) {
    *os << c.toolkit << (c.loaded ? " loaded" : " idle");
}

class ToolkitTextTest : public ::testing::TestWithParam<ToolkitCase> {
  protected:
    static void SetUpTestSuite() { server_ = new test_support::Xvfb({1024, 768, false, {}}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    inline static test_support::Xvfb* server_ = nullptr;
};

TEST_P(ToolkitTextTest, TextBeyondTheKeymapArrivesExact) {
    ASSERT_TRUE(server_->running());
    std::unique_ptr<CpuLoad> load;
    if (GetParam().loaded) {
        load = std::make_unique<CpuLoad>();
    }
    EntryWitness entry(server_->display(), GetParam().toolkit);
    if (!entry.waitUntilReady(seconds(60))) {
        GTEST_SKIP() << GetParam().toolkit << " did not start: " << entry.why();
    }
    auto pokelet = pokeletOn(*server_);
    // The Greek alphabet needs more places than the spare keycodes of
    // Xvfb's keymap give; the paragraph mixes keys of the keymap, with and
    // without Shift, with characters it lacks.
    const std::string all = toolkit_texts::greekAlphabet + toolkit_texts::mixedParagraph;
    pokelet->write(typeRequest(2, toolkit_texts::greekAlphabet));
    EXPECT_EQ(pokelet->readLines(1, seconds(60)), R"({"data":{},"id":2,"ok":true})"
                                                  "\n");
    pokelet->write(typeRequest(3, toolkit_texts::mixedParagraph));
    EXPECT_EQ(pokelet->readLines(1, seconds(60)), R"({"data":{},"id":3,"ok":true})"
                                                  "\n");
    EXPECT_EQ(entry.waitFor([&](const std::string& t) { return t == all; }, seconds(60)), all);
    EXPECT_EQ(pokelet->finish(seconds(60)).exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitTextTest,
                         ::testing::Values(ToolkitCase{"qt5", false}, ToolkitCase{"gtk3", false},
                                           ToolkitCase{"gtk4", false}, ToolkitCase{"qt5", true},
                                           ToolkitCase{"gtk3", true}, ToolkitCase{"gtk4", true}),
                         [](const ::testing::TestParamInfo<ToolkitCase>& param) {
                             return std::string(param.param.toolkit) +
                                    (param.param.loaded ? "_loaded" : "_idle");
                         });

}  // namespace
