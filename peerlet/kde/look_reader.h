// SPDX-License-Identifier: Apache-2.0
// One look at KDE Plasma as the capture logic sees it: the outputs as
// displays, KWin's windows as applications and windows with their sandbox
// ids, and the window-owning host behind this process's parent. Private to
// peerlet/kde.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "linux/host_ancestors.h"
#include "peerlet/kde/kwin_link.h"
#include "peerlet/kde/window_report.h"
#include "peerlet/platform.h"

namespace peerlet::kde {

struct Look {
    std::shared_ptr<ShareableContent> content;
    std::string kwin;                 // the KWin connection that listed the windows
    std::vector<KwinWindow> windows;  // as KWin listed them
    nlohmann::json windowList = nlohmann::json::array();
    std::optional<std::int32_t> hostBehindParent;
};

class LookReader {
  public:
    // The look through `c`. Throws PlatformError where the compositor
    // connection is lost, KWin is not the compositor or its windows cannot
    // be read.
    Look read(Connections& c);

  private:
    linux::AncestorWatch ancestors_;
};

}  // namespace peerlet::kde
