// SPDX-License-Identifier: Apache-2.0
// The walk from peerlet's parent up to the host application, over a made-up
// process tree.
#include "peerlet/x11/host_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

namespace {

using peerlet::x11::windowOwningAncestor;

// Checks the upward walk with a map in place of real processes, then the real parent lookup on the
// test's own process. From 70 with owners {50, 30}, the walk passes 60 and gives 50, the nearest
// owner, not 30. A starting process that owns windows itself gives nothing, even with another
// owner above it.
TEST(WindowOwningAncestor, FindsTheNearestOwnerAboveAWindowlessParent) {
    // 1 <- 10 (display server) <- 20 (window manager) <- 30 (terminal)
    //   <- 40 (shell) <- 50 (host) <- 60 (sh -c) <- 70 (timeout) <- peerlet
    const std::map<std::int32_t, std::int32_t> parents{{10, 1},  {20, 10}, {30, 20}, {40, 30},
                                                       {50, 40}, {60, 50}, {70, 60}, {80, 80}};
    auto parentOf = [&](std::int32_t pid) -> std::optional<std::int32_t> {
        auto it = parents.find(pid);
        return it == parents.end() ? std::nullopt : std::optional(it->second);
    };
    // The walk ends at these even when they own windows: from 70 with owners {20, 10} it climbs to
    // 20 and finds nothing.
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
    // The entry for 80 names itself as parent, so this loop finishes only if the walk notices that
    // it no longer climbs.
    for (const auto& c : cases) {
        EXPECT_EQ(windowOwningAncestor(c.parent, c.owners, stops, parentOf), c.expected) << c.what;
    }
}

// getppid() supplies the expected parent independently; 0 and negative ids must give no parent.
TEST(ParentFromProc, ReadsThisProcessParent) {
    EXPECT_EQ(peerlet::x11::parentFromProc(getpid()), getppid());
    EXPECT_EQ(peerlet::x11::parentFromProc(0), std::nullopt);
    EXPECT_EQ(peerlet::x11::parentFromProc(-5), std::nullopt);
}

}  // namespace
