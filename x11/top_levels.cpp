// SPDX-License-Identifier: Apache-2.0
#include "x11/top_levels.h"

#include "x11/reply.h"

namespace x11 {

namespace {

// How deep below a frame a client window is looked for.
constexpr int kMaxClientDepth = 3;

}  // namespace

std::optional<std::vector<xcb_window_t>> stackedFrames(const Connection& c) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
    if (!tree) {
        return std::nullopt;
    }
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(tree.get()));
}

std::vector<xcb_window_t> findClients(const Connection& c,
                                      const std::vector<xcb_window_t>& frames) {
    xcb_connection_t* conn = c.get();
    std::vector<xcb_window_t> clients = frames;
    struct Pending {
        std::size_t top;
        xcb_window_t window;
    };
    std::vector<Pending> level;
    level.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        level.push_back({i, frames[i]});
    }
    std::vector<bool> found(frames.size(), false);
    for (int depth = 0; depth < kMaxClientDepth && !level.empty(); ++depth) {
        std::vector<xcb_get_property_cookie_t> stateCookies;
        std::vector<xcb_query_tree_cookie_t> treeCookies;
        stateCookies.reserve(level.size());
        treeCookies.reserve(level.size());
        for (const auto& p : level) {
            stateCookies.push_back(
                xcb_get_property(conn, 0, p.window, c.atoms().wmState, XCB_ATOM_ANY, 0, 0));
            treeCookies.push_back(xcb_query_tree(conn, p.window));
        }
        // Each window's two replies are read in the order they were asked
        // for: libxcb finds a reply that was read ahead by walking its list
        // of pending replies, so reading out of order costs time quadratic
        // in the number of windows.
        std::vector<Pending> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            Reply<xcb_get_property_reply_t> state(
                xcb_get_property_reply(conn, stateCookies[i], nullptr));
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, treeCookies[i], nullptr));
            if (state && state->type != XCB_ATOM_NONE && !found[level[i].top]) {
                found[level[i].top] = true;
                clients[level[i].top] = level[i].window;
            }
            if (tree) {
                const xcb_window_t* kids = xcb_query_tree_children(tree.get());
                int count = xcb_query_tree_children_length(tree.get());
                for (int k = count - 1; k >= 0; --k) {  // topmost child first
                    next.push_back({level[i].top, kids[k]});
                }
            }
        }
        // Frames whose client turned up at this level need no deeper look.
        std::erase_if(next, [&](const Pending& p) { return found[p.top]; });
        level = std::move(next);
    }
    return clients;
}

std::optional<std::vector<TopLevelWindow>> topLevelWindows(const Connection& c) {
    auto frames = stackedFrames(c);
    if (!frames) {
        return std::nullopt;
    }
    std::vector<xcb_window_t> clients = findClients(c, *frames);
    std::vector<TopLevelWindow> tops;
    tops.reserve(frames->size());
    for (std::size_t i = 0; i < frames->size(); ++i) {
        tops.push_back({(*frames)[i], clients[i]});
    }
    return tops;
}

}  // namespace x11
