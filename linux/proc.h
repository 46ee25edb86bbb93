// SPDX-License-Identifier: Apache-2.0
// What /proc tells about a process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace linux {

struct ProcessInfo {
    std::optional<std::string> sandboxAppId;  // Flatpak or snap application id
    std::optional<std::string> command;       // /proc/PID/comm
    std::optional<std::string> executable;    // target of /proc/PID/exe
};

// The contents of one of /proc's own files, such as /proc/PID/stat, or
// nothing when it cannot be read.
std::optional<std::string> readProcFile(const std::string& path);

// Nothing when there is no such process (any more).
std::optional<ProcessInfo> readProcess(std::int32_t pid);

// The id of the sandboxed application a process runs in, or nothing.
std::optional<std::string> sandboxAppId(std::int32_t pid);

// The Flatpak id named by `root`/.flatpak-info, where `root` is a process's
// root directory (/proc/PID/root). Anything but a small regular file there
// counts as no such information.
std::optional<std::string> flatpakIdUnderRoot(const std::string& root);

// The Flatpak id in a .flatpak-info file, or the snap name in a cgroup file.
std::optional<std::string> flatpakIdFromInfo(std::string_view info);
std::optional<std::string> snapNameFromCgroup(std::string_view cgroup);

}  // namespace linux
