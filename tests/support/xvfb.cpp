// SPDX-License-Identifier: Apache-2.0
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

std::vector<std::string> xvfbArguments(const XvfbOptions& options) {
    std::vector<std::string> args{
        "-screen",
        "0",
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
        options.listenTcp ? "-listen" : "-nolisten",
        "tcp",
        "-noreset"};
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    return args;
}

// A server started with -displayfd takes the first number whose abstract
// socket name is free, and clients try that name first. Binding it without
// listening keeps other servers off the number and refuses clients there.
int holdDisplayNumber(int number) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    // The leading zero byte of sun_path makes the name abstract.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

DisplayServer::DisplayServer(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> args{program, "-displayfd", std::to_string(fds[1])};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environment;

    pid_ = fork();
    if (pid_ == 0) {
        fcntl(fds[1], F_SETFD, 0);  // the one descriptor the server keeps
        // Keep the test's output clean: X servers talk on stderr.
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        for (auto& e : env) {
            putenv(e.data());
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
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
        number_ = std::atoi(text.c_str());
    }
}

DisplayServer::~DisplayServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // A paused server would never act on the SIGTERM.
        ::kill(pid_, SIGCONT);
        int status;
        waitpid(pid_, &status, 0);
    }
    releaseNumber();
}

void DisplayServer::pause() {
    if (pid_ > 0) {
        ::kill(pid_, SIGSTOP);
    }
}

void DisplayServer::resume() {
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
    }
}

void DisplayServer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        numberHold_ = holdDisplayNumber(number_);
    }
}

void DisplayServer::releaseNumber() {
    if (numberHold_ >= 0) {
        close(numberHold_);
        numberHold_ = -1;
    }
}

Xvfb::Xvfb(const XvfbOptions& options) : DisplayServer("Xvfb", xvfbArguments(options)) {}

}  // namespace test_support
