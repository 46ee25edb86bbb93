// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/host_process.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace peerlet::x11 {

namespace {

// Deeper process trees than this are not walked.
constexpr int kMaxSteps = 64;

}  // namespace

std::optional<std::int32_t> parentFromProc(std::int32_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!file || !std::getline(file, stat)) {
        return std::nullopt;
    }
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so
    // the fields are counted from the last ')'.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppidText;
    if (!(rest >> state >> ppidText)) {
        return std::nullopt;
    }
    std::int32_t ppid = 0;
    const char* end = ppidText.data() + ppidText.size();
    auto [ptr, error] = std::from_chars(ppidText.data(), end, ppid);
    if (error != std::errc{} || ptr != end) {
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

}  // namespace peerlet::x11
