// SPDX-License-Identifier: Apache-2.0
// The walk from peerlet's parent up to the host application, over a made-up
// process tree.
#include "linux/host_ancestors.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace {

using linux::windowOwningAncestor;

TEST(WindowOwningAncestor, FindsTheNearestOwnerAboveAWindowlessParent) {
    // 1 <- 10 (display server) <- 20 (window manager) <- 30 (terminal)
    //   <- 40 (shell) <- 50 (host) <- 60 (sh -c) <- 70 (timeout) <- peerlet
    const std::map<std::int32_t, std::int32_t> parents{{10, 1},  {20, 10}, {30, 20}, {40, 30},
                                                       {50, 40}, {60, 50}, {70, 60}, {80, 80}};
    auto parentOf = [&](std::int32_t pid) -> std::optional<std::int32_t> {
        auto it = parents.find(pid);
        return it == parents.end() ? std::nullopt : std::optional(it->second);
    };
    const std::unordered_set<std::int32_t> stops{10, 20};
    struct Case {
        const char* what;
        std::int32_t parent;
        std::unordered_set<std::int32_t> owners;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"the parent owns windows itself", 50, {50, 30}, std::nullopt},
        {"one wrapper", 60, {50, 30}, 50},
        {"two wrappers", 70, {50, 30}, 50},
        {"a windowless host: its terminal", 70, {30}, 30},
        {"nothing below the window manager", 70, {20, 10}, std::nullopt},
        {"nothing at all", 70, {}, std::nullopt},
        {"a process that is its own parent", 80, {1}, std::nullopt},
        {"an unknown process", 99, {50}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowOwningAncestor(c.parent, c.owners, stops, parentOf), c.expected) << c.what;
    }
}

TEST(ParentFromProc, ReadsThisProcessParent) {
    EXPECT_EQ(linux::parentFromProc(getpid()), getppid());
    EXPECT_EQ(linux::parentFromProc(0), std::nullopt);
    EXPECT_EQ(linux::parentFromProc(-5), std::nullopt);
}

// What a process four generations below the test saw of its ancestors.
struct Sightings {
    int grandparent = 0;         // found as the owner above the parent
    int foundBeforeExit = 0;     // the grandparent, as the nearest owner
    int foundAfterExit = -1;     // once it exited: nothing
    int reaperAfterExit = 0;     // the process that took the parent in
    int parentOfParentKept = 0;  // the watch's parent of the parent, at the end
};

// Waits until the process behind the pidfd has exited.
void awaitExit(int pidfd) {
    pollfd watch{pidfd, POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0) {
    }
    ::close(pidfd);
}

// The watcher below a reaper R, a grandparent G and a parent M: it asks for
// the owner above M while G runs, makes G exit (M passes to R), and asks
// again with the same watch.
Sightings watchThroughAnExit(int releaseGrandparent) {
    Sightings seen;
    linux::AncestorWatch watch;
    auto parentOf = [&](std::int32_t pid) { return watch.parentOf(pid); };
    const std::int32_t parent = getppid();
    seen.grandparent = watch.parentOf(parent).value_or(0);
    const std::int32_t reaper = watch.parentOf(seen.grandparent).value_or(0);
    watch.revalidate();
    seen.foundBeforeExit =
        linux::windowOwningAncestor(parent, {seen.grandparent}, {}, parentOf).value_or(0);
    // Opened before the release: once reaped, its number names nothing.
    const int grandparent = static_cast<int>(::syscall(SYS_pidfd_open, seen.grandparent, 0));
    if (grandparent < 0) {
        return seen;
    }
    (void)!write(releaseGrandparent, "x", 1);
    awaitExit(grandparent);
    watch.revalidate();
    seen.foundAfterExit =
        linux::windowOwningAncestor(parent, {seen.grandparent}, {}, parentOf).value_or(0);
    seen.reaperAfterExit = linux::windowOwningAncestor(parent, {reaper}, {}, parentOf).value_or(0);
    seen.parentOfParentKept = watch.parentOf(parent).value_or(0);
    return seen;
}

TEST(AncestorWatch, ForgetsTheChainWhenAnAncestorExits) {
    if (::syscall(SYS_pidfd_open, getpid(), 0) < 0) {
        GTEST_SKIP() << "no pidfds here";
    }
    int results[2], release[2];
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(release), 0);
    // Each process keeps only the ends it uses, so that one dying early ends
    // the others' reads instead of leaving them waiting.
    auto closeAll = [&] {
        for (int fd : {results[0], results[1], release[0], release[1]}) {
            close(fd);
        }
    };
    const pid_t reaper = fork();
    ASSERT_GE(reaper, 0);
    if (reaper == 0) {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        if (fork() == 0) {      // the grandparent
            if (fork() == 0) {  // the parent
                const pid_t watcher = fork();
                if (watcher == 0) {
                    close(results[0]);
                    close(release[0]);
                    const Sightings seen = watchThroughAnExit(release[1]);
                    (void)!write(results[1], &seen, sizeof seen);
                    _exit(0);
                }
                closeAll();
                waitpid(watcher, nullptr, 0);
                _exit(0);
            }
            close(results[0]);
            close(results[1]);
            close(release[1]);
            char byte;
            (void)!read(release[0], &byte, 1);
            _exit(0);
        }
        closeAll();
        while (wait(nullptr) > 0) {
        }
        _exit(0);
    }
    close(results[1]);
    close(release[0]);
    close(release[1]);
    Sightings seen;
    const bool got = read(results[0], &seen, sizeof seen) == sizeof seen;
    close(results[0]);
    waitpid(reaper, nullptr, 0);
    ASSERT_TRUE(got);
    EXPECT_NE(seen.grandparent, 0);
    EXPECT_EQ(seen.foundBeforeExit, seen.grandparent);
    EXPECT_EQ(seen.foundAfterExit, 0) << "an exited grandparent is still named";
    EXPECT_EQ(seen.reaperAfterExit, reaper);
    EXPECT_EQ(seen.parentOfParentKept, reaper);
}

}  // namespace
