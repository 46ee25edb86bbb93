// SPDX-License-Identifier: Apache-2.0
#include "pokelet/loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/envelope.h"
#include "common/json_lines.h"
#include "common/version.h"
#include "pokelet/guards.h"
#include "pokelet/helper_error.h"
#include "pokelet/keyboard/key_tables.h"
#include "pokelet/keyboard/release_all.h"
#include "pokelet/keyboard_ops.h"
#include "pokelet/pointer.h"
#include "pokelet/readers.h"

namespace pokelet {

namespace {

using common::failure;
using common::success;

using Operation = std::function<Json(const Json&, InputPlatform&, HeldState&)>;

std::vector<std::string> opNames();

const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> table = {
        {"display_is_asleep",
         [](const Json& r, InputPlatform& p, HeldState&) { return displayIsAsleep(r, p); }},
        {"wake_display", [](const Json&, InputPlatform& p, HeldState&) { return wakeDisplay(p); }},
        {"session_locked",
         [](const Json&, InputPlatform& p, HeldState&) { return sessionLocked(p); }},
        {"permissions", [](const Json&, InputPlatform& p, HeldState&) { return permissions(p); }},
        {"request_permission",
         [](const Json& r, InputPlatform& p, HeldState&) { return requestPermission(r, p); }},
        {"release_all",
         [](const Json& r, InputPlatform& p, HeldState& h) {
             releaseAll(r, p, h);
             return Json::object();
         }},
        {"live_key_plan",
         [](const Json& r, InputPlatform&, HeldState&) { return liveKeyPlanOp(r); }},
        {"key_down", keyDown},
        {"key_up", keyUp},
        {"key_plan", [](const Json& r, InputPlatform&, HeldState&) { return keyPlanOp(r); }},
        {"key", key},
        {"type", type},
        {"move", move},
        {"click", [](const Json& r, InputPlatform& p, HeldState&) { return click(r, p); }},
        {"mouse_down", mouseDown},
        {"mouse_up", mouseUp},
        {"drag", drag},
        {"scroll", scroll},
        // Added to the original 18 ops: discovery, and where the pointer is.
        {"version",
         [](const Json&, InputPlatform& p, HeldState&) {
             return common::versionData("pokelet", p.backendName(), opNames());
         }},
        {"pointer", [](const Json&, InputPlatform& p, HeldState&) { return readPointer(p); }},
    };
    return table;
}

// The names of the ops above, which "version" lists.
std::vector<std::string> opNames() {
    std::vector<std::string> names;
    for (const auto& [name, operation] : operations()) {
        names.push_back(name);
    }
    return names;
}

// Reads one line into an object, or nothing when it is not JSON, is too
// deeply nested, or holds something other than an object.
std::optional<Json> parseRequest(std::string_view line) {
    std::optional<Json> parsed = common::readRequest(line, kRequestRules);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

// Milliseconds from now until `due` for poll(), rounded up so that the wait
// never ends before it; -1 (wait for ever) when nothing is due.
int pollTimeout(std::optional<std::chrono::steady_clock::time_point> due) {
    if (!due) {
        return -1;
    }
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// Waits until `in` has something to read (or has ended), giving the platform
// its idle calls when they fall due. False when `stop` became readable.
bool waitForInput(int in, int stop, InputPlatform& platform) {
    auto due = platform.idle();
    for (;;) {
        pollfd fds[2] = {{in, POLLIN, 0}, {stop, POLLIN, 0}};
        int ready = ::poll(fds, stop >= 0 ? 2 : 1, pollTimeout(due));
        if (ready < 0 && errno != EINTR) {
            return true;  // the read reports what is wrong with `in`
        }
        if (stop >= 0 && fds[1].revents != 0) {
            return false;
        }
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            due = platform.idle();
        }
    }
}

// Lets go of what is held when the loop ends, whichever way it ends.
class ReleasedAtExit {
  public:
    ReleasedAtExit(InputPlatform& platform, HeldState& held) : platform_(platform), held_(held) {}
    ~ReleasedAtExit() { releaseAtExit(platform_, held_); }
    ReleasedAtExit(const ReleasedAtExit&) = delete;
    ReleasedAtExit& operator=(const ReleasedAtExit&) = delete;

  private:
    InputPlatform& platform_;
    HeldState& held_;
};

}  // namespace

Json handle(const Json& request, InputPlatform& platform, HeldState& held) {
    const Json* op = member(request, "op");
    const std::string_view name = op != nullptr && op->is_string()
                                      ? std::string_view(op->get_ref<const std::string&>())
                                      : std::string_view();
    // What was pressed before the input session was lost is not pressed
    // any more: start again from nothing held, as the new session does.
    if (platform.heldInputLost()) {
        held = HeldState{};
    }
    auto found = operations().find(name);
    if (found == operations().end()) {
        throw HelperError("unknown_op");
    }
    Json data;
    try {
        data = found->second(request, platform, held);
    } catch (...) {
        platform.inputConfirmed();  // the request fails either way
        throw;
    }
    // An ok says the system took the events.
    if (!platform.inputConfirmed()) {
        throw HelperError("event_create_failed");
    }
    return data;
}

Json respond(std::string_view line, InputPlatform& platform, HeldState& held) {
    std::optional<Json> request = parseRequest(line);
    if (!request) {
        return failure(nullptr, "invalid_json");
    }
    Json data;
    std::optional<std::string> errorCode;
    try {
        data = handle(*request, platform, held);
    } catch (const HelperError& error) {
        errorCode = error.code;
    } catch (...) {
        errorCode = "internal_error";
    }
    Json id = nullptr;
    if (auto found = request->find("id"); found != request->end()) {
        id = std::move(*found);
    }
    return errorCode ? failure(std::move(id), *errorCode) : success(std::move(id), std::move(data));
}

void runLoop(int in, int out, InputPlatform& platform, int stop) {
    keyTables();
    HeldState held;
    const ReleasedAtExit release(platform, held);
    common::LineReader reader(in, kMaxLineBytes);
    for (;;) {
        if (reader.hasBufferedLine()) {
            platform.idle();  // the host sent ahead: nothing waits for a deadline
        } else if (!waitForInput(in, stop, platform)) {
            return;
        }
        std::optional<common::Line> line = reader.next();
        if (!line) {
            return;
        }
        Json response;
        try {
            response = line->length > kMaxLineBytes ? failure(nullptr, "invalid_json")
                                                    : respond(line->text, platform, held);
        } catch (...) {
            // Only running out of memory gets here; the line still gets its answer.
            response = failure(nullptr, "internal_error");
        }
        if (!common::emit(out, response)) {
            return;
        }
    }
}

}  // namespace pokelet
