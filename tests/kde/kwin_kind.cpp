// SPDX-License-Identifier: Apache-2.0
#include "tests/kde/kwin_kind.h"

#include "tests/trixie/trixie_root.h"

namespace kde_test {

std::optional<HelperBuild> prepareKwin(const KwinKind& kind, KwinOptions& options,
                                       std::string& skipReason) {
    if (!kind.inRoot) {
        return HelperBuild{{}, HELPER_BUILD_FOLDER};
    }
    const trixie::RootOrSkip made = trixie::readyRoot();
    if (!made.root) {
        skipReason = made.skipReason;
        return std::nullopt;
    }
    options.chrootRoot = made.root->dir;
    // Without a GPU, KWin 6 composes with OpenGL, which the screenshot
    // effect needs, only on the stand-in for a vgem device.
    options.preload = made.root->vgemStandIn();
    return HelperBuild{made.root->dir, made.root->build};
}

}  // namespace kde_test
