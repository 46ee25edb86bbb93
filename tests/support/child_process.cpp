// SPDX-License-Identifier: Apache-2.0
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "tests/support/isolation.h"

namespace test_support {

// Starts the program with three pipes as its standard streams, then serves them from one poll loop
// until both output pipes end, and only then collects the exit status. Feeding input and draining
// output in the same loop keeps parent and child from blocking each other on full pipes. A failure
// to create the pipes returns a default result without starting anything. The line splitter below
// works separately, on text already captured.
ChildResult runChild(const std::string& program, const std::string& input,
                     const std::vector<std::string>& extraEnv) {
    // Process-wide, and left in force: a child that stops reading early makes write() fail with
    // EPIPE instead of killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Built before the fork: the child only calls what is safe after one.
    const std::vector<std::string> env = environmentWithout(extraEnv);
    // These pointers borrow from env, so env must not change before execve.
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};

    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A leftover copy of in[1] in the child would keep its own standard input from ever
        // reaching end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        execve(program.c_str(), argv, envp.data());
        // Reached only when execve fails; the caller then sees exit status 127. _exit skips the
        // exit handlers and stdio buffers inherited from the parent.
        _exit(127);
    }
    // While the parent held a write end of out or err, its reads would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Writable means some room, not room for all the remaining input; a blocking write could stall
    // while the child waits for its output to be read.
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    ChildResult result;
    std::size_t written = 0;
    bool inOpen = true, outOpen = true, errOpen = true;
    if (input.empty()) {
        close(in[1]);
        inOpen = false;
    }
    char buf[65536];
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) {
            outIdx = n;
            fds[n++] = {out[0], POLLIN, 0};
        }
        if (errOpen) {
            errIdx = n;
            fds[n++] = {err[0], POLLIN, 0};
        }
        if (inOpen) {
            inIdx = n;
            fds[n++] = {in[1], POLLOUT, 0};
        }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Any event leads to a read, a bare hang-up included, so buffered bytes are collected
        // before a result of 0 closes the stream.
        auto drain = [&](int idx, int fd, std::string& into, bool& open) {
            if (idx >= 0 && fds[idx].revents != 0) {
                ssize_t got = read(fd, buf, sizeof buf);
                if (got > 0) {
                    into.append(buf, static_cast<std::size_t>(got));
                } else {
                    open = false;
                }
            }
        };
        drain(outIdx, out[0], result.out, outOpen);
        drain(errIdx, err[0], result.err, errOpen);
        if (inIdx >= 0 && fds[inIdx].revents != 0) {
            ssize_t put = write(in[1], input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            }
            // EAGAIN leaves the rest for the next round. After an error such as EPIPE the input
            // counts as finished, so the pipe is closed below.
            if (put < 0 && errno != EAGAIN) {
                written = input.size();
            }
            if (written == input.size()) {
                close(in[1]);
                inOpen = false;
            }
        }
    }
    if (inOpen) {
        close(in[1]);
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // "a\nb" and "a\nb\n" both give two lines, because start then equals the size; an empty line
    // in the middle is kept as an empty string.
    while (start < out.size()) {
        std::size_t nl = out.find('\n', start);
        if (nl == std::string::npos) {
            result.push_back(out.substr(start));
            break;
        }
        result.push_back(out.substr(start, nl - start));
        start = nl + 1;
    }
    return result;
}

}  // namespace test_support
