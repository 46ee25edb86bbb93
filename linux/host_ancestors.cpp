// SPDX-License-Identifier: Apache-2.0
#include "linux/host_ancestors.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "linux/proc.h"

namespace linux {

namespace {

// Deeper process trees than this are not walked.
constexpr int kMaxSteps = 64;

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
    const std::optional<std::string> text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text) {
        return std::nullopt;
    }
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so
    // the fields are counted from the last ')'.
    const std::string_view stat(*text);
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

bool AncestorWatch::join(std::int32_t pid, const std::function<bool()>& stillMeant) {
    if (chain_.size() > kMaxSteps) {
        return false;
    }
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        return false;
    }
    if (!stillMeant()) {
        ::close(pidfd);
        return false;
    }
    chain_.push_back({pid, pidfd, std::nullopt});
    return true;
}

std::optional<std::int32_t> AncestorWatch::parentOf(std::int32_t pid) {
    auto link =
        std::find_if(chain_.begin(), chain_.end(), [&](const Link& l) { return l.pid == pid; });
    if (link != chain_.end() && link->parent) {
        return link->parent;
    }
    // Only the last link lacks a parent. Without a link, `pid` may start the
    // chain when it is this process's parent, checked once its pidfd is open:
    // a parent that exits hands its children to another, so the pidfd is not
    // on a process that took an exited one's number.
    if (link == chain_.end() &&
        (!chain_.empty() || pid != ::getppid() || !join(pid, [&] { return ::getppid() == pid; }))) {
        return parentFromProc(pid);
    }
    const std::size_t at = chain_.size() - 1;
    const std::optional<std::int32_t> parent = parentFromProc(pid);
    if (!parent || exited(chain_[at].pidfd)) {
        return parent;
    }
    // The parent joins the chain when its pidfd is on `pid`'s parent: opened
    // while `pid` still runs and has it for parent. Pid 1 and below end it.
    if (*parent <= 1 ||
        join(*parent, [&] { return parentFromProc(pid) == parent && !exited(chain_[at].pidfd); })) {
        chain_[at].parent = parent;
    }
    return parent;
}

std::optional<std::int32_t> AncestorWatch::windowOwningAncestor(
    const std::unordered_set<std::int32_t>& owners, const std::unordered_set<std::int32_t>& stops) {
    revalidate();
    return linux::windowOwningAncestor(::getppid(), owners, stops,
                                       [this](std::int32_t pid) { return parentOf(pid); });
}

}  // namespace linux
