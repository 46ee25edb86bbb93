// SPDX-License-Identifier: Apache-2.0
#include "pokelet/keyboard/key_plans.h"

#include <optional>

#include "common/text.h"
#include "pokelet/helper_error.h"
#include "pokelet/keyboard/held_state.h"
#include "pokelet/keyboard/key_tables.h"
#include "pokelet/readers.h"

namespace pokelet {

namespace {

constexpr std::size_t kMaxKeyNames = 6;
constexpr std::size_t kMaxLiveTextScalars = 4;

}  // namespace

KeyPlan keyPlan(const Json* keys) {
    if (keys == nullptr || !keys->is_array() || keys->empty() || keys->size() > kMaxKeyNames) {
        throw HelperError("invalid_keys");
    }
    const KeyTables& tables = keyTables();
    std::optional<std::uint16_t> key;
    std::uint64_t flagsOfNames = 0;
    for (const Json& element : *keys) {
        if (!element.is_string()) {
            throw HelperError("invalid_keys");
        }
        std::string name = common::lowercased(element.get_ref<const std::string&>());
        if (auto modifier = tables.modifierFlags.find(name);
            modifier != tables.modifierFlags.end()) {
            flagsOfNames |= modifier->second;
        } else if (auto code = tables.keyCodes.find(name); code != tables.keyCodes.end() && !key) {
            key = code->second;
        } else {
            throw HelperError("invalid_keys");
        }
    }
    if (!key) {
        throw HelperError("invalid_keys");
    }
    return KeyPlan{*key, flagsOfNames};
}

LiveKeyPlan liveKeyPlan(const Json& request) {
    const KeyTables& tables = keyTables();
    const Json* code = member(request, "code");
    if (code == nullptr || !code->is_string()) {
        throw HelperError("unsupported_code");
    }
    auto physical = tables.physicalCodes.find(code->get_ref<const std::string&>());
    if (physical == tables.physicalCodes.end()) {
        throw HelperError("unsupported_code");
    }
    LiveKeyPlan plan;
    plan.virtualKey = physical->second;
    plan.bits = mask(member(request, "modifiers"));

    if (const Json* text = member(request, "text")) {
        if (!text->is_string()) {
            throw HelperError("invalid_text");
        }
        const auto& value = text->get_ref<const std::string&>();
        if (common::scalarCount(value) > kMaxLiveTextScalars || common::hasControlOrFormat(value)) {
            throw HelperError("invalid_text");
        }
        plan.text = value;
    }

    const bool suppressesText = (plan.bits & (ModifierBit::Control | ModifierBit::Command)) != 0 ||
                                modifierBitOf(plan.virtualKey) != 0;
    if (suppressesText) {
        plan.text.clear();
    }
    return plan;
}

}  // namespace pokelet
