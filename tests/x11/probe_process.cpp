// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/x11/test_windows.h"

#ifndef X11_PROBE_PATH
#error "X11_PROBE_PATH must name the probe program"
#endif

namespace x11_test {

// Starts the probe program with a pipe on its stdin and one on its stdout, and waits for the line
// with its window id. The probe keeps its windows until its stdin ends, so they last as long as
// this object. window_ is set only when a whole line came.
ProbeProcess::ProbeProcess(const std::string& display, const WindowDesign& design) {
    int in[2], out[2];
    // Without close-on-exec, a probe started later would inherit in[1] and keep this one's stdin
    // open. dup2 clears the flag on descriptors 0 and 1.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> args = probeArguments(design);
    args.insert(args.begin(), "display=" + display);
    args.insert(args.begin(), X11_PROBE_PATH);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            close(fd);
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    std::string text;
    pollfd p{out[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[64];
        ssize_t got = read(out[0], buf, sizeof buf);
        if (got <= 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(got));
    }
    close(out[0]);
    if (text.find('\n') != std::string::npos) {
        window_ = static_cast<std::uint32_t>(std::stoul(text));
    }
}

ProbeProcess::~ProbeProcess() {
    // This ends the probe's read loop; waiting before it would block forever.
    if (stdinFd_ >= 0) {
        close(stdinFd_);
    }
    if (pid_ > 0) {
        int status;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace x11_test
