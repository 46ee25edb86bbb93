// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/judged_look.h"

#include <algorithm>

namespace peerlet::x11 {

namespace {

Statement statementOf(const TopLevel& t) {
    return {t.wmClass, t.gtkApplicationId};
}

bool stated(const JudgedLook& judged, std::int32_t pid, const Statement& s) {
    auto it = judged.statements.find(pid);
    return it != judged.statements.end() &&
           std::find(it->second.begin(), it->second.end(), s) != it->second.end();
}

}  // namespace

JudgedLook judgedLookOf(const ScreenWindows& screen, const std::vector<const TopLevel*>& clients) {
    JudgedLook judged;
    for (const TopLevel* t : clients) {
        if (!t->clientPid) {
            continue;
        }
        std::vector<Statement>& known = judged.statements[*t->clientPid];
        Statement s = statementOf(*t);
        if (std::find(known.begin(), known.end(), s) == known.end()) {
            known.push_back(std::move(s));
        }
    }
    for (const Subtree& s : screen.inside) {
        if (s.topLevelPid && !judged.statements.contains(*s.topLevelPid)) {
            judged.frameMakers.insert(*s.topLevelPid);
        }
    }
    return judged;
}

std::unordered_set<std::int32_t> unjudgedProcesses(const Connection& c, FollowedWindows& followed,
                                                   const ScreenWindows& screen,
                                                   const JudgedLook& judged) {
    std::unordered_set<std::int32_t> unjudged;
    auto known = [&](std::int32_t pid) {
        return judged.statements.contains(pid) || judged.frameMakers.contains(pid);
    };
    // Every process that made a window here was seen by the look.
    for (std::size_t i = 0; i < screen.tops.size(); ++i) {
        for (const auto& pid : {screen.tops[i].clientPid, screen.inside[i].topLevelPid}) {
            if (pid && !known(*pid)) {
                unjudged.insert(*pid);
            }
        }
        for (const Descendant& d : screen.inside[i].windows) {
            if (d.pid && !known(*d.pid)) {
                unjudged.insert(*d.pid);
            }
        }
    }
    // And each client window states what the look saw its process state.
    std::vector<TopLevel> toRead;
    auto check = [&](const TopLevel& t) {
        if (!t.clientPid || unjudged.contains(*t.clientPid) ||
            judged.frameMakers.contains(*t.clientPid)) {
            return;
        }
        const StatedProperties* s = followed.stated(t.client);
        if (s == nullptr) {
            TopLevel unread;
            unread.frame = t.frame;
            unread.client = t.client;
            unread.clientPid = t.clientPid;
            toRead.push_back(std::move(unread));
        } else if (!stated(judged, *t.clientPid, {s->wmClass, s->gtkApplicationId})) {
            unjudged.insert(*t.clientPid);
        }
    };
    for (const TopLevel& t : screen.tops) {
        check(t);
    }
    for (const TopLevel& t : embeddedIn(screen)) {
        check(t);
    }
    if (!toRead.empty()) {
        readProperties(c, {&toRead}, followed);
        for (const TopLevel& t : toRead) {
            if (!stated(judged, *t.clientPid, statementOf(t))) {
                unjudged.insert(*t.clientPid);
            }
        }
    }
    return unjudged;
}

}  // namespace peerlet::x11
