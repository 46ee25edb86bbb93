// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/descendants.h"

#include "peerlet/x11/window_layout.h"
#include "x11/client_pids.h"

namespace peerlet::x11 {

namespace {

// A window whose children are still to be read. `top` selects the tree and `index` the entry in it
// that the replies are written to.
struct Pending {
    std::size_t top = 0;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::int32_t index = -1;  // in the subtree; -1: the top-level
    std::size_t depth = 0;
};

// The processes behind one level's windows, asked while the next level's
// tree is read.
struct LevelPids {
    // The level is copied here, because walkDescendants() replaces its own before the answers are
    // collected.
    std::vector<Pending> windows;
    ::x11::ClientPidQuery query;
};

std::vector<xcb_window_t> windowsOf(const std::vector<Pending>& level) {
    std::vector<xcb_window_t> out;
    out.reserve(level.size());
    for (const auto& p : level) {
        out.push_back(p.window);
    }
    return out;
}

}  // namespace

// Walks all trees together, breadth first: the requests for one level go out at once, then the
// replies are read in the same order and their children form the next level. The process ids are
// asked along the way but collected at the end, so that no level waits for them.
std::vector<Subtree> walkDescendants(const Connection& c,
                                     const std::vector<xcb_window_t>& topLevels, bool withWmState,
                                     const std::function<void()>& beforeFirstLevel,
                                     FollowedWindows* followed) {
    xcb_connection_t* conn = c.get();
    // Sized once and never grown, so that indices and references into it stay valid.
    std::vector<Subtree> trees(topLevels.size());
    std::vector<Pending> level;
    level.reserve(topLevels.size());
    for (std::size_t i = 0; i < topLevels.size(); ++i) {
        level.push_back({i, topLevels[i], -1, 0});
    }
    std::vector<LevelPids> pids;
    std::size_t total = 0;
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        std::vector<xcb_get_property_cookie_t> stateCookies;
        cookies.reserve(level.size());
        // All windows of a level have the same depth, so the first speaks for them all. With
        // kClientLevels at 3, depths 0, 1 and 2 are asked.
        bool askState = withWmState && level.front().depth < kClientLevels;
        if (followed != nullptr) {
            for (const auto& p : level) {
                followed->follow(c, p.window, p.depth == 0);
            }
        }
        for (const auto& p : level) {
            cookies.push_back(xcb_query_tree(conn, p.window));
            if (askState) {
                stateCookies.push_back(
                    xcb_get_property(conn, 0, p.window, c.atoms().wmState, XCB_ATOM_ANY, 0, 0));
            }
        }
        pids.push_back({level, ::x11::ClientPidQuery(c, windowsOf(level))});
        if (pids.size() == 1 && beforeFirstLevel) {
            beforeFirstLevel();
        }
        std::vector<Pending> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const Pending& p = level[i];
            if (askState) {
                Reply<xcb_get_property_reply_t> state(
                    xcb_get_property_reply(conn, stateCookies[i], nullptr));
                // The property was asked with length 0, which brings its type but no data. A type
                // other than None means that it is set.
                bool marked = state && state->type != XCB_ATOM_NONE;
                if (p.index < 0) {
                    trees[p.top].topLevelWmState = marked;
                } else {
                    trees[p.top].windows[static_cast<std::size_t>(p.index)].wmState = marked;
                }
            }
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, cookies[i], nullptr));
            if (!tree) {
                continue;  // gone meanwhile
            }
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            int count = xcb_query_tree_children_length(tree.get());
            Subtree& s = trees[p.top];
            for (int k = 0; k < count; ++k) {
                // Tested per child, so a window at the deepest level leaves the tree complete if
                // it has no children. `total` counts across all trees: once it is used up, every
                // further tree with children is marked incomplete.
                if (p.depth >= kMaxNestingDepth || s.windows.size() >= kMaxNestedWindows ||
                    total >= kMaxWalkedWindows) {
                    s.complete = false;
                    break;
                }
                // A parent is always listed before its children, and `parent` is its place in this
                // same list.
                s.windows.push_back({kids[k], p.index, p.depth + 1, std::nullopt, false});
                ++total;
                next.push_back(
                    {p.top, kids[k], static_cast<std::int32_t>(s.windows.size() - 1), p.depth + 1});
            }
        }
        level = std::move(next);
    }
    // Without top-levels the loop never ran, but the caller may still have replies to collect in
    // the callback.
    if (pids.empty() && beforeFirstLevel) {
        beforeFirstLevel();
    }
    for (auto& l : pids) {
        ::x11::ClientPids known = l.query.collect();
        for (const auto& p : l.windows) {
            if (p.index < 0) {
                trees[p.top].topLevelPid = known.of(p.window);
            } else {
                trees[p.top].windows[static_cast<std::size_t>(p.index)].pid = known.of(p.window);
            }
        }
    }
    // A window that is gone and a broken connection both look like a missing reply above; only
    // this check tells them apart.
    check(c);
    return trees;
}

std::pair<xcb_window_t, std::optional<std::int32_t>> clientOf(xcb_window_t topLevel,
                                                              const Subtree& s) {
    if (s.topLevelWmState) {
        return {topLevel, s.topLevelPid};
    }
    // Level by level; within a level the list runs bottom-most parent first
    // and bottom-most sibling first, so the last one marked is the topmost.
    const Descendant* found = nullptr;
    // The search ends after the first level with a mark. With windows 0 and 3 marked at depth 1
    // and another at depth 2, window 3 is the client.
    for (const auto& d : s.windows) {
        if (d.depth >= kClientLevels || (found != nullptr && d.depth > found->depth)) {
            break;
        }
        if (d.wmState) {
            found = &d;
        }
    }
    if (found == nullptr) {
        return {topLevel, s.topLevelPid};
    }
    return {found->window, found->pid};
}

// Asks for all windows of all subtrees first, then reads the answers in the same order.
std::vector<std::optional<std::vector<NestedWindow>>> readLayouts(
    const Connection& c, const std::vector<const Subtree*>& subtrees) {
    xcb_connection_t* conn = c.get();
    std::vector<std::vector<LayoutQuestions>> asked(subtrees.size());
    for (std::size_t s = 0; s < subtrees.size(); ++s) {
        for (const auto& d : subtrees[s]->windows) {
            asked[s].push_back(askLayout(c, d.window));
        }
    }
    std::vector<std::optional<std::vector<NestedWindow>>> layouts(subtrees.size());
    for (std::size_t s = 0; s < subtrees.size(); ++s) {
        std::vector<NestedWindow> layout;
        bool whole = true;
        for (std::size_t i = 0; i < asked[s].size(); ++i) {
            // Every reply is read, so that none is left waiting.
            std::optional<WindowLayout> read = layoutFrom(conn, asked[s][i]);
            if (!read) {
                // One unreadable window drops the whole layout: `parent` is an index into the
                // list, and leaving out an entry would shift those after it.
                whole = false;
                continue;
            }
            NestedWindow w;
            w.parent = subtrees[s]->windows[i].parent;
            w.drawn = read->viewable && !read->inputOnly;
            read->place(w);
            // Must follow place(), since the loop reads w.border. Without a bounding region
            // `shape` stays empty and `drawn` unchanged, so an empty shape on a drawn window means
            // that no region was given.
            if (auto bounding = read->bounding()) {
                // Shape rectangles start at the inside corner; boxes at the
                // outer corner of the border.
                for (const xcb_rectangle_t& r : *bounding) {
                    // With a border of 2, a rectangle at x -2 starts at 0 in the box.
                    std::int32_t x0 = r.x + w.border;
                    std::int32_t y0 = r.y + w.border;
                    w.shape.push_back({x0, y0, x0 + r.width, y0 + r.height});
                }
                if (w.shape.empty()) {
                    // An empty bounding region shows nothing.
                    w.drawn = false;
                }
            }
            layout.push_back(std::move(w));
        }
        if (whole) {
            layouts[s] = std::move(layout);
        }
    }
    check(c);
    return layouts;
}

}  // namespace peerlet::x11
