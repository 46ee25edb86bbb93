// SPDX-License-Identifier: Apache-2.0
// CommitText as pokelet calls it: the exact text in the focused GTK 4
// entry, "false" with nothing to take it. The caller is a Python client that
// a test copy of the extension admits as its helper (the installed one
// admits peerlet and pokelet alone).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/gnome/gnome_shell.h"
#include "tests/support/piped_child.h"

namespace gnome_test {
namespace {

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::seconds(60);

// The extension, copied, admitting the Python interpreter.
class AdmittingCopy {
  public:
    AdmittingCopy() {
        std::string folder = (fs::temp_directory_path() / "gnome-extension.XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            return;
        }
        root_ = folder;
        const fs::path from(GNOME_EXTENSION_DIR);
        dir_ = root_ / from.filename();
        fs::copy(from, dir_, fs::copy_options::recursive);
        std::ofstream(dir_ / "helpers.json")
            << "{\"helpers\": [\"" << fs::canonical("/usr/bin/python3").string() << "\"]}\n";
    }
    ~AdmittingCopy() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    AdmittingCopy(const AdmittingCopy&) = delete;
    AdmittingCopy& operator=(const AdmittingCopy&) = delete;
    std::string dir() const { return dir_.string(); }

  private:
    fs::path root_, dir_;
};

std::string commit(const GnomeShell& shell, const std::string& text) {
    std::string out;
    shell.runTool({"/usr/bin/python3", COMMIT_TEXT_PROGRAM, text}, &out);
    return out;
}

TEST(CommitText, ReachesTheFocusedEntryExactlyAndNothingElse) {
    AdmittingCopy extension;
    GnomeShellOptions options;
    options.extensions = {extension.dir()};
    GnomeShell shell(options);
    if (!shell.running()) {
        GTEST_SKIP() << "GNOME Shell cannot start here: " << shell.failure();
    }
    EXPECT_EQ(commit(shell, "x"), "False\n");

    test_support::PipedChild entry(ENTRY_WINDOW_PROGRAM, {}, shell.environment());
    ASSERT_NE(entry.readLines(1, kLimit).find("shown"), std::string::npos);
    const std::string text = "h\u00e9llo \u20ac \u6f22\u5b57 \U0001f389";
    EXPECT_EQ(commit(shell, text), "True\n");
    const std::string seen = entry.readLines(1, kLimit);
    ASSERT_TRUE(seen.starts_with("text ")) << seen;
    EXPECT_EQ(nlohmann::json::parse(seen.substr(5)), text);
}

}  // namespace
}  // namespace gnome_test
