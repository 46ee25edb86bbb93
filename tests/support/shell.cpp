// SPDX-License-Identifier: Apache-2.0
#include "tests/support/shell.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace host_test {

test_support::ChildResult shell(const std::string& script,
                                const std::vector<std::string>& environment) {
    // /bin/sh reads the script from its standard input.
    return test_support::runChild("/bin/sh", script + "\n", environment);
}

std::vector<nlohmann::json> answersOf(const char* program, const std::string& input,
                                      const std::vector<std::string>& environment) {
    test_support::ChildResult r = test_support::runChild(program, input, environment);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    std::vector<nlohmann::json> answers;
    for (const auto& line : test_support::lines(r.out)) {
        answers.push_back(nlohmann::json::parse(line));
    }
    return answers;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "host-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

ScratchDirectory::~ScratchDirectory() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

}  // namespace host_test
