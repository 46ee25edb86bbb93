// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/process_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace peerlet::x11 {

namespace {

std::string procPath(std::int32_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Files read here are small; anything larger is not what it claims to be.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;

// The contents of a regular file of at most kMaxFileBytes, or nothing. Some
// of these paths lie inside another process's root directory, which that
// process chooses: a FIFO there would block a plain open or read forever,
// and a link to /dev/zero would never end. So the file is opened without
// blocking and without following a final link, and read only when it is a
// regular file; /proc's own files are regular files that report size 0, so
// the cap is also enforced while reading.
std::optional<std::string> readSmallFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) <= kMaxFileBytes) {
        std::string bytes;
        std::array<char, 4096> chunk{};
        for (;;) {
            ssize_t got = ::read(fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got == 0) {
                text = std::move(bytes);
                break;
            }
            if (got < 0) {
                break;
            }
            bytes.append(chunk.data(), static_cast<std::size_t>(got));
            if (bytes.size() > kMaxFileBytes) {
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    return s;
}

}  // namespace

std::optional<std::string> flatpakIdFromInfo(std::string_view info) {
    bool inApplication = false;
    while (!info.empty()) {
        std::size_t end = info.find('\n');
        std::string_view line = trimmed(info.substr(0, end));
        info = end == std::string_view::npos ? std::string_view{} : info.substr(end + 1);
        if (!line.empty() && line.front() == '[') {
            inApplication = line == "[Application]";
        } else if (inApplication && line.starts_with("name=")) {
            std::string_view name = trimmed(line.substr(5));
            if (!name.empty()) {
                return std::string(name);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> snapNameFromCgroup(std::string_view cgroup) {
    // A snap's processes run in a unit named "snap.<name>.<app>…".
    std::size_t at = 0;
    while ((at = cgroup.find("snap.", at)) != std::string_view::npos) {
        bool unitStart = at == 0 || cgroup[at - 1] == '/';
        std::string_view rest = cgroup.substr(at + 5);
        std::size_t dot = rest.find('.');
        if (unitStart && dot != std::string_view::npos && dot > 0) {
            return std::string(rest.substr(0, dot));
        }
        at += 5;
    }
    return std::nullopt;
}

std::optional<std::string> flatpakIdUnderRoot(const std::string& root) {
    if (auto info = readSmallFile(root + "/.flatpak-info")) {
        return flatpakIdFromInfo(*info);
    }
    return std::nullopt;
}

std::optional<std::string> sandboxAppId(std::int32_t pid) {
    if (auto id = flatpakIdUnderRoot(procPath(pid, "root"))) {
        return id;
    }
    if (auto cgroup = readSmallFile(procPath(pid, "cgroup"))) {
        return snapNameFromCgroup(*cgroup);
    }
    return std::nullopt;
}

std::optional<ProcessInfo> readProcess(std::int32_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(procPath(pid, "").c_str(), &st) != 0) {
        return std::nullopt;
    }
    ProcessInfo info;
    info.sandboxAppId = sandboxAppId(pid);
    if (auto comm = readSmallFile(procPath(pid, "comm"))) {
        std::string_view name = trimmed(*comm);
        if (!name.empty()) {
            info.command = std::string(name);
        }
    }
    std::array<char, 4096> target{};
    ssize_t n = ::readlink(procPath(pid, "exe").c_str(), target.data(), target.size());
    if (n > 0 && static_cast<std::size_t>(n) < target.size()) {
        info.executable = std::string(target.data(), static_cast<std::size_t>(n));
    }
    return info;
}

}  // namespace peerlet::x11
