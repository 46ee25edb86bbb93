// SPDX-License-Identifier: Apache-2.0
// The promise every fuzz target of a line handler checks: one response, one
// line of well-formed JSON, an envelope with exactly "id", "ok" and either
// "data" (an object) or "error" (a string). A broken promise aborts, which
// libFuzzer reports as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_lines.h"

namespace fuzz {

[[noreturn]] inline void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "broken promise: %s\n%.2000s\n", what, detail.c_str());
    std::abort();
}

// `idIsInteger`: peerlet's ids are integers; pokelet echoes any value.
inline void checkEnvelope(const nlohmann::json& response, bool idIsInteger) {
    std::string line;
    try {
        line = common::serialize(response);
    } catch (const nlohmann::json::exception& e) {
        broken("response cannot be serialised", e.what());
    }
    if (line.find('\n') != std::string::npos) {
        broken("response spans more than one line", line);
    }
    nlohmann::json back = nlohmann::json::parse(line, nullptr, false);
    if (back.is_discarded() || !back.is_object() || back.size() != 3) {
        broken("response is not an object of three members", line);
    }
    if (!back.contains("id") || !back.contains("ok") || !back["ok"].is_boolean()) {
        broken("response lacks id or a boolean ok", line);
    }
    if (idIsInteger && !back["id"].is_number_integer()) {
        broken("id is not an integer", line);
    }
    if (back["ok"].get<bool>() ? !(back.contains("data") && back["data"].is_object())
                               : !(back.contains("error") && back["error"].is_string() &&
                                   !back["error"].get<std::string>().empty())) {
        broken("ok does not match data or error", line);
    }
}

// The part of the input that the line reader would hand over as one line.
inline std::string firstLine(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t newline = text.find('\n');
    if (newline != std::string::npos) {
        text.resize(newline);
    }
    return text;
}

}  // namespace fuzz
