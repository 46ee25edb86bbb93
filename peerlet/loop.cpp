// SPDX-License-Identifier: Apache-2.0
#include "peerlet/loop.h"

#include <poll.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/envelope.h"
#include "common/json_lines.h"
#include "common/version.h"
#include "peerlet/capture.h"
#include "peerlet/displays.h"
#include "peerlet/policy.h"
#include "peerlet/records.h"
#include "peerlet/response_line.h"

namespace peerlet {

namespace {

using common::failure;
using common::success;
using nlohmann::json;

// Works on the records carried in the request; `table` decides which applications count as hidden.
// The answer holds `postCheck` or `orphanHidden` only when the request brought `after` or
// `orphans`.
json planRecords(const CaptureRequest& request, const std::vector<HiddenApp>& table,
                 std::int32_t selfPID) {
    if (!request.records || !request.ownerPID) {
        throw CaptureFailure("invalid_capture_request");
    }
    const std::int32_t owner = *request.ownerPID;
    CapturePlan before = CapturePolicy::plan(*request.records, owner, table, selfPID);
    json data{{"excludedPIDs", before.excludedPIDs},
              {"maxJPEGBytes", CapturePolicy::maxJPEGBytes},
              {"hiddenApps", table.size()}};
    if (request.after) {
        // The second set of records is planned with the same owner, table and own pid, so the
        // inputs of the two plans differ in nothing but the records. A comparison that returns no
        // value is reported as "ok".
        CapturePlan after = CapturePolicy::plan(*request.after, owner, table, selfPID);
        data["postCheck"] = CapturePolicy::postCheck(before, after).value_or("ok");
    }
    if (request.orphans) {
        data["orphanHidden"] =
            CapturePolicy::orphanWindowsHidden(*request.orphans, owner, table, selfPID);
    }
    return data;
}

// The op that answers with an image (see answer()) rather than with data.
constexpr std::string_view kCaptureOp = "capture";

using Operation = json (*)(const CaptureRequest&, CapturePlatform&);

std::vector<std::string> opNames();

// The ops that answer with data, by name.
const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> table = {
        {"plan_records",
         [](const CaptureRequest& r, CapturePlatform& p) {
             return planRecords(r, CapturePolicy::legacyHiddenApps(), p.processId());
         }},
        {"plan_live_records",
         [](const CaptureRequest& r, CapturePlatform& p) {
             return planRecords(r, CapturePolicy::hiddenApps(), p.processId());
         }},
        // Discovery: what the displays are, and which helper answers.
        {"displays", [](const CaptureRequest&, CapturePlatform& p) { return describeDisplays(p); }},
        {"version",
         [](const CaptureRequest&, CapturePlatform& p) {
             return common::versionData("peerlet", p.backendName(), opNames());
         }},
    };
    return table;
}

// Every op's name, which "version" lists.
std::vector<std::string> opNames() {
    std::vector<std::string> names{std::string(kCaptureOp)};
    for (const auto& [name, operation] : operations()) {
        names.push_back(name);
    }
    return names;
}

json dispatch(const CaptureRequest& request, CapturePlatform& platform) {
    auto found = operations().find(request.op);
    if (found == operations().end()) {
        throw CaptureFailure("invalid_capture_request");
    }
    return found->second(request, platform);
}

// The answer to one line: an envelope, or a captured image that the loop
// writes as a line of its own without building the envelope.
struct Answer {
    json envelope;
    std::optional<CapturedImage> image;
    // Read only together with `image`; an envelope carries its own id, so envelope() leaves this
    // at 0.
    std::int64_t id = 0;
};

Answer envelope(json value) {
    return {std::move(value), std::nullopt, 0};
}

Answer answer(const std::string& line, std::size_t length, CapturePlatform& platform) {
    if (length > kMaxLineBytes) {
        return envelope(failure(0, "invalid_capture_request"));
    }
    std::optional<CaptureRequest> request;
    if (std::optional<json> parsed = common::readRequest(line, kRequestRules)) {
        request = decodeCaptureRequest(*parsed);
    }
    if (!request) {
        return envelope(failure(0, "capture_failed"));
    }
    if (request->id < 1) {
        return envelope(failure(request->id, "invalid_capture_request"));
    }
    try {
        if (request->op == kCaptureOp) {
            if (!platform.isOperatingSystemAtLeast(14, 0)) {
                throw CaptureFailure("no_permission");
            }
            return {json(), captureImage(*request, platform), request->id};
        }
        return envelope(success(request->id, dispatch(*request, platform)));
    } catch (const CaptureFailure& f) {
        return envelope(failure(request->id, f.code));
    } catch (...) {
        return envelope(failure(request->id, "capture_failed"));
    }
}

}  // namespace

json respond(const std::string& line, std::size_t length, CapturePlatform& platform) {
    Answer a = answer(line, length, platform);
    if (a.image) {
        return success(a.id, captureData(*a.image));
    }
    return std::move(a.envelope);
}

namespace {

// Whether the host has sent nothing yet that the loop could answer.
bool nothingWaiting(const common::LineReader& reader, int in) {
    // Lines the reader has already taken from the descriptor are invisible to poll, so its buffer
    // is asked first.
    if (reader.hasBufferedLine()) {
        return false;
    }
    pollfd ready{in, POLLIN, 0};
    // Zero means that no event was pending. Input, end of input and a failed poll all count as
    // something waiting, which puts the preparation off.
    return ::poll(&ready, 1, 0) == 0;
}

// Waits until the host has sent something, handling the platform's news
// meanwhile, so that it stays current between requests. False when the
// news came first.
bool waitForRequest(const common::LineReader& reader, int in, CapturePlatform& platform) {
    if (reader.hasBufferedLine()) {
        return true;
    }
    platform.processPendingEvents();
    int news = platform.pendingEventsDescriptor();
    if (news < 0) {
        return true;  // reading the line waits
    }
    pollfd ready[] = {{in, POLLIN, 0}, {news, POLLIN, 0}};
    while (::poll(ready, 2, -1) < 0) {
        if (errno != EINTR) {
            return true;
        }
    }
    return ready[0].revents != 0 || ready[1].revents == 0;
}

}  // namespace

void runLoop(int in, int out, CapturePlatform& platform, const std::function<void()>& prepare) {
    common::LineReader reader(in, kMaxLineBytes);
    CaptureLineWriter captureLine;
    bool prepared = !prepare;
    for (;;) {
        if (!prepared && nothingWaiting(reader, in)) {
            prepared = true;
            try {
                captureLine.prepare(CapturePolicy::maxJPEGBytes);
                prepare();
            } catch (...) {
                // The first capture does the work itself.
            }
        }
        if (!waitForRequest(reader, in, platform)) {
            continue;
        }
        auto line = reader.next();
        if (!line) {
            return;
        }
        const Answer a = [&] {
            try {
                return answer(line->text, line->length, platform);
            } catch (...) {
                return envelope(failure(0, "capture_failed"));
            }
        }();
        if (a.image && hasAddedMembers(*a.image)) {
            if (!common::emit(out, success(a.id, captureData(*a.image)))) {
                return;
            }
        } else if (a.image) {
            const std::string_view text = captureLine.line(a.id, *a.image);
            if (!common::writeAll(out, text.data(), text.size())) {
                return;
            }
        } else if (!common::emit(out, a.envelope)) {
            return;
        }
    }
}

}  // namespace peerlet
