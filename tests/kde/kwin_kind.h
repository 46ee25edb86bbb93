// SPDX-License-Identifier: Apache-2.0
// The two KWins the KDE end-to-end tests run on, as a test parameter: KWin
// 5.27 of this system with this build's helpers, and KWin 6.3 in the Debian
// 13 root (composing with OpenGL through the vgem stand-in) with the
// helpers built there. Either way the helpers run as clients in KWin's own
// root, where the desktop files name them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/kde/kwin.h"

namespace kde_test {

struct KwinKind {
    const char* name;
    bool inRoot;  // KWin 6.3 in the Debian 13 root, else this system's KWin
};

inline constexpr KwinKind kKwinKinds[] = {{"Kwin527OnTheHost", false}, {"Kwin63InTheRoot", true}};

inline std::string kwinKindName(const testing::TestParamInfo<KwinKind>& info) {
    return info.param.name;
}

// The helpers' build folder that the desktop files of one kind name.
struct HelperBuild {
    std::string root;    // the chroot root on this host; empty for the host's KWin
    std::string folder;  // the build folder as KWin's root sees it

    // A file of the build (a path inside it) as KWin's root sees it, and
    // as this host does.
    std::string inside(const std::string& file) const { return folder + "/" + file; }
    std::string onHost(const std::string& file) const { return root + folder + "/" + file; }
};

// The build for `kind`, with `options` set to start that KWin; nothing,
// with `skipReason` set, where there is no Debian 13 root.
std::optional<HelperBuild> prepareKwin(const KwinKind& kind, KwinOptions& options,
                                       std::string& skipReason);

}  // namespace kde_test
