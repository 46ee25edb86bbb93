// SPDX-License-Identifier: Apache-2.0
// What /proc told of each process read in the latest look at the system
// (its applications among them): each is read once per look, and the
// first question about it after the look is answered from here. Private
// to peerlet/x11.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "linux/proc.h"

namespace peerlet::x11 {

class ProcessReadings {
  public:
    // Forgets every reading, for a new look.
    void clear() { read_.clear(); }

    // The reading of `pid` in this look, made now when there is none.
    const std::optional<linux::ProcessInfo>& of(std::int32_t pid) {
        auto it = read_.find(pid);
        if (it == read_.end()) {
            it = read_.emplace(pid, linux::readProcess(pid)).first;
        }
        return it->second;
    }

    // The reading of `pid`, given up: a later question reads /proc again.
    std::optional<linux::ProcessInfo> take(std::int32_t pid) {
        if (auto read = read_.extract(pid)) {
            return std::move(read.mapped());
        }
        return linux::readProcess(pid);
    }

  private:
    std::unordered_map<std::int32_t, std::optional<linux::ProcessInfo>> read_;
};

}  // namespace peerlet::x11
