// SPDX-License-Identifier: Apache-2.0
// Both helpers in a Wayland session whose compositor lacks the protocols
// their backends need (as GNOME and KDE do): every capture and posting
// request refuses with the permission codes, even with an X display named
// beside it, and "version" names no backend.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"

namespace {

using nlohmann::json;

// Runs the built helpers inside a session whose compositor offers too little, and checks that they
// answer with refusals and still exit normally. BareCompositor owns a temporary runtime folder and
// the compositor process that uses it, and its environment() points a helper at that session.
// answers() starts one helper with that environment, feeds it request lines and parses each line
// it prints as JSON. The compositor object has to outlive the helper runs, since its destructor
// stops the process and deletes the folder.
class BareCompositor {
  public:
    BareCompositor() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "bare-compositor.XXXXXX").string();
        // mkdtemp replaces the X's in the buffer it is given, so the template has to be a writable
        // string.
        runtimeDir_ = mkdtemp(folder.data());
        server_ = std::make_unique<test_support::PipedChild>(
            BARE_COMPOSITOR_PROGRAM, test_support::StreamModes{},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtimeDir_});
        // The first line the program prints becomes the socket name, without its newline. If it is
        // empty, the name stays empty and running() returns false.
        std::string line = server_->readLines(1, std::chrono::seconds(30));
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        socket_ = line;
    }
    ~BareCompositor() {
        kill(server_->pid(), SIGTERM);
        server_.reset();
        // With an error_code, a failed removal is reported in the argument and ignored; the other
        // overload would throw out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(runtimeDir_, error);
    }
    std::vector<std::string> environment() const {
        // SWAYSOCK names a path this class does not create, so the variable is set but leads to no
        // sway.
        return {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=" + socket_,
                "SWAYSOCK=" + runtimeDir_ + "/no-such-socket", "DISPLAY=:0"};
    }
    bool running() const { return !socket_.empty(); }

  private:
    std::string runtimeDir_;
    std::string socket_;
    std::unique_ptr<test_support::PipedChild> server_;
};

std::vector<json> answers(const char* program, const std::string& input,
                          const std::vector<std::string>& env) {
    auto result = test_support::runChild(program, input, env);
    // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. Refused requests must still leave the exit status at 0.
    EXPECT_EQ(result.exitStatus, 0);
    std::vector<json> out;
    for (const auto& line : test_support::lines(result.out)) {
        out.push_back(json::parse(line));
    }
    return out;
}

TEST(UnsupportedCompositor, EveryCaptureAndPostingRequestRefuses) {
    BareCompositor compositor;
    ASSERT_TRUE(compositor.running());
    const auto env = compositor.environment();

    auto peer = answers(PEERLET_PROGRAM,
                        "{\"id\":1,\"op\":\"version\"}\n"
                        "{\"id\":2,\"op\":\"capture\",\"displayId\":\"1\",\"maxWidth\":800,"
                        "\"maxHeight\":600,\"quality\":50}\n",
                        env);
    ASSERT_EQ(peer.size(), 2u);
    EXPECT_EQ(peer[0]["data"]["backend"], "none");
    EXPECT_EQ(peer[1],
              (json{{"id", 2}, {"ok", false}, {"error", "permission_missing:screenRecording"}}));

    struct Case {
        const char* line;
        const char* error;
    };
    const Case posting[] = {
        {R"({"id":1,"op":"click","x":10,"y":10})", "permission_missing:accessibility"},
        {R"({"id":1,"op":"move","x":10,"y":10})", "permission_missing:accessibility"},
        {R"({"id":1,"op":"scroll","x":10,"y":10,"dy":3})", "permission_missing:accessibility"},
        {R"({"id":1,"op":"type","text":"hi"})", "permission_missing:accessibility"},
        {R"({"id":1,"op":"key","keys":["a"]})", "permission_missing:accessibility"},
    };
    // Each request goes to a helper process of its own, so no answer depends on an earlier
    // request.
    for (const auto& c : posting) {
        auto poke = answers(POKELET_PROGRAM, std::string(c.line) + "\n", env);
        ASSERT_EQ(poke.size(), 1u) << c.line;
        EXPECT_EQ(poke[0]["ok"], false) << c.line;
        EXPECT_EQ(poke[0]["error"], c.error) << c.line;
    }
    auto state = answers(POKELET_PROGRAM,
                         "{\"id\":1,\"op\":\"version\"}\n{\"id\":2,\"op\":\"permissions\"}\n", env);
    ASSERT_EQ(state.size(), 2u);
    EXPECT_EQ(state[0]["data"]["backend"], "none");
    // Goes through whatever permissions are reported, so one added later must read false here too.
    for (const auto& [name, granted] : state[1]["data"].items()) {
        EXPECT_EQ(granted, false) << name;
    }
}

}  // namespace
