// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/look_reader.h"

#include <unistd.h>

#include <unordered_set>
#include <utility>

#include "linux/proc.h"
#include "peerlet/display_id.h"
#include "peerlet/kde/kwin_content.h"
#include "peerlet/kde/output_frame.h"

namespace peerlet::kde {

namespace {

// Applications named by their sandbox ids; windows carry a copy of their
// application, so they are filled after the ids.
void nameSandboxed(KwinContent& found) {
    for (auto& app : found.applications) {
        if (auto id = linux::sandboxAppId(app.processID)) {
            app.bundleIdentifier = *id;
        }
    }
    for (auto& w : found.windows) {
        if (w.owningApplication) {
            for (const auto& app : found.applications) {
                if (app.processID == w.owningApplication->processID) {
                    w.owningApplication = app;
                }
            }
        }
    }
}

}  // namespace

Look LookReader::read(Connections& c) {
    Look look;
    look.content = std::make_shared<ShareableContent>();
    ShareableContent& content = *look.content;
    for (const ::wayland::Output* o : c.wayland->outputs()) {
        content.displays.push_back(
            {displayIdForName(o->name), o->width, o->height, frameOf(*o), scaleOf(*o)});
    }
    if (!c.wayland->ok()) {
        throw PlatformError("the compositor connection is lost");
    }
    look.kwin = kwinOrThrow(c);
    KwinWindows list = parseReport(c.reader->read(look.kwin));
    const std::optional<pid_t> kwinPid = c.bus->pidOf(look.kwin);
    KwinContent found = contentOfWindows(list, kwinPid);
    nameSandboxed(found);
    std::unordered_set<std::int32_t> owners;
    for (const auto& app : found.applications) {
        owners.insert(app.processID);
    }
    if (!owners.contains(::getppid())) {
        std::unordered_set<std::int32_t> stops;
        if (kwinPid) {
            stops.insert(*kwinPid);
        }
        look.hostBehindParent = ancestors_.windowOwningAncestor(owners, stops);
    }
    content.applications = std::move(found.applications);
    content.windows = std::move(found.windows);
    content.processesWithUnlistedWindows = std::move(found.processesWithUnlistedWindows);
    look.windowList = std::move(found.windowList);
    look.windows = std::move(list.windows);
    return look;
}

}  // namespace peerlet::kde
