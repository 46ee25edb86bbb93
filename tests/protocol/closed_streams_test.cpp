// SPDX-License-Identifier: Apache-2.0
// Both helpers started with a standard stream closed, as a careless host or
// a shell's `exec <&-` leaves them. A closed input is the end of input; a
// closed output ends the helper at once. Either way it exits with status 0
// on its own, while the test still holds its other streams open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

struct Case {
    const char* name;
    const char* program;
    int closedFd;
};

// Starts `program` with `closedFd` closed and the other two standard
// streams on pipes the test keeps open; waits for it to end by itself.
// Returns the exit status, or -1 when it had not ended within the bound
// (then it is killed).
int exitStatusWithClosed(const char* program, int closedFd) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        return -2;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            ::close(fd);
        }
        ::close(closedFd);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // A bound on a helper that never ends, far beyond a start-up on a busy
    // machine; the helper is expected to end in milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(in[1]);
    ::close(out[0]);
    if (ended != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(ClosedStreams, TheHelperEndsByItselfWithStatusZero) {
    const Case cases[] = {
        {"peerlet, standard input closed", PEERLET_PROGRAM, STDIN_FILENO},
        {"pokelet, standard input closed", POKELET_PROGRAM, STDIN_FILENO},
        {"peerlet, standard output closed", PEERLET_PROGRAM, STDOUT_FILENO},
        {"pokelet, standard output closed", POKELET_PROGRAM, STDOUT_FILENO},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exitStatusWithClosed(c.program, c.closedFd), 0) << c.name;
    }
}

}  // namespace
