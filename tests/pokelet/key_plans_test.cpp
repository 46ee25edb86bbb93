// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

// Tests the two operations that work out a key press without performing it: one resolves a list of
// key names, the other a physical key code with a modifier mask and text. Each row sends one
// request line through a fresh Harness and compares the whole envelope, so the key code, the flags
// and the error code are fixed together. The last test shows that planning needs neither
// permission nor an event source and leaves no trace on the platform.
struct PlanCase {
    const char* request;
    json expected;
};

// Exactly one name must be an ordinary key, and even "a","a" is refused. The other names are
// combined as bits, so their order and repeats do not matter: command 0x100000 with shift 0x20000
// gives 0x120000, and adding control 0x40000 and alt 0x80000 gives 0x1E0000. "option" sets the
// same bit as "alt", and "meta" the same as "cmd". Names ignore case. Six names are accepted and
// seven are refused, even when the repeats would otherwise resolve to command and a.
TEST(KeyPlanOp, ResolvesOneKeyAndItsModifiers) {
    const PlanCase cases[] = {
        {R"({"op":"key_plan","keys":["Cmd","Shift","k"]})",
         ok({{"keyCode", 40}, {"flags", 0x120000}})},
        {R"({"op":"key_plan","keys":["k","cmd"]})", ok({{"keyCode", 40}, {"flags", 0x100000}})},
        {R"({"op":"key_plan","keys":["cmd","c"]})", ok({{"keyCode", 8}, {"flags", 0x100000}})},
        {R"({"op":"key_plan","keys":["RETURN"]})", ok({{"keyCode", 36}, {"flags", 0}})},
        {R"({"op":"key_plan","keys":["cmd","meta","a"]})",
         ok({{"keyCode", 0}, {"flags", 0x100000}})},
        {R"({"op":"key_plan","keys":["ctrl","alt","shift","cmd","option","f5"]})",
         ok({{"keyCode", 96}, {"flags", 0x1E0000}})},
        {R"({"op":"key_plan","keys":["cmd","shift"]})", error("invalid_keys")},
        {R"({"op":"key_plan","keys":["a","b"]})", error("invalid_keys")},
        {R"({"op":"key_plan","keys":["a","a"]})", error("invalid_keys")},
        {R"({"op":"key_plan","keys":["cmd","bogus"]})", error("invalid_keys")},
        {R"({"op":"key_plan","keys":["cmd",1]})", error("invalid_keys")},
        {R"({"op":"key_plan","keys":[]})", error("invalid_keys")},
        {R"({"op":"key_plan","keys":["cmd","cmd","cmd","cmd","cmd","cmd","a"]})",
         error("invalid_keys")},
        {R"({"op":"key_plan","keys":"cmd+a"})", error("invalid_keys")},
        {R"({"op":"key_plan"})", error("invalid_keys")},
    };
    // Key code 0 belongs to the letter a, so a result of 0 is a proper answer and must not be
    // treated as "no key".
    for (const auto& c : cases) {
        Harness h;
        EXPECT_EQ(h.call(c.request), c.expected) << c.request;
    }
}

// The mask uses 1 for shift, 2 for control, 4 for alt and 8 for command, so 3.0 means shift and
// control, 0x20000 + 0x40000 = 0x60000, while 16 is out of range. Code, modifiers and text are
// checked in that order, which the rows with several bad fields fix. Unlike key names, codes are
// matched by exact case.
TEST(LiveKeyPlanOp, ResolvesCodeModifiersAndText) {
    // Text is limited to four code points, not bytes or UTF-16 units: four emoji pass although
    // they take eight units, and "abcde" fails. Missing text becomes an empty string, but null is
    // an error. The text is validated before it is dropped, so "abcde" with command held is still
    // refused. Control characters and the invisible joiner U+200D are refused too.
    const PlanCase cases[] = {
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":1,"text":"A"})",
         ok({{"keyCode", 0}, {"flags", 131072}, {"text", "A"}})},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":4,"text":"å"})",
         ok({{"keyCode", 0}, {"flags", 0x80000}, {"text", "å"}})},
        // Control and command drop the text; so does a modifier key.
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":8,"text":"a"})",
         ok({{"keyCode", 0}, {"flags", 0x100000}, {"text", ""}})},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":2,"text":"a"})",
         ok({{"keyCode", 0}, {"flags", 0x40000}, {"text", ""}})},
        {R"({"op":"live_key_plan","code":"ShiftLeft","modifiers":0,"text":"x"})",
         ok({{"keyCode", 56}, {"flags", 0}, {"text", ""}})},
        {R"({"op":"live_key_plan","code":"Digit1","modifiers":3.0})",
         ok({{"keyCode", 18}, {"flags", 0x60000}, {"text", ""}})},
        {R"({"op":"live_key_plan","code":"KeyE","modifiers":0,"text":"e\u0301ab"})",
         ok({{"keyCode", 14}, {"flags", 0}, {"text", "e\u0301ab"}})},
        {R"({"op":"live_key_plan","code":"KeyE","modifiers":0,"text":"😀😀😀😀"})",
         ok({{"keyCode", 14}, {"flags", 0}, {"text", "😀😀😀😀"}})},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":0,"text":""})",
         ok({{"keyCode", 0}, {"flags", 0}, {"text", ""}})},
        // Errors, first failing check first.
        {R"({"op":"live_key_plan","code":"keya","modifiers":0})", error("unsupported_code")},
        {R"({"op":"live_key_plan","code":"CapsLock","modifiers":0})", error("unsupported_code")},
        {R"({"op":"live_key_plan","code":65,"modifiers":0})", error("unsupported_code")},
        {R"({"op":"live_key_plan","modifiers":"x","text":7})", error("unsupported_code")},
        {R"({"op":"live_key_plan","code":"KeyA","text":"a"})", error("invalid_modifiers")},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":16,"text":7})",
         error("invalid_modifiers")},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":0,"text":"abcde"})",
         error("invalid_text")},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":8,"text":"abcde"})",
         error("invalid_text")},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":0,"text":"a\n"})",
         error("invalid_text")},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":0,"text":"\t"})",
         error("invalid_text")},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":0,"text":"a\u200db"})",
         error("invalid_text")},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":0,"text":5})", error("invalid_text")},
        {R"({"op":"live_key_plan","code":"KeyA","modifiers":0,"text":null})",
         error("invalid_text")},
    };
    for (const auto& c : cases) {
        Harness h;
        EXPECT_EQ(h.call(c.request), c.expected) << c.request;
    }
}

// Both requests claim to be remote but name no owner, which the remote target check would refuse.
// Success therefore shows that this check is not run.
TEST(PlanOps, RunNoGuardAndPostNothing) {
    Harness h;
    // With both settings off, an operation that went through the input guards would fail here.
    h.platform.postEventAccess = false;
    h.platform.eventSourceAvailable = false;
    EXPECT_EQ(h.call(R"({"op":"key_plan","keys":["a"],"remote":true})")["ok"], true);
    EXPECT_EQ(h.call(R"({"op":"live_key_plan","code":"KeyA","modifiers":0,"remote":true})")["ok"],
              true);
    // One harness serves both calls, so the empty log covers the two of them.
    EXPECT_TRUE(h.platform.log.empty());
}

}  // namespace
}  // namespace pokelet_test
