// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/window_tree.h"

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <functional>
#include <tuple>
#include <unordered_map>

#include "peerlet/x11/descendants.h"
#include "peerlet/x11/window_layout.h"
#include "x11/client_pids.h"
#include "x11/top_levels.h"

namespace peerlet::x11 {

namespace {

// Longest property value read, in 32-bit units.
constexpr std::uint32_t kMaxPropertyWords = 1024;

// Property text as UTF-8: STRING is Latin-1; anything else is taken as UTF-8
// with malformed sequences replaced.
std::optional<std::string> propertyText(const Reply<xcb_get_property_reply_t>& reply) {
    // Text comes in 8-bit units, and a property that is not set comes back with type None.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) {
        return std::nullopt;
    }
    const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    int32_t length = xcb_get_property_value_length(reply.get());
    UErrorCode status = U_ZERO_ERROR;
    // One UTF-16 unit per byte is always enough: sequences of one to three bytes give one unit and
    // those of four bytes give two.
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    int32_t wideLength = 0;
    if (reply->type == XCB_ATOM_STRING) {
        for (int32_t i = 0; i < length; ++i) {
            // Latin-1 codes equal the first 256 Unicode code points. Without the unsigned cast a
            // byte such as 0xE9 could be sign-extended to 0xFFE9.
            wide[static_cast<std::size_t>(i)] = static_cast<unsigned char>(data[i]);
        }
        wideLength = length;
    } else {
        u_strFromUTF8WithSub(wide.data(), length, &wideLength, data, length, 0xFFFD, nullptr,
                             &status);
    }
    // Plain ASCII fills the buffer to its last unit, leaving no room for a terminator. ICU reports
    // that as a warning, which does not count as a failure here.
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    wide.resize(static_cast<std::size_t>(wideLength));
    std::string text;
    // This constructor refers to the buffer without copying it, so `wide` has to outlive the
    // conversion. The length is passed explicitly, so NULs inside the text survive, which the
    // splitting of WM_CLASS depends on.
    icu::UnicodeString(false, wide.data(), wideLength).toUTF8String(text);
    return text;
}

// The class half of WM_CLASS ("instance\0class\0"), of type STRING or
// UTF8_STRING. A value longer than the first read is read again whole: the
// class comes last, and a window hidden by its class must never go unnamed.
std::optional<std::string> classOf(const Connection& c, xcb_window_t window,
                                   Reply<xcb_get_property_reply_t> reply) {
    // Read again while it grows between reads (each change reported).
    for (int tries = 0; reply && reply->bytes_after > 0 && tries < 3; ++tries) {
        const std::uint32_t words =
            (static_cast<std::uint32_t>(xcb_get_property_value_length(reply.get())) +
             reply->bytes_after + 3) /
            4;
        xcb_connection_t* conn = c.get();
        reply = Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_ANY, 0, words),
            nullptr));
    }
    std::optional<std::string> text = propertyText(reply);
    std::size_t nul = text ? text->find('\0') : std::string::npos;
    if (nul == std::string::npos) {
        return std::nullopt;
    }
    std::string cls = text->substr(nul + 1);
    return cls.substr(0, cls.find('\0'));
}

// Asks for the geometry of every frame; the returned function collects it.
std::function<void()> requestGeometry(const Connection& c, std::vector<TopLevel>& tops,
                                      std::vector<bool>& alive) {
    std::vector<LayoutQuestions> asked;
    asked.reserve(tops.size());
    for (const auto& t : tops) {
        asked.push_back(askLayout(c, t.frame));
    }
    return [conn = c.get(), &tops, &alive, asked = std::move(asked)] {
        for (std::size_t i = 0; i < tops.size(); ++i) {
            TopLevel& t = tops[i];
            std::optional<WindowLayout> layout = layoutFrom(conn, asked[i]);
            if (!layout) {
                alive[i] = false;
                continue;
            }
            t.viewable = layout->viewable;
            t.inputOnly = layout->inputOnly;
            layout->place(t);
            if (auto bounding = layout->bounding()) {
                t.shape.assign(bounding->begin(), bounding->end());
                // Shape rectangles are relative to the inside corner; make them
                // relative to the outer corner of the border.
                for (auto& rect : t.shape) {
                    rect.x = static_cast<std::int16_t>(rect.x + t.border);
                    rect.y = static_cast<std::int16_t>(rect.y + t.border);
                }
            } else {
                std::uint16_t w = static_cast<std::uint16_t>(t.width + 2 * t.border);
                std::uint16_t h = static_cast<std::uint16_t>(t.height + 2 * t.border);
                t.shape = {xcb_rectangle_t{0, 0, w, h}};
            }
        }
    };
}

// Used for fresh and for remembered answers alike, so both fill the same fields. The frame, the
// client and its clientPid are left alone.
void setStated(TopLevel& t, const StatedProperties& stated) {
    t.wmClass = stated.wmClass;
    t.name = stated.name;
    t.claimedPid = stated.claimedPid;
    t.gtkApplicationId = stated.gtkApplicationId;
}

// Reads the properties of each window's client, all asked before any answer
// is awaited, and keeps what each stated in `followed`.
void readStatedProperties(const Connection& c, const std::vector<TopLevel*>& tops,
                          FollowedWindows& followed) {
    xcb_connection_t* conn = c.get();
    const ::x11::Atoms& atoms = c.atoms();
    struct Cookies {
        xcb_get_property_cookie_t wmClass, pid, netName, wmName, gtkId;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(tops.size());
    for (const TopLevel* t : tops) {
        auto get = [&](xcb_atom_t prop, xcb_atom_t type) {
            return xcb_get_property(conn, 0, t->client, prop, type, 0, kMaxPropertyWords);
        };
        cookies.push_back(
            {get(XCB_ATOM_WM_CLASS, XCB_ATOM_ANY), get(atoms.netWmPid, XCB_ATOM_CARDINAL),
             get(atoms.netWmName, atoms.utf8String), get(XCB_ATOM_WM_NAME, XCB_ATOM_ANY),
             get(atoms.gtkApplicationId, atoms.utf8String)});
    }
    for (std::size_t i = 0; i < tops.size(); ++i) {
        auto reply = [&](xcb_get_property_cookie_t cookie) {
            return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(conn, cookie, nullptr));
        };
        StatedProperties stated;
        stated.wmClass = classOf(c, tops[i]->client, reply(cookies[i].wmClass));
        if (auto pid = ::x11::cardinalValue(reply(cookies[i].pid).get())) {
            stated.claimedPid = *pid;
        }
        auto netName = propertyText(reply(cookies[i].netName));
        auto wmName = propertyText(reply(cookies[i].wmName));
        stated.name = netName ? netName : wmName;
        stated.gtkApplicationId = propertyText(reply(cookies[i].gtkId));
        setStated(*tops[i], stated);
        followed.keepStated(tops[i]->client, std::move(stated));
    }
}

// The children of the root, bottom-most first.
std::vector<xcb_window_t> readStackedFrames(const Connection& c) {
    check(c);
    auto frames = ::x11::stackedFrames(c);
    if (!frames) {
        check(c);
        throw PlatformError("cannot read the window tree");
    }
    return std::move(*frames);
}

// One top-level per frame, nothing but the frame known yet.
std::vector<TopLevel> topLevelsOf(const std::vector<xcb_window_t>& frames) {
    // Entry i belongs to frames[i]. The callers index their other lists the same way, so the order
    // must not change before those are joined.
    std::vector<TopLevel> tops(frames.size());
    for (std::size_t i = 0; i < tops.size(); ++i) {
        tops[i].frame = frames[i];
    }
    return tops;
}

}  // namespace

std::vector<TopLevel> walkTopLevels(const Connection& c) {
    const std::vector<xcb_window_t> frames = readStackedFrames(c);
    std::vector<TopLevel> tops = topLevelsOf(frames);

    std::vector<xcb_window_t> clients = ::x11::findClients(c, frames);
    for (std::size_t i = 0; i < tops.size(); ++i) {
        tops[i].client = clients[i];
    }
    // The rest goes out in one batch and its answers are collected in the
    // order they were asked for: one wait for the server, and each reply
    // found at the head of libxcb's list of pending replies.
    std::vector<bool> alive(tops.size(), true);
    std::function<void()> geometry = requestGeometry(c, tops, alive);
    ::x11::ClientPidQuery pidQuery(c, clients);
    geometry();
    ::x11::ClientPids pids = pidQuery.collect();
    for (auto& t : tops) {
        t.clientPid = pids.of(t.client);
    }
    check(c);

    std::vector<TopLevel> result;
    result.reserve(tops.size());
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (alive[i]) {
            result.push_back(std::move(tops[i]));
        }
    }
    return result;
}

namespace {

// walkScreen for the top-levels `frames`, in that order.
ScreenWindows walkFrames(const Connection& c, const std::vector<xcb_window_t>& frames,
                         FollowedWindows* followed) {
    // Without a tracker the walk is a single look at the screen. With one, following has to begin
    // first, or a change between the reading and the following could go unseen.
    if (followed != nullptr) {
        // Before their geometry and shapes are asked for.
        for (xcb_window_t frame : frames) {
            followed->follow(c, frame, /*topLevel=*/true);
        }
    }
    std::vector<TopLevel> tops = topLevelsOf(frames);
    std::vector<bool> alive(tops.size(), true);
    // The geometry travels with the first level of the walk, and is
    // collected before that level's answers, in the order it was asked for.
    std::function<void()> geometry = requestGeometry(c, tops, alive);
    std::vector<Subtree> inside =
        walkDescendants(c, frames, /*withWmState=*/true, geometry, followed);
    check(c);
    ScreenWindows screen;
    screen.tops.reserve(tops.size());
    screen.inside.reserve(tops.size());
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (!alive[i]) {
            continue;
        }
        // The client and its process come out of the subtree just walked, so it has to be used
        // before it is moved into the result two lines on.
        std::tie(tops[i].client, tops[i].clientPid) = clientOf(tops[i].frame, inside[i]);
        // Both lists grow together, so that one index names a top-level and its subtree;
        // embeddedIn() and walkScreenAgain() rely on that.
        screen.tops.push_back(std::move(tops[i]));
        screen.inside.push_back(std::move(inside[i]));
    }
    return screen;
}

}  // namespace

ScreenWindows walkScreen(const Connection& c, FollowedWindows* followed) {
    return walkFrames(c, readStackedFrames(c), followed);
}

// Walks only the frames that are new or changed and copies the others from `last`, in the present
// stacking order. If `last` held 1, 2, 3, the root now lists 3, 1, 4 and 1 is marked changed, then
// 1 and 4 are walked, 3 is copied and 2 drops out.
ScreenWindows walkScreenAgain(const Connection& c, FollowedWindows& followed,
                              const ScreenWindows& last,
                              const std::unordered_set<xcb_window_t>& changed) {
    const std::vector<xcb_window_t> frames = readStackedFrames(c);
    // Windows that had gone during the last walk are not in it, so an id that turns up again is
    // walked as new.
    std::unordered_map<xcb_window_t, std::size_t> lastIndex;
    for (std::size_t i = 0; i < last.tops.size(); ++i) {
        lastIndex.emplace(last.tops[i].frame, i);
    }
    std::vector<xcb_window_t> toWalk;
    for (xcb_window_t frame : frames) {
        if (!lastIndex.contains(frame) || changed.contains(frame)) {
            toWalk.push_back(frame);
        }
    }
    ScreenWindows walked = walkFrames(c, toWalk, &followed);
    std::unordered_map<xcb_window_t, std::size_t> walkedIndex;
    for (std::size_t i = 0; i < walked.tops.size(); ++i) {
        walkedIndex.emplace(walked.tops[i].frame, i);
    }
    ScreenWindows screen;
    screen.tops.reserve(frames.size());
    screen.inside.reserve(frames.size());
    for (xcb_window_t frame : frames) {
        // A fresh result takes precedence. Moving it out is fine because each frame occurs once in
        // the root's list.
        if (auto w = walkedIndex.find(frame); w != walkedIndex.end()) {
            screen.tops.push_back(std::move(walked.tops[w->second]));
            screen.inside.push_back(std::move(walked.inside[w->second]));
        } else if (!changed.contains(frame) && lastIndex.contains(frame)) {
            // Copied, as `last` stays the caller's. A changed frame that the new walk did not
            // return never gets here, so its outdated state is not brought back.
            const std::size_t i = lastIndex.at(frame);
            screen.tops.push_back(last.tops[i]);
            screen.inside.push_back(last.inside[i]);
        }
        // Otherwise it went while it was read.
    }
    return screen;
}

// Finds windows inside top-levels that belong to some other process, such as an icon embedded in a
// panel. Each entry carries the enclosing frame, the window and its process; geometry and stated
// properties keep their defaults.
std::vector<TopLevel> embeddedIn(const ScreenWindows& screen) {
    std::vector<TopLevel> embedded;
    for (std::size_t i = 0; i < screen.tops.size(); ++i) {
        const TopLevel& top = screen.tops[i];
        const Subtree& s = screen.inside[i];
        for (const auto& d : s.windows) {
            // The frame's maker (a window manager) and the client's own
            // windows are the top-level's; windows of nobody the server can
            // name go with their parent.
            if (!d.pid || d.pid == top.clientPid || d.pid == s.topLevelPid) {
                continue;
            }
            // Only the uppermost window of a process's branch is listed. With a client of process
            // 500, an icon of 700 is listed, a child of 700 directly in it is not, and a window of
            // 800 inside that one is. A negative parent means there is no parent in this list to
            // compare with.
            if (d.parent >= 0 && s.windows[static_cast<std::size_t>(d.parent)].pid == d.pid) {
                continue;
            }
            TopLevel t;
            t.frame = top.frame;
            t.client = d.window;
            t.clientPid = d.pid;
            embedded.push_back(std::move(t));
        }
    }
    return embedded;
}

std::vector<TopLevel> unnamedIn(const ScreenWindows& screen) {
    std::vector<TopLevel> unnamed;
    for (std::size_t i = 0; i < screen.tops.size(); ++i) {
        const TopLevel& top = screen.tops[i];
        for (const auto& d : screen.inside[i].windows) {
            if (!d.pid && d.window != top.client) {
                TopLevel t;
                t.frame = top.frame;
                t.client = d.window;
                unnamed.push_back(std::move(t));
            }
        }
    }
    return unnamed;
}

// Fills in the stated properties of every entry in all the lists. Clients whose answers `followed`
// still holds cost no request; the rest are gathered across the lists and asked in one batch,
// whose answers are then kept for the next call.
void readProperties(const Connection& c, const std::vector<std::vector<TopLevel>*>& windowLists,
                    FollowedWindows& followed) {
    std::vector<TopLevel*> unknown;
    for (std::vector<TopLevel>* list : windowLists) {
        for (TopLevel& t : *list) {
            if (const StatedProperties* known = followed.stated(t.client)) {
                setStated(t, *known);
            } else {
                // Points into the caller's lists, which therefore must not grow or be reordered
                // until the answers are stored.
                unknown.push_back(&t);
            }
        }
    }
    if (!unknown.empty()) {
        readStatedProperties(c, unknown, followed);
    }
    check(c);
}

}  // namespace peerlet::x11
