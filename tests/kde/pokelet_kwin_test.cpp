// SPDX-License-Identifier: Apache-2.0
// The built pokelet on a private headless KWin that the package's desktop
// file (the build tree's copy, naming that build's pokelet) authorises it
// on: KWin 5.27 of this system with this build's pokelet, and KWin 6.3 in
// the Debian 13 root with the pokelet built there, both run in KWin's root.
// The witness is a GTK 4 window, a client of the same KWin, filling the
// output, that reports the text of its text view, button presses, wheel
// steps and keys with the Shift state it sees.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/kde/kwin.h"
#include "tests/kde/kwin_kind.h"
#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"

namespace {

using nlohmann::json;

constexpr auto kLimit = std::chrono::seconds(60);

// A KWin of the kind the parameter names, with or without pokelet's
// desktop file, and the pokelet that file names.
class KwinCase : public testing::TestWithParam<kde_test::KwinKind> {
  protected:
    void startKwin(bool withDesktopFile) {
        kde_test::KwinOptions options;
        options.width = 1280;
        options.height = 720;
        std::string skipReason;
        build_ = kde_test::prepareKwin(GetParam(), options, skipReason);
        if (!build_) {
            GTEST_SKIP() << skipReason;
        }
        if (withDesktopFile) {
            // The package's desktop file as that build makes it, naming its
            // pokelet.
            options.desktopFiles = {build_->onHost("desktop/build-tree/pokelet.desktop")};
        }
        kwin_ = std::make_unique<kde_test::HeadlessKwin>(options);
        if (!kwin_->running()) {
            GTEST_SKIP() << "KWin cannot start here: " << kwin_->failure();
        }
        pokeletProgram_ = kwin_->clientProgram(build_->inside("pokelet/pokelet"));
    }

    std::optional<kde_test::HelperBuild> build_;
    std::unique_ptr<kde_test::HeadlessKwin> kwin_;
    std::string pokeletProgram_;  // runs the authorised pokelet as a client of KWin
};

class KwinWitness : public KwinCase {
  protected:
    void SetUp() override {
        startKwin(true);
        if (IsSkipped()) {
            return;
        }
        witnessProgram_ = kwin_->clientProgram(kwin_->shareWithClients(WITNESS_SCRIPT));
        startWitness();
    }
    void TearDown() override {
        pokelet_.reset();
        witness_.reset();
        kwin_.reset();
    }

    void startWitness() {
        pending_.clear();
        auto env = kwin_->clientEnvironment();
        env.emplace_back("GDK_BACKEND=wayland");
        witness_ = std::make_unique<test_support::PipedChild>(witnessProgram_,
                                                              test_support::StreamModes{}, env);
        awaitEvent([](const json& e) { return e["event"] == "ready"; });
    }
    // Reads the witness's events until one satisfies `done`; returns all read.
    template <typename Done>
    std::vector<json> awaitEvent(Done done) {
        std::vector<json> seen;
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        for (;;) {
            for (auto end = pending_.find('\n'); end != std::string::npos;
                 end = pending_.find('\n')) {
                seen.push_back(json::parse(pending_.substr(0, end)));
                pending_.erase(0, end + 1);
                if (done(seen.back())) {
                    return seen;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            pending_ += witness_->readLines(1, std::chrono::seconds(5));
        }
        ADD_FAILURE() << "the witness did not see it: " << json(seen).dump();
        // The caller looks at the last event: an empty one stands in.
        seen.emplace_back(json::object());
        return seen;
    }
    std::vector<json> awaitText(const std::string& text) {
        return awaitEvent([&](const json& e) { return e["event"] == "text" && e["text"] == text; });
    }

    // One request to the pokelet that lives as long as the test.
    json ask(const std::string& line) {
        if (!pokelet_) {
            pokelet_ = std::make_unique<test_support::PipedChild>(
                pokeletProgram_, test_support::StreamModes{}, kwin_->clientEnvironment());
        }
        pokelet_->write(line + "\n");
        return json::parse(pokelet_->readLines(1, kLimit));
    }

    std::string witnessProgram_;
    std::unique_ptr<test_support::PipedChild> witness_;
    std::unique_ptr<test_support::PipedChild> pokelet_;
    std::string pending_;
};

TEST_P(KwinWitness, ReportsTheKdeBackendAndItsPermission) {
    const json version = ask(R"({"id":1,"op":"version"})");
    EXPECT_EQ(version["data"]["backend"], "kde") << version;
    const json permissions = ask(R"({"id":2,"op":"permissions"})");
    EXPECT_EQ(permissions["data"]["postEvents"], true) << permissions;
    EXPECT_EQ(permissions["data"]["accessibility"], true) << permissions;
    EXPECT_EQ(ask(R"({"id":3,"op":"display_is_asleep","displayId":1})")["data"]["asleep"], false);
    EXPECT_EQ(ask(R"({"id":4,"op":"wake_display"})")["data"]["woke"], true);
}

TEST_P(KwinWitness, TypesTheExactText) {
    // Shifted characters, punctuation, tabs and line breaks; "\r\n" is one
    // line break.
    const std::string text = "Hello, World! ~\"x\" {a|b} 42% _\nline\ttwo\r\nend";
    const json answer = ask(json{{"id", 1}, {"op", "type"}, {"text", text}}.dump());
    ASSERT_EQ(answer["ok"], true) << answer;
    awaitText("Hello, World! ~\"x\" {a|b} 42% _\nline\ttwo\nend");
}

TEST_P(KwinWitness, RefusesTextBeyondTheKeymapWithNothingTyped) {
    // The US keymap has no key for these: nothing of the text goes out.
    for (const char* text : {"caf\u00e9", "ok \U0001F600", "\u00df"}) {
        const json answer = ask(json{{"id", 1}, {"op", "type"}, {"text", text}}.dump());
        EXPECT_EQ(answer["error"], "event_create_failed") << text;
        const json keyDown = ask(
            json{{"id", 2}, {"op", "key_down"}, {"code", "KeyA"}, {"modifiers", 0}, {"text", text}}
                .dump());
        EXPECT_EQ(keyDown["error"], "event_create_failed") << text;
        ask(R"({"id":3,"op":"release_all"})");
    }
    ASSERT_EQ(ask(R"({"id":4,"op":"type","text":"z"})")["ok"], true);
    // The first text the window holds is the one typed after the refusals.
    const auto seen = awaitEvent([](const json& e) { return e["event"] == "text"; });
    EXPECT_EQ(seen.back()["text"], "z");
}

TEST_P(KwinWitness, ClicksAndWheelReachTheWindow) {
    ASSERT_EQ(ask(R"({"id":1,"op":"click","x":300,"y":200})")["ok"], true);
    auto seen = awaitEvent([](const json& e) { return e["event"] == "release"; });
    ASSERT_GE(seen.size(), 2u);
    json press = seen[seen.size() - 2];
    EXPECT_EQ(press["event"], "press");
    EXPECT_EQ(press["button"], 1);
    EXPECT_EQ(press["x"], 300.0);
    EXPECT_EQ(press["y"], 200.0);

    struct Wheel {
        const char* request;
        bool vertical;
        int sign;
    };
    const Wheel wheels[] = {
        {R"({"id":3,"op":"scroll","x":300,"y":200,"dx":0,"dy":-100})", true, -1},
        {R"({"id":4,"op":"scroll","x":300,"y":200,"dx":0,"dy":100})", true, 1},
        {R"({"id":5,"op":"scroll","x":300,"y":200,"dx":-100,"dy":0})", false, -1},
    };
    for (const Wheel& w : wheels) {
        ASSERT_EQ(ask(w.request)["ok"], true) << w.request;
        json step = awaitEvent([](const json& e) { return e["event"] == "scroll"; }).back();
        const double along = w.vertical ? step["dy"].get<double>() : step["dx"].get<double>();
        const double across = w.vertical ? step["dx"].get<double>() : step["dy"].get<double>();
        EXPECT_EQ(along > 0 ? 1 : -1, w.sign) << w.request << " " << step;
        EXPECT_EQ(across, 0.0) << w.request;
    }

    const json pointer = ask(R"({"id":6,"op":"pointer"})");
    EXPECT_EQ(pointer["data"]["x"], 300);
    EXPECT_EQ(pointer["data"]["y"], 200);
}

TEST_P(KwinWitness, ThePointerIsWhereKwinHasIt) {
    ASSERT_EQ(ask(R"({"id":1,"op":"move","x":123,"y":45})")["ok"], true);
    // Another pokelet, which has moved nothing, reads where the pointer is.
    const auto result = test_support::runChild(pokeletProgram_,
                                               R"({"id":2,"op":"pointer"})"
                                               "\n",
                                               kwin_->clientEnvironment());
    const json pointer = json::parse(result.out);
    EXPECT_EQ(pointer["data"]["x"], 123) << pointer;
    EXPECT_EQ(pointer["data"]["y"], 45) << pointer;
    // A press and release without a place happen there.
    ASSERT_EQ(ask(R"({"id":3,"op":"move","x":400,"y":300})")["ok"], true);
    const auto other = test_support::runChild(pokeletProgram_,
                                              R"({"id":4,"op":"mouse_down"})"
                                              "\n"
                                              R"({"id":5,"op":"mouse_up"})"
                                              "\n",
                                              kwin_->clientEnvironment());
    for (const auto& line : test_support::lines(other.out)) {
        EXPECT_EQ(json::parse(line)["ok"], true) << line;
    }
    json press = awaitEvent([](const json& e) { return e["event"] == "press"; }).back();
    EXPECT_EQ(press["x"], 400.0);
    EXPECT_EQ(press["y"], 300.0);
}

TEST_P(KwinWitness, HeldShiftIsSeenAndLetGo) {
    ASSERT_EQ(ask(R"({"id":1,"op":"key_down","code":"ShiftLeft","modifiers":1})")["ok"], true);
    ASSERT_EQ(ask(R"({"id":2,"op":"key_down","code":"KeyA","modifiers":1})")["ok"], true);
    ASSERT_EQ(ask(R"({"id":3,"op":"key_up","code":"KeyA","modifiers":1})")["ok"], true);
    json pressed =
        awaitEvent([](const json& e) { return e["event"] == "key" && e["key"] == "A"; }).back();
    EXPECT_EQ(pressed["shift"], true);
    // Typed text is exact while Shift is held: it goes up around the text.
    ASSERT_EQ(ask(R"({"id":4,"op":"type","text":"b"})")["ok"], true);
    awaitText("Ab");
    // The end of the input lets go of the held Shift.
    pokelet_->closeInput();
    EXPECT_EQ(pokelet_->finish(kLimit).exitStatus, 0);
    pokelet_.reset();
    awaitEvent([](const json& e) { return e["event"] == "keyup" && e["key"] == "Shift_L"; });
    ASSERT_EQ(ask(R"({"id":5,"op":"type","text":"c"})")["ok"], true);
    awaitText("Abc");
}

TEST_P(KwinWitness, TheScreenLockerAnswersTheLockQuestions) {
    // KWin's lock screen serves org.freedesktop.ScreenSaver; the stand-in
    // owns that name on KWin's session bus.
    for (const char* state : {"locked", "unlocked"}) {
        SCOPED_TRACE(state);
        auto env = kwin_->environment();
        env.push_back(std::string("LOCKER_STATE=") + state);
        test_support::PipedChild locker(SCREENSAVER_STUB, test_support::StreamModes{}, env);
        ASSERT_EQ(locker.readLines(1, kLimit), "ready\n");
        const bool locked = std::string(state) == "locked";
        const json answer = ask(R"({"id":1,"op":"session_locked"})");
        EXPECT_EQ(answer["data"]["locked"], locked) << answer;
        const json remote = ask(json{{"id", 2},
                                     {"op", "click"},
                                     {"x", 300},
                                     {"y", 200},
                                     {"remote", true},
                                     {"ownerPid", static_cast<int>(witness_->pid())}}
                                    .dump());
        if (locked) {
            EXPECT_EQ(remote["error"], "secure_input") << remote;
        } else {
            EXPECT_EQ(remote["ok"], true) << remote;
        }
    }
}

class KwinWithoutDesktopFile : public KwinCase {
  protected:
    void SetUp() override { startKwin(false); }
};

TEST_P(KwinWithoutDesktopFile, RefusesInputClearly) {
    // KWin started before the package's desktop file was installed: it
    // never learns of pokelet until it starts again.
    const auto result = test_support::runChild(pokeletProgram_,
                                               R"({"id":1,"op":"permissions"})"
                                               "\n"
                                               R"({"id":2,"op":"type","text":"a"})"
                                               "\n"
                                               R"({"id":3,"op":"version"})"
                                               "\n",
                                               kwin_->clientEnvironment());
    const auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out << result.err;
    EXPECT_EQ(json::parse(lines[0])["data"]["postEvents"], false) << lines[0];
    EXPECT_EQ(json::parse(lines[1])["error"], "permission_missing:accessibility") << lines[1];
    EXPECT_EQ(json::parse(lines[2])["data"]["backend"], "kde") << lines[2];
}

TEST_P(KwinWitness, AnUnauthorisedCopyIsRefused) {
    // The same program at a path no desktop file names.
    const std::string copy =
        kwin_->clientProgram(kwin_->shareWithClients(build_->onHost("pokelet/pokelet")));
    const auto result = test_support::runChild(copy,
                                               R"({"id":1,"op":"permissions"})"
                                               "\n"
                                               R"({"id":2,"op":"click","x":300,"y":200})"
                                               "\n",
                                               kwin_->clientEnvironment());
    const auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(json::parse(lines[0])["data"]["postEvents"], false) << lines[0];
    EXPECT_EQ(json::parse(lines[1])["error"], "permission_missing:accessibility") << lines[1];
}

TEST_P(KwinWitness, KwinRestartingLosesWhatWasHeldAndInputGoesOn) {
    ASSERT_EQ(ask(R"({"id":1,"op":"key_down","code":"ShiftLeft","modifiers":1})")["ok"], true);
    ASSERT_EQ(ask(R"({"id":2,"op":"mouse_down","x":300,"y":200})")["ok"], true);
    witness_.reset();
    ASSERT_TRUE(kwin_->restart()) << kwin_->log();
    startWitness();
    // The new KWin holds nothing of the old one's: no Shift on the text.
    const json pointer = ask(R"({"id":3,"op":"pointer"})");
    EXPECT_EQ(pointer["data"]["buttons"], json::array()) << pointer;
    const json typed = ask(R"({"id":4,"op":"type","text":"ab"})");
    ASSERT_EQ(typed["ok"], true) << typed;
    awaitText("ab");
    ASSERT_EQ(ask(R"({"id":5,"op":"click","x":300,"y":200})")["ok"], true);
    awaitEvent([](const json& e) { return e["event"] == "release" && e["button"] == 1; });
}

INSTANTIATE_TEST_SUITE_P(Kwins, KwinWitness, testing::ValuesIn(kde_test::kKwinKinds),
                         kde_test::kwinKindName);
INSTANTIATE_TEST_SUITE_P(Kwins, KwinWithoutDesktopFile, testing::ValuesIn(kde_test::kKwinKinds),
                         kde_test::kwinKindName);

}  // namespace
