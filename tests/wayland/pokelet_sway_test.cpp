// SPDX-License-Identifier: Apache-2.0
// The built pokelet on a private headless sway. The witness is the tests'
// own Wayland client, which fills the output and reports the pointer and key
// events it receives, with each key's text read through the keymap the
// compositor sent it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"
#include "tests/wayland/headless_sway.h"
#include "wayland/sway_ipc.h"

namespace {

using nlohmann::json;

constexpr auto kLimit = std::chrono::seconds(60);

class SwayWitness : public ::testing::Test {
  protected:
    // The outputs of the compositor; the witness fills the first.
    virtual std::vector<wayland_test::OutputShape> outputs() const { return {{640, 480}}; }

    void SetUp() override {
        const auto wanted = outputs();
        sway_ = std::make_unique<wayland_test::HeadlessSway>(wanted);
        if (!sway_->running()) {
            GTEST_SKIP() << "sway cannot start here";
        }
        setenv("SWAYSOCK", sway_->swaySocket().c_str(), 1);
        auto env = sway_->environment();
        env.push_back("CLIENT_APP_ID=Witness");
        witness_ = std::make_unique<test_support::PipedChild>(COLOUR_CLIENT_PROGRAM,
                                                              test_support::StreamModes{}, env);
        // Drawn at the size sway gives it. It gets the keyboard focus once a
        // keyboard exists: pokelet's virtual one.
        const std::string ready =
            "ready " + std::to_string(wanted[0].width) + " " + std::to_string(wanted[0].height);
        awaitLine([&](const std::string& l) { return l == ready; });
    }
    void TearDown() override {
        pokelet_.reset();
        witness_.reset();
        sway_.reset();
        unsetenv("SWAYSOCK");
    }

    void command(const std::string& text) {
        auto reply = wayland::sway::request(wayland::sway::MessageType::RunCommand, text);
        ASSERT_TRUE(reply && reply->is_array() && !reply->empty() &&
                    (*reply)[0].value("success", false))
            << text;
    }

    std::vector<json> run(const std::string& lines) {
        auto result = test_support::runChild(POKELET_PROGRAM, lines, sway_->environment());
        EXPECT_EQ(result.exitStatus, 0);
        std::vector<json> answers;
        for (const auto& l : test_support::lines(result.out)) {
            answers.push_back(json::parse(l));
        }
        return answers;
    }

    // Reads the witness's lines until one satisfies `done`; returns all read.
    template <typename Done>
    std::vector<std::string> awaitLine(Done done) {
        std::vector<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        for (;;) {
            // Whole lines only: a read may end inside one.
            for (auto end = pending_.find('\n'); end != std::string::npos;
                 end = pending_.find('\n')) {
                std::string l = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                seen.push_back(l);
                if (done(l)) {
                    return seen;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            pending_ += witness_->readLines(1, std::chrono::seconds(5));
        }
        std::string all;
        for (const auto& l : seen) {
            all += l + "|";
        }
        ADD_FAILURE() << "the witness did not see it: " << all;
        return seen;
    }

    // The text of the keys pressed up to and including the press of `last`.
    std::string typedUntil(const std::string& lastKeyPrefix) {
        std::string text;
        for (const auto& l :
             awaitLine([&](const std::string& l) { return l.starts_with(lastKeyPrefix); })) {
            auto at = l.find(" pressed ");
            if (l.starts_with("key ") && at != std::string::npos) {
                text += l.substr(at + 9);
            }
        }
        return text;
    }

    // One request to the pokelet that lives as long as the test: its
    // virtual pointer and keyboard stay, where each pokelet of run() brings
    // its own. Its answer.
    json ask(const std::string& line) {
        if (!pokelet_) {
            pokelet_ = std::make_unique<test_support::PipedChild>(
                POKELET_PROGRAM, test_support::StreamModes{}, sway_->environment());
        }
        pokelet_->write(line + "\n");
        return json::parse(pokelet_->readLines(1, kLimit));
    }

    // The headless seat has a pointer and a keyboard only while a pokelet's
    // virtual ones exist, and the witness takes them up some time after
    // they appear: the test's own pokelet makes them with a first request,
    // and the test goes on once the witness has the pointer (an enter) and
    // the keyboard focus.
    void awaitSeatTakenUp() {
        ASSERT_EQ(ask(R"({"id":1,"op":"move","x":10,"y":10})")["ok"], true);
        bool entered = false, focused = false;
        awaitLine([&](const std::string& l) {
            entered = entered || l.starts_with("enter ");
            focused = focused || l == "focus";
            return entered && focused;
        });
    }

    std::unique_ptr<wayland_test::HeadlessSway> sway_;
    std::unique_ptr<test_support::PipedChild> witness_;
    std::unique_ptr<test_support::PipedChild> pokelet_;
    std::string pending_;  // read from the witness, not yet a whole line
};

TEST_F(SwayWitness, VersionNamesTheBackend) {
    auto answers = run("{\"id\":1,\"op\":\"version\"}\n{\"id\":2,\"op\":\"permissions\"}\n");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["data"]["backend"], "wlroots");
    EXPECT_EQ(answers[1]["data"]["postEvents"], true);
}

// No client can read the pointer on Wayland: "pointer" answers where this
// pokelet sent it (rounded and kept on the output, where the witness sees
// it) and the buttons it holds; another pokelet knows nothing of either.
TEST_F(SwayWitness, PointerIsWhereThisPokeletPutIt) {
    struct Step {
        const char* line;  // to the pokelet, answered ok; none for ""
        const char* seen;  // the witness's line for it
        json pointer;      // what "pointer" answers then
    };
    const json none = json::array();
    const Step steps[] = {
        {"", "", {{"x", 10}, {"y", 10}, {"buttons", none}}},
        {R"({"id":1,"op":"move","x":400,"y":300})",
         "motion 400 300",
         {{"x", 400}, {"y", 300}, {"buttons", none}}},
        {R"({"id":1,"op":"mouse_down","button":"right"})",
         "button 273 pressed",
         {{"x", 400}, {"y", 300}, {"buttons", {"right"}}}},
        {R"({"id":1,"op":"mouse_down","button":"middle"})",
         "button 274 pressed",
         {{"x", 400}, {"y", 300}, {"buttons", {"right", "middle"}}}},
        {R"({"id":1,"op":"move","x":-100,"y":5000})",
         "motion 0 479",
         {{"x", 0}, {"y", 479}, {"buttons", {"right", "middle"}}}},
        {R"({"id":1,"op":"release_all"})",
         "button 274 released",
         {{"x", 0}, {"y", 479}, {"buttons", none}}},
        {R"({"id":1,"op":"move","x":20.5,"y":30.4})",
         "motion 21 30",
         {{"x", 21}, {"y", 30}, {"buttons", none}}},
    };
    awaitSeatTakenUp();
    for (const auto& step : steps) {
        if (*step.line != '\0') {
            EXPECT_EQ(ask(step.line)["ok"], true) << step.line;
            awaitLine([&](const std::string& l) { return l == step.seen; });
        }
        EXPECT_EQ(ask(R"({"id":2,"op":"pointer"})"),
                  (json{{"id", 2}, {"ok", true}, {"data", step.pointer}}))
            << step.line;
    }
    ASSERT_EQ(ask(R"({"id":3,"op":"mouse_down","button":"left"})")["ok"], true);
    awaitLine([](const std::string& l) { return l == "button 272 pressed"; });
    auto other = run("{\"id\":4,\"op\":\"pointer\"}\n");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0]["data"], (json{{"x", 0}, {"y", 0}, {"buttons", none}}));
    EXPECT_EQ(ask(R"({"id":5,"op":"release_all"})")["ok"], true);
}

TEST_F(SwayWitness, PointerEventsArriveWhereAsked) {
    struct Case {
        const char* line;
        const char* expected;  // the witness's last line for it
        const char* before;    // where the pointer must have entered or moved first
    };
    const Case cases[] = {
        {R"({"id":1,"op":"click","x":100,"y":120})", "button 272 released", " 100 120"},
        {R"({"id":1,"op":"click","x":300,"y":200,"button":"right"})", "button 273 released",
         " 300 200"},
        {R"({"id":1,"op":"click","x":50,"y":60,"button":"middle"})", "button 274 released",
         " 50 60"},
        {R"({"id":1,"op":"scroll","x":200,"y":200,"dx":0,"dy":100})", "discrete 0 1", " 200 200"},
        {R"({"id":1,"op":"scroll","x":220,"y":210,"dx":-100,"dy":0})", "discrete 1 -1", " 220 210"},
        {R"({"id":1,"op":"move","x":400,"y":300})", "motion 400 300", ""},
        {R"({"id":1,"op":"drag","path":[{"x":30,"y":40},{"x":120,"y":90},{"x":200,"y":150}]})",
         "button 272 released", " 200 150"},
    };
    awaitSeatTakenUp();
    for (const auto& c : cases) {
        json answer = ask(c.line);
        EXPECT_EQ(answer["ok"], true) << c.line << answer.dump();
        bool sawBefore = *c.before == '\0';
        for (const auto& l : awaitLine([&](const std::string& l) { return l == c.expected; })) {
            sawBefore = sawBefore || ((l.starts_with("motion") || l.starts_with("enter")) &&
                                      l.ends_with(c.before));
        }
        EXPECT_TRUE(sawBefore) << c.line << " " << c.before;
    }
}

// Modifiers of one request go down before its key or button and up at its
// end; modifiers held by key_down stay down across requests. The client
// reads each key's text with the modifier state the compositor sends it:
// Shift makes b a "B", Control makes a the control character U+0001.
TEST_F(SwayWitness, KeysArriveWithTheirModifiers) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> expected;  // the witness's key and button lines
    };
    const Case cases[] = {
        {{R"({"id":2,"op":"key","keys":["ctrl","a"]})"},
         {"key 29 pressed ", "key 30 pressed \x01", "key 30 released \x01", "key 29 released "}},
        {{R"({"id":2,"op":"key","keys":["shift","b"]})"},
         {"key 42 pressed ", "key 48 pressed B", "key 48 released B", "key 42 released "}},
        {{R"({"id":2,"op":"key","keys":["b"]})"}, {"key 48 pressed b", "key 48 released b"}},
        {{R"({"id":4,"op":"key_down","code":"ShiftLeft","modifiers":1})",
          R"({"id":5,"op":"key_down","code":"KeyB","modifiers":1})",
          R"({"id":6,"op":"key_up","code":"KeyB","modifiers":1})",
          R"({"id":7,"op":"key_up","code":"ShiftLeft","modifiers":0})",
          R"({"id":8,"op":"key","keys":["b"]})"},
         {"key 42 pressed ", "key 48 pressed B", "key 48 released B", "key 42 released ",
          "key 48 pressed b", "key 48 released b"}},
        {{R"({"id":3,"op":"click","x":100,"y":100,"modifiers":["shift"]})"},
         {"key 42 pressed ", "button 272 pressed", "button 272 released", "key 42 released "}},
        {{R"({"id":4,"op":"key_down","code":"ShiftLeft","modifiers":1})",
          R"({"id":5,"op":"key_down","code":"ArrowLeft","modifiers":1})",
          R"({"id":6,"op":"key_up","code":"ArrowLeft","modifiers":1})",
          R"({"id":7,"op":"key_up","code":"ShiftLeft","modifiers":0})"},
         {"key 42 pressed ", "key 105 pressed ", "key 105 released ", "key 42 released "}},
    };
    awaitSeatTakenUp();
    for (const auto& c : cases) {
        for (const auto& line : c.lines) {
            json answer = ask(line);
            EXPECT_EQ(answer["ok"], true) << line << answer.dump();
        }
        std::vector<std::string> order;
        for (const auto& l :
             awaitLine([&](const std::string& l) { return l == c.expected.back(); })) {
            if (l.starts_with("key ") || l.starts_with("button ")) {
                order.push_back(l);
            }
        }
        EXPECT_EQ(order, c.expected) << c.lines.front();
    }
}

// The headless output cannot be turned off, so its display is awake; waking
// it is answered, and the pointer and keyboard work on after both questions.
TEST_F(SwayWitness, DisplayIsAwakeAndWakes) {
    awaitSeatTakenUp();
    const std::string lines[] = {R"({"id":8,"op":"display_is_asleep","displayId":1})",
                                 R"({"id":9,"op":"wake_display"})",
                                 R"({"id":10,"op":"display_is_asleep","displayId":1})"};
    const json expected[] = {{{"asleep", false}}, {{"woke", true}}, {{"asleep", false}}};
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        json answer = ask(lines[i]);
        EXPECT_EQ(answer["ok"], true) << lines[i] << answer.dump();
        EXPECT_EQ(answer["data"], expected[i]) << lines[i];
    }
    EXPECT_EQ(ask(R"({"id":11,"op":"click","x":60,"y":70})")["ok"], true);
    awaitLine([](const std::string& l) { return l == "button 272 released"; });
    EXPECT_EQ(ask(R"({"id":12,"op":"key","keys":["z"]})")["ok"], true);
    awaitLine([](const std::string& l) { return l == "key 44 released z"; });
}

// Text arrives exactly, in order: ASCII, accents, CJK, emoji, and more
// distinct characters than one keymap carries at a time.
TEST_F(SwayWitness, TypedTextArrivesExactly) {
    const std::string texts[] = {
        "Hello, World!",
        "d\u00e9j\u00e0 vu \u00fc\u00df",
        "\u4e2d\u6587\u8f93\u5165",
        "\U0001F600\U0001F680",
        // One text over three lines. NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "\u3042\u3044\u3046\u3048\u304a\u304b\u304d\u304f\u3051\u3053\u3055\u3057\u3059\u305b"
        "\u305d\u305f\u3061\u3064\u3066\u3068\u306a\u306b\u306c\u306d\u306e\u306f\u3072\u3075"
        "\u3078\u307b\u307e\u307f\u3080\u3081\u3082\u3084\u3086\u3088",
    };
    awaitSeatTakenUp();
    for (const auto& text : texts) {
        // A Return after the text marks its end in the witness's lines.
        json answer = ask(json{{"id", 1}, {"op", "type"}, {"text", text + "\n"}}.dump());
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(typedUntil("key 28 pressed"), text + "\r") << text;
    }
}

// Two outputs side by side, 3840 x 1080 in all; the witness fills the left one.
class SwayWitnessBeside : public SwayWitness {
  protected:
    std::vector<wayland_test::OutputShape> outputs() const override {
        return {{1920, 1080, 1, 0, 0}, {1920, 1080, 1, 1920, 0}};
    }
};

// Absolute motion lands on the box around every output, so an output that
// appears widens what a position means: the first move after it already
// lands where asked, each time another output comes.
TEST_F(SwayWitnessBeside, MoveRightAfterAnOutputAppearsLandsWhereAsked) {
    awaitSeatTakenUp();
    // Each motion line below is then that of the move before it.
    ASSERT_EQ(ask(R"({"id":1,"op":"move","x":5,"y":5})")["ok"], true);
    awaitLine([](const std::string& l) { return l == "motion 5 5"; });
    const std::pair<int, int> points[] = {{200, 200},  {1000, 600}, {1700, 900}, {30, 1000},
                                          {1500, 100}, {640, 480},  {90, 700},   {1900, 1070}};
    for (const auto& [x, y] : points) {
        command("create_output");
        json answer = ask(json{{"id", 1}, {"op", "move"}, {"x", x}, {"y", y}}.dump());
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        auto seen = awaitLine(
            [](const std::string& l) { return l.starts_with("motion ") || l == "leave"; });
        EXPECT_EQ(seen.back(), "motion " + std::to_string(x) + " " + std::to_string(y));
    }
}

}  // namespace
