// SPDX-License-Identifier: Apache-2.0
// Application ids of sandboxed processes, read from what /proc shows of them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "linux/proc.h"

namespace {

namespace fs = std::filesystem;
using linux::flatpakIdFromInfo;
using linux::flatpakIdUnderRoot;
using linux::readProcess;
using linux::snapNameFromCgroup;

// A name counts only inside the [Application] group: the second case puts name=not-this under
// [Instance] first and must still yield com.example.App, whose line also lacks a final newline. An
// empty value gives nullopt, not an empty id.
TEST(ProcessInfoTest, FlatpakIdComesFromTheApplicationGroup) {
    struct Case {
        const char* info;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"[Application]\nname=org.gnome.TextEditor\nruntime=runtime/org.gnome.Platform\n",
         "org.gnome.TextEditor"},
        {"[Instance]\nname=not-this\n\n[Application]\nname=com.example.App", "com.example.App"},
        {"[Runtime]\nname=org.gnome.Platform\n", std::nullopt},
        {"[Application]\nname=\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flatpakIdFromInfo(c.info), c.id) << c.info;
    }
}

// The expected name is the part between "snap." and the next dot, so
// snap.firefox.firefox-4f2a.scope gives firefox, without the rest of the unit name.
TEST(ProcessInfoTest, SnapNameComesFromItsUnit) {
    struct Case {
        const char* cgroup;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "snap.firefox.firefox-4f2a.scope\n",
         "firefox"},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"0::/system.slice/mysnap.service\n", std::nullopt},  // "snap." inside a word
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapNameFromCgroup(c.cgroup), c.name) << c.cgroup;
    }
}

// A process chooses its own root directory, and with it what peerlet finds
// at .flatpak-info there. Only a small regular file is read; a FIFO must not
// block and an endless device must not be read to its end.
TEST(ProcessInfoTest, FlatpakInfoIsReadOnlyFromASmallRegularFile) {
    const fs::path root = fs::temp_directory_path() / ("flatpak-root-" + std::to_string(getpid()));
    const fs::path info = root / ".flatpak-info";
    const std::string valid = "[Application]\nname=org.example.Editor\n";
    struct Case {
        const char* what;
        // Runs once the root exists and is empty, and puts the case's entry at info. The lambdas
        // capture root, info and valid by reference.
        std::function<void()> make;
        std::optional<std::string> id;
    };
    // The oversized file starts with the same valid text and only then adds 65536 filler bytes,
    // 65574 in all, so its size alone can be what denies it an id.
    const Case cases[] = {
        {"regular file", [&] { std::ofstream(info) << valid; }, "org.example.Editor"},
        {"nothing there", [] {}, std::nullopt},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(info.c_str(), 0600), 0); }, std::nullopt},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", info); }, std::nullopt},
        {"link to a regular file",
         [&] {
             // The target holds valid contents, so nullopt can only come from refusing the link
             // itself.
             std::ofstream(root / "elsewhere") << valid;
             fs::create_symlink(root / "elsewhere", info);
         },
         std::nullopt},
        {"directory", [&] { fs::create_directory(info); }, std::nullopt},
        {"file over 64 KiB", [&] { std::ofstream(info) << valid << std::string(64 * 1024, '#'); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh root, since mkfifo and create_symlink fail where the previous
        // case left an entry. Links are removed without touching their targets.
        fs::remove_all(root);
        fs::create_directories(root);
        c.make();
        EXPECT_EQ(flatpakIdUnderRoot(root.string()), c.id) << c.what;
    }
    fs::remove_all(root);
}

TEST(ProcessInfoTest, ReadsALiveProcessAndNothingOfAGoneOne) {
    const auto self = readProcess(getpid());
    ASSERT_TRUE(self);
    // The kernel ends comm with a newline, which getline drops, so command is expected without
    // one.
    std::ifstream commFile("/proc/self/comm");
    std::string comm;
    std::getline(commFile, comm);
    EXPECT_EQ(self->command, comm);
    EXPECT_EQ(self->executable, fs::read_symlink("/proc/self/exe").string());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit keeps the child from running the test runner's exit handlers or flushing its
        // copied output buffers.
        _exit(0);
    }
    // Until it is reaped, an exited child is a zombie that still has a /proc entry, so the wait
    // has to come before the lookup.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(readProcess(child)) << "a reaped process";
    EXPECT_FALSE(readProcess(0));
    EXPECT_FALSE(readProcess(-3));
}

}  // namespace
