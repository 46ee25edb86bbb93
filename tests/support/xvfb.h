// A private X server for end-to-end tests: Xvfb started on a free display
// number (chosen by the server itself through -displayfd) and stopped when
// the object goes away.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace test_support {

struct XvfbOptions {
    int width = 1920;
    int height = 1080;
    bool listenTcp = false;                   // also accept clients over TCP
    std::vector<std::string> extraArguments;  // e.g. {"+extension", "RANDR"}
};

class Xvfb {
  public:
    explicit Xvfb(const XvfbOptions& options = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0 && number_ >= 0; }
    int number() const { return number_; }
    // ":N", the value for DISPLAY.
    std::string display() const { return ":" + std::to_string(number_); }

  private:
    pid_t pid_ = -1;
    int number_ = -1;
};

}  // namespace test_support
