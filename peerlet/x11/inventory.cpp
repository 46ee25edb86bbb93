// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/inventory.h"

#include "peerlet/x11/parent_pid.h"

#include <unistd.h>

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace peerlet::x11 {

namespace {

// One application per client process, in the order its first window stands
// in the stacking order. Every class of its windows names it; the first in
// sorted order is its name, so that restacking its windows changes nothing.
void listApplications(const std::vector<const TopLevel*>& tops, ProcessReadings& processes,
                      ShareableContent& content) {
    std::unordered_map<std::int32_t, std::size_t> appIndex;
    std::unordered_map<std::int32_t, std::set<std::string>> classes;
    std::unordered_map<std::int32_t, std::string> gtkIds;
    for (const TopLevel* t : tops) {
        if (!t->clientPid) {
            continue;
        }
        std::int32_t pid = *t->clientPid;
        if (appIndex.emplace(pid, content.applications.size()).second) {
            content.applications.push_back({pid, "", ""});
        }
        if (t->wmClass && !t->wmClass->empty()) {
            classes[pid].insert(*t->wmClass);
        }
        if (t->gtkApplicationId && !t->gtkApplicationId->empty()) {
            gtkIds.emplace(pid, *t->gtkApplicationId);
        }
    }
    for (auto& app : content.applications) {
        if (auto it = classes.find(app.processID); it != classes.end()) {
            app.windowNames.assign(it->second.begin(), it->second.end());
            app.applicationName = app.windowNames.front();
        }
        // The inventory asks for each application right after the look.
        const std::optional<linux::ProcessInfo>& info = processes.of(app.processID);
        if (info && info->sandboxAppId) {
            app.bundleIdentifier = *info->sandboxAppId;
        } else if (auto it = gtkIds.find(app.processID); it != gtkIds.end()) {
            app.bundleIdentifier = it->second;
        }
    }
    for (const TopLevel* t : tops) {
        Window w{t->client, std::nullopt};
        if (t->clientPid) {
            w.owningApplication = content.applications[appIndex.at(*t->clientPid)];
        }
        content.windows.push_back(std::move(w));
    }
}

}  // namespace

std::shared_ptr<const ShareableContent> Inventory::take(WindowModel& windows,
                                                        const DisplaySession& display) {
    auto content = std::make_shared<ShareableContent>();
    processes_.clear();
    SystemLook look = windows.look(processes_);
    for (const auto& m : look.monitors) {
        content->displays.push_back(
            {m.displayId, m.width, m.height,
             Rect{static_cast<double>(m.x), static_cast<double>(m.y), static_cast<double>(m.width),
                  static_cast<double>(m.height)}});
    }
    windowManager_ = look.windowManagerPid;
    // Processes whose windows sit inside another's are applications too;
    // windows inside others whose client the server cannot name are
    // listed with no owner, so that what they state decides.
    std::vector<const TopLevel*> tops;
    tops.reserve(look.windows.screen->tops.size() + look.windows.embedded.size() +
                 look.windows.unnamed.size());
    for (const auto* list :
         {&look.windows.screen->tops, &look.windows.embedded, &look.windows.unnamed}) {
        for (const TopLevel& t : *list) {
            tops.push_back(&t);
        }
    }
    listApplications(tops, processes_, *content);
    judged_ = judgedLookOf(*look.windows.screen, tops);
    std::unordered_set<std::int32_t> owners;
    for (const auto& app : content->applications) {
        owners.insert(app.processID);
    }
    hostBehindParent_.reset();
    if (!parent_) {
        parent_ = parentAsTheServerCounts(display.connection());
    }
    if (!owners.contains(*parent_)) {
        std::unordered_set<std::int32_t> stops;
        for (auto pid : {display.serverPid(), windowManager_}) {
            if (pid) {
                stops.insert(*pid);
            }
        }
        hostBehindParent_ = ancestors_.windowOwningAncestor(owners, stops);
    }
    return content;
}

nlohmann::json windowListOf(const WalkedScreen& walked) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto* windows : {&walked.screen->tops, &walked.unnamed}) {
        for (const auto& t : *windows) {
            nlohmann::json entry = {{kWindowNumber, t.client}};
            if (t.claimedPid) {
                entry[kWindowOwnerPID] = *t.claimedPid;
            } else if (!t.clientPid) {
                // A client that neither the server nor the window can name
                // (one connected over TCP) stands as a process of its own,
                // minus the window's id, so that its class still decides
                // whether it is hidden.
                entry[kWindowOwnerPID] = -static_cast<std::int64_t>(t.client);
            }
            if (t.wmClass && !t.wmClass->empty()) {
                entry[kWindowOwnerName] = *t.wmClass;
            } else if (t.name) {
                entry[kWindowOwnerName] = *t.name;
            }
            list.push_back(std::move(entry));
        }
    }
    return list;
}

}  // namespace peerlet::x11
