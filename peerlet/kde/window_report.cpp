// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/window_report.h"

#include <nlohmann/json.hpp>

#include "peerlet/display_id.h"

namespace peerlet::kde {

namespace {

using nlohmann::json;

[[noreturn]] void malformed(const std::string& what) {
    throw PlatformError("KWin's window report " + what);
}

Rect rectOf(const json& value) {
    if (value.is_null()) {
        return {};
    }
    if (!value.is_object()) {
        malformed("has a rectangle that is not one");
    }
    Rect r;
    double* fields[] = {&r.x, &r.y, &r.width, &r.height};
    const char* keys[] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        const auto it = value.find(keys[i]);
        if (it == value.end() || !it->is_number()) {
            malformed("has a rectangle without " + std::string(keys[i]));
        }
        *fields[i] = it->get<double>();
    }
    if (r.width < 0 || r.height < 0) {
        malformed("has a rectangle of negative size");
    }
    return r;
}

bool flag(const json& window, const char* key) {
    const auto it = window.find(key);
    return it != window.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

KwinWindows parseReport(const std::string& text) {
    const json report = json::parse(text, nullptr, false);
    if (!report.is_object()) {
        malformed("is not a JSON object");
    }
    if (auto error = report.find("error"); error != report.end()) {
        malformed("says the script failed: " + error->dump());
    }
    const auto windows = report.find("windows");
    if (windows == report.end() || !windows->is_array()) {
        malformed("lists no windows");
    }
    KwinWindows result;
    for (const json& w : *windows) {
        if (!w.is_object() || !w.contains("id") || !w["id"].is_string()) {
            malformed("has a window without an id");
        }
        KwinWindow window;
        window.id = w["id"].get<std::string>();
        if (auto pid = w.find("pid"); pid != w.end() && pid->is_number_integer() &&
                                      pid->get<std::int64_t>() > 0 &&
                                      pid->get<std::int64_t>() <= INT32_MAX) {
            window.pid = static_cast<std::int32_t>(pid->get<std::int64_t>());
        }
        if (auto name = w.find("name"); name != w.end() && name->is_string()) {
            window.name = name->get<std::string>();
        }
        window.frame = rectOf(w.value("frame", json()));
        window.buffer = rectOf(w.value("buffer", json()));
        if (auto stack = w.find("stack");
            stack != w.end() && stack->is_number_integer() && stack->get<std::int64_t>() >= 0) {
            window.stack = stack->get<std::int64_t>();
        }
        window.minimized = flag(w, "minimized");
        window.popup = flag(w, "popup");
        window.deleted = flag(w, "deleted");
        window.shown = flag(w, "shown");
        if (auto opacity = w.find("opacity"); opacity != w.end() && opacity->is_number()) {
            window.opacity = opacity->get<double>();
        }
        result.windows.push_back(std::move(window));
    }
    if (auto active = report.find("active");
        active != report.end() && active->is_number_integer() && active->get<std::int64_t>() > 0 &&
        active->get<std::int64_t>() <= INT32_MAX) {
        result.activePid = static_cast<std::int32_t>(active->get<std::int64_t>());
    }
    if (auto cursor = report.find("cursor"); cursor != report.end() && cursor->is_object()) {
        const auto x = cursor->find("x"), y = cursor->find("y");
        if (x == cursor->end() || y == cursor->end() || !x->is_number() || !y->is_number()) {
            malformed("has a pointer position without x or y");
        }
        result.cursor = KwinWindows::Point{x->get<double>(), y->get<double>()};
    }
    return result;
}

std::uint32_t windowNumber(const std::string& id) {
    return displayIdForName(id);
}

}  // namespace peerlet::kde
