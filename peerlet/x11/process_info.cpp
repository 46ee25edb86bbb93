#include "peerlet/x11/process_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>

namespace peerlet::x11 {

namespace {

std::string procPath(std::int32_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

std::optional<std::string> sandboxAppId(std::int32_t pid) {
    if (auto info = readSmallFile(procPath(pid, "root/.flatpak-info"))) {
        if (auto id = flatpakIdFromInfo(*info)) {
            return id;
        }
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
