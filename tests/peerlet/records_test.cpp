// SPDX-License-Identifier: Apache-2.0
#include "peerlet/records.h"

#include <gtest/gtest.h>

#include "common/request_reader.h"
#include "peerlet/loop.h"

namespace {

using nlohmann::json;
using peerlet::ProcessRecord;

// A line as peerlet reads and decodes it; nothing when either step fails.
std::optional<peerlet::CaptureRequest> decode(const std::string& text) {
    std::optional<json> value = common::readRequest(text, peerlet::kRequestRules);
    return value ? peerlet::decodeCaptureRequest(*value) : std::nullopt;
}

TEST(ProcessRecordIdentity, JoinsTrimmedPartsWithThreeSeparators) {
    struct Case {
        ProcessRecord record;
        std::string expected;
    };
    const Case cases[] = {
        {{42, {}, {}, {}, {}, {}}, "|||"},
        {{1, " com.example.editor ", {}, "Editor", "   ", "/Applications/Editor.app"},
         "com.example.editor||Editor|/Applications/Editor.app"},
        {{1, {}, {}, "Editor", "\u00c9diteur\n", {}}, "||\u00c9diteur|"},
        {{1, {}, "\tcom.x\u2028", {}, {}, "\u0085/p\r"}, "|com.x||/p"},
        {{1, {}, {}, {}, "", {}}, "|||"},
        {{1, "a|b", {}, {}, {}, {}}, "a|b|||"},  // no escaping of the separator
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record.identity(), c.expected);
    }
    ProcessRecord upper{1, "COM.X", {}, {}, {}, {}};
    ProcessRecord lower{1, "com.x", {}, {}, {}, {}};
    // Identities keep their case, although isHidden ignores it, so a process whose bundle id
    // changes only in case counts as changed.
    EXPECT_NE(upper.identity(), lower.identity());
}

TEST(DecodeCaptureRequest, ReadsEveryMember) {
    // 4294967295 needs the full unsigned 32-bit range. The pid -1 is accepted because decoding
    // checks only that a pid fits 32 bits; whether it makes sense is not decided here.
    auto r = decode(R"({"id":12,"op":"capture","displayId":"1","maxWidth":1920,"maxHeight":1200,
        "quality":60,"ownerPID":500,"showWindowIds":[4294967295,0],
        "records":[{"pid":7,"scBundleId":"a","runningBundleId":"b","scName":"c",
                    "localizedName":"d","path":"e"}],"after":[],"orphans":[{"pid":-1}]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, 12);
    EXPECT_EQ(r->op, "capture");
    EXPECT_EQ(r->displayId, "1");
    EXPECT_EQ(r->maxWidth, 1920);
    EXPECT_EQ(r->maxHeight, 1200);
    EXPECT_EQ(r->quality, 60);
    EXPECT_EQ(r->ownerPID, 500);
    EXPECT_EQ(r->showWindowIds, (std::vector<std::uint32_t>{4294967295u, 0}));
    // Stops the test before the list is dereferenced, which would be undefined if the member had
    // not been read.
    ASSERT_TRUE(r->records);
    ASSERT_EQ(r->records->size(), 1u);
    const auto& rec = r->records->front();
    EXPECT_EQ(rec.pid, 7);
    EXPECT_EQ(rec.scBundleId, "a");
    EXPECT_EQ(rec.runningBundleId, "b");
    EXPECT_EQ(rec.scName, "c");
    EXPECT_EQ(rec.localizedName, "d");
    EXPECT_EQ(rec.path, "e");
    ASSERT_TRUE(r->after);
    // An empty array gives a list that is present and empty, unlike a missing or null member,
    // which gives no list.
    EXPECT_TRUE(r->after->empty());
    EXPECT_EQ(r->orphans->front().pid, -1);
}

TEST(DecodeCaptureRequest, AbsentNullAndUnknownMembers) {
    // Null is the same as absent for optional members. Member names are matched with their case,
    // so Id neither replaces id nor causes a failure, and scbundleid is ignored both at the top
    // level and inside a record.
    auto r = decode(R"({"id":1,"op":"x","ownerPID":null,"records":null,"scbundleid":"y",
                        "Id":"ignored","quality":null})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ownerPID);
    EXPECT_FALSE(r->records);
    EXPECT_FALSE(r->quality);
    auto rec = decode(R"({"id":1,"op":"x","records":[{"pid":3,"scbundleid":"y","scName":null}]})");
    ASSERT_TRUE(rec);
    EXPECT_FALSE(rec->records->front().scBundleId);
    EXPECT_FALSE(rec->records->front().scName);
}

TEST(DecodeCaptureRequest, ValuesThatFailTheWholeRequest) {
    // One bad value anywhere refuses the request as a whole, even in the second record of a list.
    // The id and op must be present and not null, and so must the pid of each record. Going
    // through a double would let some of these in: 9007199254740993.5 rounds to a whole number and
    // 1e-400 becomes 0. Exponents are applied before the range check, so -92233720368547758.09e2
    // is -9223372036854775809, one below the lowest 64-bit value.
    const char* failing[] = {
        R"([1])",
        R"("text")",
        R"({"op":"capture"})",
        R"({"id":null,"op":"capture"})",
        R"({"id":1})",
        R"({"id":1,"op":null})",
        R"({"id":"1","op":"capture"})",
        R"({"id":true,"op":"capture"})",
        R"({"id":1.5,"op":"capture"})",
        R"({"id":9223372036854775808,"op":"capture"})",
        R"({"id":-9223372036854775809,"op":"capture"})",
        R"({"id":1e300,"op":"capture"})",
        // Literals that are not whole, though they read as whole doubles.
        R"({"id":1.0000000000000000001,"op":"capture"})",
        R"({"id":9007199254740993.5,"op":"capture"})",
        R"({"id":1e-400,"op":"capture"})",
        R"({"id":9223372036854775808.0,"op":"capture"})",
        R"({"id":-92233720368547758.09e2,"op":"capture"})",
        R"({"id":1,"op":"x","ownerPID":2147483647.00000000001})",
        R"({"id":1,"op":"x","showWindowIds":[4294967295.5]})",
        R"({"id":1,"op":7})",
        R"({"id":1,"op":"x","displayId":1})",
        R"({"id":1,"op":"x","maxWidth":"1"})",
        R"({"id":1,"op":"x","quality":70.5})",
        R"({"id":1,"op":"x","ownerPID":2147483648})",
        R"({"id":1,"op":"x","ownerPID":-2147483649})",
        R"({"id":1,"op":"x","showWindowIds":[-1]})",
        R"({"id":1,"op":"x","showWindowIds":[4294967296]})",
        R"({"id":1,"op":"x","showWindowIds":[null]})",
        R"({"id":1,"op":"x","showWindowIds":{}})",
        R"({"id":1,"op":"x","records":{}})",
        R"({"id":1,"op":"x","records":[{"pid":1},{}]})",
        R"({"id":1,"op":"x","records":[{"pid":null}]})",
        R"({"id":1,"op":"x","records":[{"pid":1,"path":5}]})",
        R"({"id":1,"op":"x","records":[7]})",
        R"({"id":1,"op":"x","after":[{"pid":2147483648}]})",
        R"({"id":1,"op":"x","orphans":"none"})",
    };
    for (const char* text : failing) {
        EXPECT_FALSE(decode(text)) << text;
    }
}

// How each notation reads is the request reader's (its tests); the decoder
// takes the integers it gives, up to the edges of each member's range.
TEST(DecodeCaptureRequest, WholeNumbersInAnyNotationUpToTheEdgesOfTheirRanges) {
    auto r = decode(R"({"id":92233720368547758.07e2,"op":"x","ownerPID":-2147483648,
                        "showWindowIds":[4294967295.0,1e0],"maxWidth":1.92e3})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, INT64_MAX);
    EXPECT_EQ(r->ownerPID, INT32_MIN);
    EXPECT_EQ(r->showWindowIds, (std::vector<std::uint32_t>{4294967295u, 1}));
    EXPECT_EQ(r->maxWidth, 1920);
}

TEST(DecodeCaptureRequest, StringsAreTakenUnchanged) {
    // The escapes sit in a raw string, so the JSON parser resolves them. The spaces and the line
    // break survive decoding; trimming is left to identity().
    auto r = decode(R"({"id":1,"op":"x","records":[{"pid":1,"scName":"  Ma\u00f1ana\n"}]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->records->front().scName, "  Ma\u00f1ana\n");
}

}  // namespace
