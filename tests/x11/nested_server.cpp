/*
 * Runs Xephyr as a child process on the host's display and ends it on destruction. The child
 * writes the display number it chose into a pipe, and the constructor waits for that line before
 * it returns. If the start fails or no full line arrives, number_ is not assigned here.
 */
#include "tests/x11/nested_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace x11_test {

NestedServer::NestedServer(const std::string& hostDisplay, int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> args{"Xephyr",
                                  "-displayfd",
                                  std::to_string(fds[1]),
                                  "-screen",
                                  std::to_string(width) + "x" + std::to_string(height),
                                  "-resizeable",
                                  "-nolisten",
                                  "tcp",
                                  "-noreset"};
    std::string displayVariable = "DISPLAY=" + hostDisplay;
    pid_ = fork();
    if (pid_ == 0) {
        fcntl(fds[1], F_SETFD, 0);  // the one descriptor Xephyr keeps
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // putenv keeps the pointer itself, so the string must live until execvp.
        putenv(displayVariable.data());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp("Xephyr", argv.data());
        _exit(127);
    }
    // Once the parent's write end is closed, a child that dies early gives end of file instead of
    // a full wait.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    // A read may end after the 1 of "12", so only the newline proves the number complete. The ten
    // seconds bound each wait, not the sum.
    while (text.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[32];
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got <= 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    if (text.find('\n') != std::string::npos) {
        number_ = std::stoi(text);
    }
}

NestedServer::~NestedServer() {
    // kill with 0 or -1 would signal a whole group of processes.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace x11_test
