// SPDX-License-Identifier: Apache-2.0
// The host application behind a wrapper: when peerlet's parent is a shell or
// a tool such as `timeout` that owns no window, the host is the nearest
// process above it that does. Private to peerlet/x11.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>

namespace peerlet::x11 {

// The parent of a process, or nothing when it is gone or cannot be read.
using ParentOf = std::function<std::optional<std::int32_t>(std::int32_t)>;

// The parent process id in /proc/PID/stat.
std::optional<std::int32_t> parentFromProc(std::int32_t pid);

// The nearest ancestor of `parent` that owns windows, when `parent` itself
// owns none. The walk stops, finding nothing, at pid 1, at a process of
// `stops` (the display server, the window manager) and after a bounded
// number of steps.
std::optional<std::int32_t> windowOwningAncestor(std::int32_t parent,
                                                 const std::unordered_set<std::int32_t>& owners,
                                                 const std::unordered_set<std::int32_t>& stops,
                                                 const ParentOf& parentOf);

}  // namespace peerlet::x11
