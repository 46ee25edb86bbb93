// SPDX-License-Identifier: Apache-2.0
#include "linux/proc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace linux {

namespace {

// Files read here are small; anything larger is not what it claims to be.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;

// The contents of a file of at most kMaxFileBytes below `dir`, or nothing.
// Some of these paths lie inside another process's root directory, which
// that process chooses: a FIFO there would block a plain open or read
// forever, and a link to /dev/zero would never end. So the file is opened
// without blocking and without following a final link, and, when it is not
// one of /proc's own (`procOwn`), read only when it is a regular file. /proc's
// own files report size 0, so the cap is also enforced while reading.
std::optional<std::string> readSmallFileAt(int dir, const char* path, bool procOwn) {
    int fd = ::openat(dir, path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    struct stat st {};
    if (procOwn || (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::size_t>(st.st_size) <= kMaxFileBytes)) {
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

// A handle on /proc/PID: every file read through it is that process's, even
// when its number passes to another process meanwhile.
class ProcessDirectory {
  public:
    explicit ProcessDirectory(std::int32_t pid)
        : fd_(::open(("/proc/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~ProcessDirectory() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ProcessDirectory(const ProcessDirectory&) = delete;
    ProcessDirectory& operator=(const ProcessDirectory&) = delete;
    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::optional<std::string> sandboxAppIdIn(const ProcessDirectory& process) {
    if (auto info = readSmallFileAt(process.fd(), "root/.flatpak-info", false)) {
        if (auto id = flatpakIdFromInfo(*info)) {
            return id;
        }
    }
    if (auto cgroup = readSmallFileAt(process.fd(), "cgroup", true)) {
        return snapNameFromCgroup(*cgroup);
    }
    return std::nullopt;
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

std::optional<std::string> readProcFile(const std::string& path) {
    return readSmallFileAt(AT_FDCWD, path.c_str(), true);
}

std::optional<std::string> flatpakIdUnderRoot(const std::string& root) {
    if (auto info = readSmallFileAt(AT_FDCWD, (root + "/.flatpak-info").c_str(), false)) {
        return flatpakIdFromInfo(*info);
    }
    return std::nullopt;
}

std::optional<std::string> sandboxAppId(std::int32_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const ProcessDirectory process(pid);
    return process.open() ? sandboxAppIdIn(process) : std::nullopt;
}

std::optional<ProcessInfo> readProcess(std::int32_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const ProcessDirectory process(pid);
    if (!process.open()) {
        return std::nullopt;
    }
    ProcessInfo info;
    info.sandboxAppId = sandboxAppIdIn(process);
    if (auto comm = readSmallFileAt(process.fd(), "comm", true)) {
        std::string_view name = trimmed(*comm);
        if (!name.empty()) {
            info.command = std::string(name);
        }
    }
    std::array<char, 4096> target{};
    ssize_t n = ::readlinkat(process.fd(), "exe", target.data(), target.size());
    if (n > 0 && static_cast<std::size_t>(n) < target.size()) {
        info.executable = std::string(target.data(), static_cast<std::size_t>(n));
    }
    return info;
}

}  // namespace linux
