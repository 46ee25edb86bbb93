// SPDX-License-Identifier: Apache-2.0
// What the fixtures rely on when they run a desktop inside the Debian 13
// root: the host's kernel file systems there, a /tmp of its own, shared
// directories writable both ways and read-only ones read-only, mounts the
// host never sees, and the command under the process id the host started.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/shell.h"
#include "tests/trixie/root_session.h"
#include "tests/trixie/trixie_root.h"

namespace trixie {
namespace {

class InTheRoot : public testing::Test {
  protected:
    void SetUp() override {
        RootOrSkip made = readyRoot();
        if (!made.root) {
            GTEST_SKIP() << made.skipReason;
        }
        root_ = *made.root;
    }
    Root root_;
};

TEST_F(InTheRoot, TheHostsKernelFileSystemsAreThereAndTmpIsFresh) {
    // The root's own /tmp on disk holds a file the command must not see.
    const std::string stray = root_.dir + "/tmp/trixie-enter-stray";
    std::ofstream(stray) << "left behind";
    const struct {
        const char* check;
        const char* what;
    } cases[] = {
        {"test -r /proc/self/status", "/proc"},
        {"test -d /sys/class", "/sys"},
        {"test -c /dev/null", "/dev"},
        {"test -c /dev/pts/ptmx", "/dev/pts"},
        {"test \"$(stat -f -c %T /dev/shm)\" = tmpfs", "/dev/shm"},
        {"test \"$(stat -f -c %T /tmp)\" = tmpfs", "a tmpfs on /tmp"},
        {"test ! -e /tmp/trixie-enter-stray", "nothing of the root's own /tmp"},
        {"grep -q 'VERSION_CODENAME=trixie' /etc/os-release", "Debian 13"},
    };
    for (const auto& c : cases) {
        const test_support::ChildResult run = shellInRoot(root_, {}, c.check);
        EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << c.check << "\n" << run.err;
    }
    std::filesystem::remove(stray);
}

TEST_F(InTheRoot, BoundDirectoriesAreSharedWritableOrReadOnly) {
    host_test::ScratchDirectory writable;
    host_test::ScratchDirectory readOnly;
    std::ofstream(writable.path() + "/from-host") << "host";
    std::ofstream(readOnly.path() + "/from-host") << "host";
    const std::vector<Bind> binds = {{writable.path(), "/tmp/writable"},
                                     {readOnly.path(), "/tmp/readonly", true}};
    const test_support::ChildResult run = shellInRoot(root_, binds, R"sh(
set -e
test "$(cat /tmp/writable/from-host)" = host
echo inside >/tmp/writable/from-root
test "$(cat /tmp/readonly/from-host)" = host
if touch /tmp/readonly/from-root 2>/dev/null; then exit 1; fi
)sh");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(host_test::readFile(writable.path() + "/from-root"), "inside\n");
    EXPECT_FALSE(std::filesystem::exists(readOnly.path() + "/from-root"));
}

TEST_F(InTheRoot, TheCommandKeepsItsProcessIdAndItsMountsStayInside) {
    RootSession session(root_, "echo $$ >\"$XDG_RUNTIME_DIR/pid\"; exec sleep 600");
    ASSERT_TRUE(session.waitForText("pid", "\n", std::chrono::seconds(30)));
    EXPECT_EQ(session.file("pid"), std::to_string(session.pid()) + "\n");
    // While it runs, the host's mount table holds none of the root's mounts.
    const std::string hostMounts = host_test::readFile("/proc/self/mountinfo");
    EXPECT_EQ(hostMounts.find(" " + root_.dir + "/"), std::string::npos) << hostMounts;
}

// One desktop's processes check each other's executables (the extension and
// KWin read /proc/PID/exe): in one namespace that is the root's path; from a
// namespace of its own it would be the host's.
TEST_F(InTheRoot, ProcessesOfOneNamespaceSeeEachOthersExecutablesAtTheRootsPaths) {
    RootNamespace shared(root_, {});
    ASSERT_TRUE(shared.ready());
    auto line = [](const std::vector<std::string>& words) {
        std::string text;
        for (const std::string& word : words) {
            text += trixie::quoted(word) + " ";
        }
        return text;
    };
    const std::string readLink = "readlink /proc/$1/exe";
    const test_support::ChildResult run = host_test::shell(
        line(shared.command({"/bin/sleep", "600"})) + "& a=$!\n" +
        "until [ \"$(readlink /proc/$a/root)\" = " + trixie::quoted(root_.dir) +
        " ]; do sleep 0.01; done\n" + line(shared.command({"/bin/sh", "-c", readLink, "sh"})) +
        "\"$a\"\n" + line(commandInRoot(root_, {}, {"/bin/sh", "-c", readLink, "sh"})) +
        "\"$a\"\n" + "kill $a\n");
    EXPECT_EQ(run.out, "/usr/bin/sleep\n" + root_.dir + "/usr/bin/sleep\n") << run.err;
}

}  // namespace
}  // namespace trixie
