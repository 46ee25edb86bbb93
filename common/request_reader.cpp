// SPDX-License-Identifier: Apache-2.0
#include "common/request_reader.h"

#include <utility>
#include <vector>

#include "common/number_literal.h"

namespace common {

namespace {

using nlohmann::json;

// Builds the value the parser reads, as the parser's own DOM builder does
// (an object member named twice keeps the last value), within `rules`.
class RequestBuilder final : public nlohmann::json_sax<json> {
  public:
    RequestBuilder(json& root, const RequestRules& rules) : root_(root), rules_(rules) {}

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool value) override { return put(json(value)); }
    bool number_integer(number_integer_t value) override { return put(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }

    bool number_float(number_float_t value, const string_t& literal) override {
        if (rules_.wholeLiteralsAsIntegers) {
            if (std::optional<json> whole = wholeNumberOfLiteral(literal)) {
                return put(std::move(*whole));
            }
        }
        return put(json(value));
    }

    // The parser hands over its own buffer, which it clears before the next token.
    bool string(string_t& value) override { return put(json(std::move(value))); }
    bool binary(binary_t& value) override { return put(json(std::move(value))); }

    bool start_object(std::size_t /*elements*/) override { return open(json::value_t::object); }
    bool start_array(std::size_t /*elements*/) override { return open(json::value_t::array); }

    bool key(string_t& name) override {
        member_ = &(*open_.back())[std::move(name)];
        return true;
    }

    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const json::exception& /*error*/) override {
        return false;
    }

  private:
    // Places `value` where the parser is: the root, the next element of the
    // innermost array, or the member whose name came last.
    json* place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool put(json value) {
        place(std::move(value));
        return true;
    }

    bool open(json::value_t type) {
        if (open_.size() >= rules_.maxDepth) {
            return false;
        }
        open_.push_back(place(json(type)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    const RequestRules& rules_;
    // The arrays and objects still open, outermost first. Values are only
    // ever added to the innermost one, so none of them moves while open.
    std::vector<json*> open_;
    json* member_ = nullptr;
};

}  // namespace

std::optional<json> readRequest(std::string_view line, const RequestRules& rules) {
    // The parser takes a NUL byte for the end of its input and would accept
    // whatever came before it; no JSON text holds one, raw or in a string.
    if (line.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    json result;
    RequestBuilder builder(result, rules);
    if (!json::sax_parse(line, &builder)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace common
