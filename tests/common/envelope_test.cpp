// SPDX-License-Identifier: Apache-2.0
#include "common/envelope.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/json_lines.h"

namespace {

using nlohmann::json;

TEST(Envelope, SerialisesWithItsMembersInNameOrder) {
    struct Case {
        json envelope;
        std::string line;
    };
    const Case cases[] = {
        {common::success(1, json::object()), R"({"data":{},"id":1,"ok":true})"},
        {common::success(-3, {{"b", 1}, {"a", "x/y"}}),
         R"({"data":{"a":"x\/y","b":1},"id":-3,"ok":true})"},
        {common::success(nullptr, {{"woke", true}}),
         R"({"data":{"woke":true},"id":null,"ok":true})"},
        {common::success({{"z", {1, 2.0}}, {"a", nullptr}}, json::object()),
         R"({"data":{},"id":{"a":null,"z":[1,2.0]},"ok":true})"},
        {common::failure(0, "capture_failed"), R"({"error":"capture_failed","id":0,"ok":false})"},
        {common::failure(nullptr, "invalid_json"),
         R"({"error":"invalid_json","id":null,"ok":false})"},
        {common::failure("a/b", "permission_missing:screenRecording"),
         R"({"error":"permission_missing:screenRecording","id":"a\/b","ok":false})"},
        {common::failure(std::numeric_limits<std::uint64_t>::max(), "unknown_op"),
         R"({"error":"unknown_op","id":18446744073709551615,"ok":false})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::serialize(c.envelope), c.line);
    }
}

// The two ends of a success line around data written directly are the
// serialised envelope's, byte for byte.
TEST(Envelope, SuccessLineEndsMatchTheSerialisedEnvelope) {
    const std::int64_t ids[] = {0,
                                1,
                                -1,
                                12,
                                9007199254740993,
                                std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min()};
    const json data[] = {json::object(), {{"height", 1080}, {"jpeg", "\\/9j/"}, {"width", 1920}}};
    for (std::int64_t id : ids) {
        for (const json& d : data) {
            std::string line(common::kSuccessLineStart);
            line += common::serialize(d);
            std::string end(common::kSuccessLineEndBound, '\0');
            end.resize(
                static_cast<std::size_t>(common::putSuccessLineEnd(end.data(), id) - end.data()));
            line += end;
            EXPECT_EQ(line, common::serialize(common::success(id, d)) + "\n") << id;
        }
    }
}

}  // namespace
