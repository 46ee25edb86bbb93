// SPDX-License-Identifier: Apache-2.0
#include "pokelet/keyboard_ops.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/text.h"
#include "pokelet/guards.h"
#include "pokelet/helper_error.h"
#include "pokelet/keyboard/key_event.h"
#include "pokelet/keyboard/key_plans.h"
#include "pokelet/keyboard/key_tables.h"
#include "pokelet/keyboard/modifiers.h"
#include "pokelet/posting.h"
#include "pokelet/readers.h"

namespace pokelet {

namespace {

// Carries out keyboard requests, either as plans that are only returned or as posted events.
// keyDown and keyUp share pressOrRelease, which brings the modifier keys in line first, then posts
// the key and records it in the held state. key and type post complete down and up pairs and leave
// heldKeys alone. The posting operations pass requireRemoteTarget and then requireInput before
// their first event.
constexpr int kKeyPause = 20;
constexpr int kTypeChunkPause = 8;
constexpr std::size_t kTypeChunkUnits = 16;
constexpr std::size_t kMaxTypeUnits = 4000;
// Typed text rides on events of this key; the text replaces the key's own.
constexpr std::uint16_t kTypingKeyCode = 0;

Json done() {
    return Json::object();
}

// Held keys keep their modifier keys, unless the request is remote: remote
// input starts from no modifier at all.
void releaseModifiersForRemote(const Json& request, InputPlatform& platform,
                               const EventSource& source, HeldState& held) {
    if (isTrue(member(request, "remote"))) {
        reconcileModifiers(platform, source, held, 0, std::nullopt, false);
    }
}

void postKey(InputPlatform& platform, const EventSource& source, std::uint16_t code, bool down,
             std::uint64_t eventFlags) {
    std::optional<Event> event = platform.createKeyboardEvent(source, code, down);
    if (event) {
        // Replaces whatever flags the event was created with, so only the plan's flags are sent.
        event->flags = eventFlags;
    }
    post(platform, event);
}

void postText(InputPlatform& platform, const EventSource& source, bool down,
              const std::u16string& chunk) {
    std::optional<Event> event = platform.createKeyboardEvent(source, kTypingKeyCode, down);
    if (event) {
        event->unicodeText = chunk;
    }
    post(platform, event);
}

Json pressOrRelease(const Json& request, InputPlatform& platform, HeldState& held, bool down) {
    const LiveKeyPlan plan = liveKeyPlan(request);
    requireRemoteTarget(platform, request);
    RequestSource source = requireInput(platform);

    const bool isModifierKey = modifierBitOf(plan.virtualKey) != 0;
    // A modifier key is passed as the explicit key, so its own press or release is posted in here
    // and nothing is left to do for it afterwards.
    reconcileModifiers(platform, source.get(), held, plan.bits,
                       isModifierKey ? std::optional<std::uint16_t>(plan.virtualKey) : std::nullopt,
                       down);
    if (isModifierKey) {
        return done();
    }

    std::optional<std::string> previous;
    // Copied before the entry is overwritten or erased below. On key-down its presence marks a
    // repeat; on key-up it supplies the text.
    if (auto found = held.heldKeys.find(plan.virtualKey); found != held.heldKeys.end()) {
        previous = found->second;
    }
    if (down) {
        // Recorded before posting, so if the event fails the key still counts as held and
        // releaseAll will release it.
        held.heldKeys[plan.virtualKey] = plan.text;
        keyboardEvent(platform, source.get(), plan.virtualKey, true, plan.text, plan.bits,
                      previous.has_value());
        return done();
    }
    // A key-up for a key that is not held posts no key event, but the modifier keys have already
    // been reconciled.
    if (!previous) {
        return done();
    }
    // The key-up carries the text of its key-down, not this request's.
    keyboardEvent(platform, source.get(), plan.virtualKey, false, *previous, plan.bits, false);
    // Erased only after posting; if that raises, the key stays held and can be released again.
    held.heldKeys.erase(plan.virtualKey);
    return done();
}

}  // namespace

Json liveKeyPlanOp(const Json& request) {
    const LiveKeyPlan plan = liveKeyPlan(request);
    // The plan holds modifier bits (0 to 15); the reply carries the event flags they map to.
    return Json{{"keyCode", plan.virtualKey}, {"flags", maskFlags(plan.bits)}, {"text", plan.text}};
}

Json keyPlanOp(const Json& request) {
    const KeyPlan plan = keyPlan(member(request, "keys"));
    return Json{{"keyCode", plan.virtualKey}, {"flags", plan.flags}};
}

Json keyDown(const Json& request, InputPlatform& platform, HeldState& held) {
    return pressOrRelease(request, platform, held, true);
}

Json keyUp(const Json& request, InputPlatform& platform, HeldState& held) {
    return pressOrRelease(request, platform, held, false);
}

Json key(const Json& request, InputPlatform& platform, HeldState& held) {
    requireRemoteTarget(platform, request);
    RequestSource source = requireInput(platform);
    const KeyPlan plan = keyPlan(member(request, "keys"));
    // Follows keyPlan so that, if planning raises, the held modifiers are left as they were.
    releaseModifiersForRemote(request, platform, source.get(), held);

    // The plan's modifiers travel only as flags on these two events; no modifier key is pressed
    // for them and none is added to the held state.
    postKey(platform, source.get(), plan.virtualKey, true, plan.flags);
    platform.sleep(kKeyPause);
    postKey(platform, source.get(), plan.virtualKey, false, plan.flags);
    platform.sleep(kKeyPause);
    return done();
}

Json type(const Json& request, InputPlatform& platform, HeldState& held) {
    requireRemoteTarget(platform, request);
    RequestSource source = requireInput(platform);

    const Json* text = member(request, "text");
    if (text == nullptr || !text->is_string()) {
        throw HelperError("invalid_text");
    }
    const std::u16string units = common::toUtf16(text->get_ref<const std::string&>());
    // The limit counts UTF-16 code units, so a character that needs a surrogate pair uses two.
    // Exactly 4000 units pass and make 250 chunks of 16.
    if (units.size() > kMaxTypeUnits) {
        throw HelperError("invalid_text");
    }
    releaseModifiersForRemote(request, platform, source.get(), held);
    platform.willType(units);

    // Chunks count UTF-16 code units, so a surrogate pair may be split.
    for (std::size_t start = 0; start < units.size(); start += kTypeChunkUnits) {
        // substr stops at the end of the text: 40 units give chunks of 16, 16 and 8. Empty text
        // never enters the loop, so no text event is posted.
        const std::u16string chunk = units.substr(start, kTypeChunkUnits);
        // Checked again for each chunk, so typing stops partway if the check raises; chunks
        // already posted are not undone.
        requireRemoteTarget(platform, request);
        postText(platform, source.get(), true, chunk);
        postText(platform, source.get(), false, chunk);
        platform.sleep(kTypeChunkPause);
    }
    return done();
}

}  // namespace pokelet
