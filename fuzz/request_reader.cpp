// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes through the request reader, against the parser's own DOM:
// without rules it reads exactly what json::parse reads; whole-number
// literals change only the kind of numbers, never their value; a depth
// limit refuses exactly the lines nested beyond it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/request_reader.h"
#include "fuzz/envelope_check.h"

namespace {

using nlohmann::json;

constexpr std::size_t kDepthLimit = 8;

// Whether `read` is `reference` in value and in the kind of every number;
// with `whole`, a float of `reference` may be an integer of the same value.
bool same(const json& reference, const json& read, bool whole) {
    if (whole && reference.is_number_float() && read.is_number_integer()) {
        const double value = reference.get<double>();
        return read.is_number_unsigned() ? static_cast<double>(read.get<std::uint64_t>()) == value
                                         : static_cast<double>(read.get<std::int64_t>()) == value;
    }
    if (reference.type() != read.type()) {
        return false;
    }
    if (!reference.is_structured()) {
        return reference == read;
    }
    if (reference.size() != read.size()) {
        return false;
    }
    for (auto r = reference.begin(), v = read.begin(); r != reference.end(); ++r, ++v) {
        if ((reference.is_object() && r.key() != v.key()) || !same(*r, *v, whole)) {
            return false;
        }
    }
    return true;
}

std::size_t depth(const json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const json& element : value) {
            deepest = std::max(deepest, depth(element));
        }
        return deepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = fuzz::firstLine(data, size);
    const std::optional<json> plain = common::readRequest(line, {});
    const std::optional<json> whole = common::readRequest(line, {.wholeLiteralsAsIntegers = true});
    const std::optional<json> bounded = common::readRequest(line, {.maxDepth = kDepthLimit});
    const json reference = line.find('\0') != std::string::npos
                               ? json(json::value_t::discarded)
                               : json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (reference.is_discarded()) {
        if (plain || whole || bounded) {
            fuzz::broken("a line that is not JSON was read", line);
        }
        return 0;
    }
    if (!plain || !same(reference, *plain, false)) {
        fuzz::broken("the reader differs from the parser", line);
    }
    if (!whole || !same(reference, *whole, true)) {
        fuzz::broken("whole-number literals changed more than the kind of a number", line);
    }
    if (bounded.has_value() != (depth(reference) <= kDepthLimit) ||
        (bounded && !same(reference, *bounded, false))) {
        fuzz::broken("the depth limit refused the wrong line", line);
    }
    return 0;
}
