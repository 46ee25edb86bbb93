// Xephyr inside a test X server: unlike Xvfb it lets RandR change the size of
// its screen (xrandr -s). Stopped when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>

namespace x11_test {

class NestedServer {
  public:
    NestedServer(const std::string& hostDisplay, int width, int height);
    ~NestedServer();
    NestedServer(const NestedServer&) = delete;
    NestedServer& operator=(const NestedServer&) = delete;

    bool running() const { return pid_ > 0 && number_ >= 0; }
    std::string display() const { return ":" + std::to_string(number_); }

  private:
    pid_t pid_ = -1;
    int number_ = -1;
};

}  // namespace x11_test
