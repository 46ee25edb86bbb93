// SPDX-License-Identifier: Apache-2.0
// The examples of docs/protocol.md, sent to the built helpers on a private
// X display of 1920 x 1080 with one window. An example is a request line
// ("    > ...") and the answer line after it ("    < ..."), in the part of
// the document that names the helper ("# peerlet", "# pokelet"); "→" and
// "←" stand for ">" and "<". Each
// helper gets its examples in the document's order, as one host would send
// them, and each answer must match the documented one: the same members
// with the same values, except that a text shown shortened ("...") only has
// to begin as shown, and a release ("version") only has to be text.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/shell.h"
#include "tests/support/xvfb.h"

namespace {

using nlohmann::json;

struct Example {
    int line;  // in the document, for messages
    std::string request;
    json answer;
};

struct Examples {
    std::vector<Example> peerlet, pokelet;
    std::vector<std::string> faults;  // the document's own mistakes
};

Examples examplesIn(const std::string& path) {
    Examples found;
    std::ifstream in(path);
    std::vector<Example>* part = nullptr;
    std::string text;
    std::optional<Example> pending;
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        if (text.starts_with("# ")) {
            part = text == "# peerlet"   ? &found.peerlet
                   : text == "# pokelet" ? &found.pokelet
                                         : nullptr;
            continue;
        }
        // Arrows are read as the signs they stand for.
        for (auto [arrow, sign] :
             {std::pair{"    \u2192", "    >"}, std::pair{"    \u2190", "    <"}}) {
            if (text.starts_with(arrow)) {
                text = sign + text.substr(std::string_view(arrow).size());
            }
        }
        const bool request = text == "    >" || text.starts_with("    > ");
        const bool answer = text.starts_with("    < ");
        if (!request && !answer) {
            continue;
        }
        if (part == nullptr) {
            found.faults.push_back(where + "an example outside the parts of the helpers");
        } else if (request) {
            if (pending) {
                found.faults.push_back(where + "a request after a request without its answer");
            }
            pending = Example{number, text.size() > 6 ? text.substr(6) : "", {}};
        } else if (!pending) {
            found.faults.push_back(where + "an answer without its request");
        } else {
            pending->answer = json::parse(text.substr(6), nullptr, false);
            if (pending->answer.is_discarded()) {
                found.faults.push_back(where + "an answer that is not JSON");
            }
            part->push_back(*pending);
            pending.reset();
        }
    }
    if (pending) {
        found.faults.push_back("a last request without its answer");
    }
    return found;
}

// The place of a member or element inside `where`.
std::string inside(const std::string& where, std::string_view name) {
    std::string at = where;
    at += '/';
    at += name;
    return at;
}

// How `got` differs from `want`, the documented answer; "" when it matches.
std::string differenceAt(const std::string& where, const json& want, const json& got) {
    if (want.is_string()) {
        const auto& shown = want.get_ref<const std::string&>();
        std::string_view stem = shown;
        for (std::string_view cut : {"...", "\u2026"}) {
            if (stem.ends_with(cut)) {
                stem.remove_suffix(cut.size());
            }
        }
        if (stem.size() < shown.size()) {
            return got.is_string() && got.get_ref<const std::string&>().starts_with(stem)
                       ? ""
                       : where + " does not begin with \"" + std::string(stem) + "\"";
        }
        if (where.ends_with("/version")) {
            return got.is_string() ? "" : where + " is not text";
        }
    }
    if (want.is_number() && got.is_number()) {
        return want.get<double>() == got.get<double>() ? "" : where + " is " + got.dump();
    }
    if (want.type() != got.type()) {
        return where + " is " + got.dump() + ", not like " + want.dump();
    }
    if (want.is_object()) {
        for (const auto& [name, value] : want.items()) {
            if (!got.contains(name)) {
                return inside(where, name) + " is missing";
            }
            if (auto d = differenceAt(inside(where, name), value, got[name]); !d.empty()) {
                return d;
            }
        }
        for (const auto& [name, value] : got.items()) {
            if (!want.contains(name)) {
                return inside(where, name) + " is not documented";
            }
        }
        return "";
    }
    if (want.is_array()) {
        if (want.size() != got.size()) {
            return where + " has " + std::to_string(got.size()) + " elements";
        }
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (auto d = differenceAt(inside(where, std::to_string(i)), want[i], got[i]);
                !d.empty()) {
                return d;
            }
        }
        return "";
    }
    return want == got ? "" : where + " is " + got.dump();
}

void expectAnswers(const char* program, const std::vector<Example>& examples,
                   const std::vector<std::string>& env) {
    std::string input;
    for (const auto& e : examples) {
        input += e.request + "\n";
    }
    const auto answers = host_test::answersOf(program, input, env);
    ASSERT_EQ(answers.size(), examples.size());
    for (std::size_t i = 0; i < examples.size(); ++i) {
        EXPECT_EQ(differenceAt("answer", examples[i].answer, answers[i]), "")
            << "protocol.md line " << examples[i].line << ": " << examples[i].request << "\n"
            << "documented: " << examples[i].answer.dump() << "\n"
            << "answered:   " << answers[i].dump();
    }
}

TEST(DocumentedExamples, AnswerAsDocumented) {
    const Examples examples = examplesIn(PROTOCOL_DOC);
    EXPECT_EQ(examples.faults, std::vector<std::string>{});
    // Every section's examples are found: a change of the format the parser
    // reads must not leave the test with nothing to check.
    EXPECT_GE(examples.peerlet.size(), 8u);
    EXPECT_GE(examples.pokelet.size(), 20u);

    test_support::Xvfb xvfb;
    ASSERT_TRUE(xvfb.running());
    const std::vector<std::string> env{"DISPLAY=" + xvfb.display()};
    // A capture needs an application on the display.
    auto window = host_test::shell("xlogo -geometry 100x100+0+0 >/dev/null 2>&1 & echo $!", env);
    ASSERT_EQ(window.exitStatus, 0);
    ASSERT_TRUE(host_test::waitFor([&] {
        return host_test::shell("xwininfo -name xlogo", env).out.find("IsViewable") !=
               std::string::npos;
    })) << "xlogo did not come up";

    expectAnswers(PEERLET_PROGRAM, examples.peerlet, env);
    expectAnswers(POKELET_PROGRAM, examples.pokelet, env);
    host_test::shell("kill " + window.out);
}

}  // namespace
