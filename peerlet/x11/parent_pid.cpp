// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/parent_pid.h"

#include <unistd.h>

#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "linux/host_ancestors.h"
#include "x11/client_pids.h"

namespace peerlet::x11 {

namespace {

std::optional<std::int32_t> number(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || at != end || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// The pid /proc/self stands for, in the numbering of /proc.
std::optional<std::int32_t> selfInProc() {
    std::string target(32, '\0');
    ssize_t n = ::readlink("/proc/self", target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    return number(target);
}

}  // namespace

std::int32_t parentAsTheServerCounts(const Connection& c) {
    const std::optional<std::int32_t> self = selfInProc();
    if (!self || *self == ::getpid()) {
        return ::getppid();  // /proc counts as this process does
    }
    // Its parent in the numbering of /proc.
    const std::optional<std::int32_t> parent = linux::parentFromProc(*self);
    if (!parent) {
        return ::getppid();
    }
    // The server's pid for this process's own connection.
    const xcb_window_t own = xcb_get_setup(c.get())->resource_id_base;
    const ::x11::ClientPids pids = ::x11::ClientPidQuery(c, {own}).collect();
    return pids.of(own) == self ? *parent : ::getppid();
}

}  // namespace peerlet::x11
