// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/window_script.h"

namespace peerlet::kde {

namespace {

// @DESTINATION@ and @TOKEN@ are filled in; both are bus-name and hex
// characters only, which need no quoting in a JavaScript string.
constexpr const char* kScript = R"js(
(function () {
    var destination = "@DESTINATION@";
    var token = "@TOKEN@";
    function rect(r) {
        return r ? {x: r.x, y: r.y, w: r.width, h: r.height} : null;
    }
    var answer;
    try {
        var six = typeof workspace.windowList === "function";
        var all = six ? workspace.windowList() : workspace.clientList();
        var stacking = six ? workspace.stackingOrder : null;
        var seen = [];
        var windows = [];
        var desktop = workspace.currentDesktop;
        var activity = workspace.currentActivity;
        // Drawn now: not minimized or closing, on the current desktop and
        // activity.
        var shown = function (w) {
            if (w.minimized || w.deleted) {
                return false;
            }
            var onDesktop = w.onAllDesktops || !six && w.desktop === desktop;
            // KWin 6 hands out desktops as objects, compared by their ids.
            var desktops = six ? (w.desktops || []) : [];
            for (var d = 0; d < desktops.length && !onDesktop; ++d) {
                onDesktop = !!desktop && desktops[d].id === desktop.id;
            }
            var acts = w.activities || [];
            return !!onDesktop && (acts.length === 0 || acts.indexOf(activity) >= 0);
        };
        // One entry per window, by its id: two lists of KWin may hand out
        // two wrappers of the same window.
        var add = function (w, stack) {
            var id = w ? String(w.internalId) : "";
            if (!w || seen.indexOf(id) >= 0) {
                return;
            }
            seen.push(id);
            windows.push({
                id: id,
                pid: typeof w.pid === "number" ? w.pid : -1,
                name: String(w.resourceClass || ""),
                frame: rect(w.frameGeometry),
                buffer: rect(w.bufferGeometry),
                stack: stack,
                minimized: !!w.minimized,
                popup: !!w.popupWindow,
                deleted: !!w.deleted,
                shown: shown(w),
                opacity: typeof w.opacity === "number" ? w.opacity : -1
            });
        };
        if (stacking) {
            for (var i = 0; i < stacking.length; ++i) {
                add(stacking[i], i);
            }
        }
        for (var j = 0; j < all.length; ++j) {
            var w = all[j];
            add(w, six ? -1 : (typeof w.stackingOrder === "number" ? w.stackingOrder : -1));
        }
        var active = six ? workspace.activeWindow : workspace.activeClient;
        var cursor = workspace.cursorPos;
        answer = {active: active && typeof active.pid === "number" ? active.pid : null,
                  cursor: cursor ? {x: cursor.x, y: cursor.y} : null,
                  windows: windows};
    } catch (e) {
        answer = {error: String(e)};
    }
    callDBus(destination, "@PATH@", "@INTERFACE@", "@METHOD@", token, JSON.stringify(answer));
})();
)js";

void fill(std::string& text, const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        at += value.size();
    }
}

}  // namespace

std::string windowScript(const std::string& destination, const std::string& token) {
    std::string text = kScript;
    fill(text, "@DESTINATION@", destination);
    fill(text, "@TOKEN@", token);
    fill(text, "@PATH@", kReportPath);
    fill(text, "@INTERFACE@", kReportInterface);
    fill(text, "@METHOD@", kReportMethod);
    return text;
}

}  // namespace peerlet::kde
