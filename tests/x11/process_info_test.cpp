// Application ids of sandboxed processes, read from what /proc shows of them.
#include <gtest/gtest.h>

#include "peerlet/x11/process_info.h"

namespace {

using peerlet::x11::flatpakIdFromInfo;
using peerlet::x11::snapNameFromCgroup;

TEST(ProcessInfoTest, FlatpakIdComesFromTheApplicationGroup) {
    struct Case {
        const char* info;
        std::optional<std::string> id;
    };
    // A name counts only under [Application]: the name=not-this of the group before it is passed
    // over, and com.example.App is read although no newline ends it. An empty name gives nullopt,
    // not an empty id.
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

TEST(ProcessInfoTest, SnapNameComesFromItsUnit) {
    struct Case {
        const char* cgroup;
        std::optional<std::string> name;
    };
    // In the first row the name is what stands between the first two dots of the unit, so
    // snap.firefox.firefox-4f2a.scope gives firefox and not firefox-4f2a. A session scope or an
    // empty text names no snap and gives nullopt.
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

}  // namespace
