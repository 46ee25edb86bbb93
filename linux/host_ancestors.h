// SPDX-License-Identifier: Apache-2.0
// The host application behind a wrapper: when peerlet's parent is a shell or
// a tool such as `timeout` that owns no window, the host is the nearest
// process above it that does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace linux {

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

// The parents of this process's ancestors, read from /proc once and kept
// while each of them runs: a process's parent changes only when that parent
// exits, which a pidfd on it reports. A look asks for the same chain every
// time, and reading it costs a /proc file per ancestor. Where no pidfd can be
// had, every question reads /proc.
class AncestorWatch {
  public:
    AncestorWatch() = default;
    ~AncestorWatch();
    AncestorWatch(const AncestorWatch&) = delete;
    AncestorWatch& operator=(const AncestorWatch&) = delete;

    // Forgets the chain when this process's parent changed or one of the
    // ancestors kept has exited since it was read.
    void revalidate();

    // The parent of `pid`: kept when `pid` is this process's parent or one
    // of its ancestors, read from /proc otherwise.
    std::optional<std::int32_t> parentOf(std::int32_t pid);

    // windowOwningAncestor from this process's parent, over the chain kept
    // (revalidated first).
    std::optional<std::int32_t> windowOwningAncestor(const std::unordered_set<std::int32_t>& owners,
                                                     const std::unordered_set<std::int32_t>& stops);

  private:
    struct Link {
        std::int32_t pid = 0;
        int pidfd = -1;                      // open while kept
        std::optional<std::int32_t> parent;  // read while `pid` ran
    };
    bool anyExited() const;
    void forget();
    // Adds `pid` at the chain's end with a pidfd on it, when one can be had
    // and `stillMeant` confirms, once it is open, that it is on the process
    // meant.
    bool join(std::int32_t pid, const std::function<bool()>& stillMeant);

    std::vector<Link> chain_;  // chain_[0] is this process's parent
};

}  // namespace linux
