// SPDX-License-Identifier: Apache-2.0
// Private X servers for end-to-end tests, started with -displayfd so that each
// picks a free display number itself, and stopped when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class DisplayServer {
  public:
    // Runs `program` with `arguments` (after -displayfd) and `environment`
    // entries added to the test's own; its output is discarded.
    DisplayServer(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {});
    ~DisplayServer();
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    bool running() const { return pid_ > 0 && number_ >= 0; }
    int number() const { return number_; }
    // ":N", the value for DISPLAY.
    std::string display() const { return ":" + std::to_string(number_); }

    // A server that stops answering (SIGSTOP) and answers again (SIGCONT),
    // as a hung machine would.
    void pause();
    void resume();
    // Kills the server at once and waits until it is gone. Its display
    // number stays taken, so that no other test's server answers there,
    // until releaseNumber() or the object goes away.
    void kill();
    void releaseNumber();

  private:
    pid_t pid_ = -1;
    int number_ = -1;
    int numberHold_ = -1;
};

struct XvfbOptions {
    int width = 1920;
    int height = 1080;
    bool listenTcp = false;                   // also accept clients over TCP
    std::vector<std::string> extraArguments;  // e.g. {"+extension", "RANDR"}
};

class Xvfb : public DisplayServer {
  public:
    explicit Xvfb(const XvfbOptions& options = {});
};

}  // namespace test_support
