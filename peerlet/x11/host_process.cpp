// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

namespace peerlet::x11 {

namespace {

// Deeper process trees than this are not walked.
constexpr int kMaxSteps = 64;

// /proc/PID/stat of a process whose name is the longest allowed and made of
// ')' fits many times over.
constexpr std::size_t kStatBytes = 1024;

int openPidfd(std::int32_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Whether the process behind `pidfd` has exited (or cannot be watched).
bool exited(int pidfd) {
    pollfd watch{pidfd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&watch, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

}  // namespace

std::optional<std::int32_t> parentFromProc(std::int32_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, kStatBytes> buffer{};
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
        if (length == buffer.size()) {
            break;
        }
    }
    ::close(fd);
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so
    // the fields are counted from the last ')'.
    const std::string_view stat(buffer.data(), length);
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 4 > stat.size() || stat[close + 1] != ' ' ||
        stat[close + 3] != ' ') {
        return std::nullopt;
    }
    const std::string_view rest = stat.substr(close + 4);
    const std::string_view ppidText = rest.substr(0, rest.find_first_of(" \n"));
    std::int32_t ppid = 0;
    const char* end = ppidText.data() + ppidText.size();
    auto [ptr, error] = std::from_chars(ppidText.data(), end, ppid);
    if (ppidText.empty() || error != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return ppid;
}

std::optional<std::int32_t> windowOwningAncestor(std::int32_t parent,
                                                 const std::unordered_set<std::int32_t>& owners,
                                                 const std::unordered_set<std::int32_t>& stops,
                                                 const ParentOf& parentOf) {
    if (owners.contains(parent)) {
        return std::nullopt;
    }
    std::int32_t pid = parent;
    for (int step = 0; step < kMaxSteps; ++step) {
        std::optional<std::int32_t> up = parentOf(pid);
        if (!up || *up <= 1 || *up == pid || stops.contains(*up)) {
            return std::nullopt;
        }
        if (owners.contains(*up)) {
            return *up;
        }
        pid = *up;
    }
    return std::nullopt;
}

AncestorWatch::~AncestorWatch() {
    forget();
}

void AncestorWatch::forget() {
    for (const Link& link : chain_) {
        ::close(link.pidfd);
    }
    chain_.clear();
}

bool AncestorWatch::anyExited() const {
    std::array<pollfd, kMaxSteps + 1> watches{};
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        watches[i] = {chain_[i].pidfd, POLLIN, 0};
    }
    int ready = 0;
    while ((ready = ::poll(watches.data(), chain_.size(), 0)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

void AncestorWatch::revalidate() {
    if (!chain_.empty() && (chain_.front().pid != ::getppid() || anyExited())) {
        forget();
    }
}

std::optional<std::int32_t> AncestorWatch::parentOf(std::int32_t pid) {
    auto link =
        std::find_if(chain_.begin(), chain_.end(), [&](const Link& l) { return l.pid == pid; });
    if (link != chain_.end() && link->parent) {
        return link->parent;
    }
    if (link == chain_.end()) {
        // Only the chain's start, this process's parent, or its next link
        // (the parent of the last one kept) may join it.
        const bool start = chain_.empty() && pid == ::getppid();
        if (!start || chain_.size() > kMaxSteps) {
            return parentFromProc(pid);
        }
        const int pidfd = openPidfd(pid);
        if (pidfd < 0) {
            return parentFromProc(pid);
        }
        // Opened on this process's parent, not on a process that took the
        // number of one that exited meanwhile: a parent that exits hands its
        // children to another.
        if (::getppid() != pid) {
            ::close(pidfd);
            return parentFromProc(pid);
        }
        chain_.push_back({pid, pidfd, std::nullopt});
        link = std::prev(chain_.end());
    } else if (std::next(link) != chain_.end()) {
        return parentFromProc(pid);  // kept, yet without a parent: not reached
    }
    const std::optional<std::int32_t> parent = parentFromProc(pid);
    if (!parent || exited(link->pidfd)) {
        return parent;
    }
    if (*parent > 1 && chain_.size() <= kMaxSteps) {
        // The parent joins the chain when its pidfd is the parent's: opened
        // while `pid` still had it for parent.
        const int pidfd = openPidfd(*parent);
        if (pidfd < 0) {
            return parent;
        }
        if (parentFromProc(pid) != parent || exited(link->pidfd)) {
            ::close(pidfd);
            return parent;
        }
        link->parent = parent;
        chain_.push_back({*parent, pidfd, std::nullopt});
        return parent;
    }
    link->parent = parent;
    return parent;
}

}  // namespace peerlet::x11
