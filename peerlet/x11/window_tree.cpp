#include "peerlet/x11/window_tree.h"

#include <xcb/res.h>
#include <xcb/shape.h>

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstring>
#include <functional>
#include <unordered_map>

#include "peerlet/platform.h"

namespace peerlet::x11 {

namespace {

// The client and mask a client-id value answers for; they open the value.
xcb_res_client_id_spec_t clientIdOf(const xcb_res_client_id_value_t* value) {
    xcb_res_client_id_spec_t id;
    std::memcpy(&id, value, sizeof id);
    return id;
}

// How deep below a frame a client window is looked for.
constexpr int kMaxClientDepth = 3;
// Longest property value read, in 32-bit units.
constexpr std::uint32_t kMaxPropertyWords = 1024;

void findClients(const Connection& c, std::vector<TopLevel>& tops) {
    xcb_connection_t* conn = c.get();
    struct Pending {
        std::size_t top;
        xcb_window_t window;
    };
    std::vector<Pending> level;
    level.reserve(tops.size());
    for (std::size_t i = 0; i < tops.size(); ++i) {
        level.push_back({i, tops[i].frame});
    }
    std::vector<bool> found(tops.size(), false);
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
        for (std::size_t i = 0; i < level.size(); ++i) {
            Reply<xcb_get_property_reply_t> state(
                xcb_get_property_reply(conn, stateCookies[i], nullptr));
            if (state && state->type != XCB_ATOM_NONE && !found[level[i].top]) {
                found[level[i].top] = true;
                tops[level[i].top].client = level[i].window;
            }
        }
        std::vector<Pending> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, treeCookies[i], nullptr));
            if (!tree || found[level[i].top]) {
                continue;
            }
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            int count = xcb_query_tree_children_length(tree.get());
            for (int k = count - 1; k >= 0; --k) {  // topmost child first
                next.push_back({level[i].top, kids[k]});
            }
        }
        level = std::move(next);
    }
}

using PidMap = std::unordered_map<std::uint32_t, std::int32_t>;

// Asks for the X server's process id for the client of each window; the
// returned function collects the answer, keyed by resource base. Clients it
// cannot name (remote ones) are missing from the map.
std::function<PidMap()> requestClientPids(const Connection& c, const std::vector<TopLevel>& tops) {
    if (!c.hasResource() || tops.empty()) {
        return [] { return PidMap{}; };
    }
    std::uint32_t base = ~c.resourceMask();
    std::vector<xcb_res_client_id_spec_t> queries;
    std::unordered_map<std::uint32_t, bool> asked;
    for (const auto& t : tops) {
        if (asked.emplace(t.client & base, true).second) {
            queries.push_back({t.client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
        }
    }
    xcb_connection_t* conn = c.get();
    auto cookie =
        xcb_res_query_client_ids(conn, static_cast<std::uint32_t>(queries.size()), queries.data());
    return [conn, cookie, base] {
        PidMap pids;
        Reply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(conn, cookie, nullptr));
        if (!reply) {
            return pids;
        }
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
             xcb_res_client_id_value_next(&it)) {
            const xcb_res_client_id_spec_t id = clientIdOf(it.data);
            if ((id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                xcb_res_client_id_value_value_length(it.data) >= 1) {
                std::uint32_t pid = xcb_res_client_id_value_value(it.data)[0];
                pids[id.client & base] = static_cast<std::int32_t>(pid);
            }
        }
        return pids;
    };
}

// Property text as UTF-8: STRING is Latin-1; anything else is taken as UTF-8
// with malformed sequences replaced.
std::optional<std::string> propertyText(const Reply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) {
        return std::nullopt;
    }
    const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    int32_t length = xcb_get_property_value_length(reply.get());
    UErrorCode status = U_ZERO_ERROR;
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    int32_t wideLength = 0;
    if (reply->type == XCB_ATOM_STRING) {
        for (int32_t i = 0; i < length; ++i) {
            wide[static_cast<std::size_t>(i)] = static_cast<unsigned char>(data[i]);
        }
        wideLength = length;
    } else {
        u_strFromUTF8WithSub(wide.data(), length, &wideLength, data, length, 0xFFFD, nullptr,
                             &status);
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    wide.resize(static_cast<std::size_t>(wideLength));
    std::string text;
    icu::UnicodeString(false, wide.data(), wideLength).toUTF8String(text);
    return text;
}

// Asks for the geometry of every frame; the returned function collects it.
std::function<void()> requestGeometry(const Connection& c, std::vector<TopLevel>& tops,
                                      std::vector<bool>& alive) {
    xcb_connection_t* conn = c.get();
    std::vector<xcb_get_window_attributes_cookie_t> attrs;
    std::vector<xcb_get_geometry_cookie_t> geoms;
    std::vector<xcb_shape_get_rectangles_cookie_t> shapes;
    for (const auto& t : tops) {
        attrs.push_back(xcb_get_window_attributes(conn, t.frame));
        geoms.push_back(xcb_get_geometry(conn, t.frame));
        if (c.hasShape()) {
            shapes.push_back(xcb_shape_get_rectangles(conn, t.frame, XCB_SHAPE_SK_BOUNDING));
        }
    }
    bool shaped = c.hasShape();
    return [conn, shaped, &tops, &alive, attrs, geoms, shapes] {
        for (std::size_t i = 0; i < tops.size(); ++i) {
            TopLevel& t = tops[i];
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(conn, attrs[i], nullptr));
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, geoms[i], nullptr));
            Reply<xcb_shape_get_rectangles_reply_t> s;
            if (shaped) {
                s.reset(xcb_shape_get_rectangles_reply(conn, shapes[i], nullptr));
            }
            if (!a || !g) {
                alive[i] = false;
                continue;
            }
            t.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            t.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
            t.x = g->x;
            t.y = g->y;
            t.width = g->width;
            t.height = g->height;
            t.border = g->border_width;
            if (s) {
                const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(s.get());
                int n = xcb_shape_get_rectangles_rectangles_length(s.get());
                t.shape.assign(r, r + n);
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

// Asks for the properties of every client; the returned function collects them.
std::function<void()> requestProperties(const Connection& c, std::vector<TopLevel>& tops) {
    xcb_connection_t* conn = c.get();
    const Atoms& atoms = c.atoms();
    struct Cookies {
        xcb_get_property_cookie_t wmClass, pid, netName, wmName, gtkId;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(tops.size());
    for (const auto& t : tops) {
        auto get = [&](xcb_atom_t prop, xcb_atom_t type) {
            return xcb_get_property(conn, 0, t.client, prop, type, 0, kMaxPropertyWords);
        };
        cookies.push_back(
            {get(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING), get(atoms.netWmPid, XCB_ATOM_CARDINAL),
             get(atoms.netWmName, atoms.utf8String), get(XCB_ATOM_WM_NAME, XCB_ATOM_ANY),
             get(atoms.gtkApplicationId, atoms.utf8String)});
    }
    return [conn, &tops, cookies] {
        for (std::size_t i = 0; i < tops.size(); ++i) {
            TopLevel& t = tops[i];
            auto reply = [&](xcb_get_property_cookie_t cookie) {
                return Reply<xcb_get_property_reply_t>(
                    xcb_get_property_reply(conn, cookie, nullptr));
            };
            if (auto wmClass = propertyText(reply(cookies[i].wmClass))) {
                // "instance\0class\0": the class is the second string.
                std::size_t nul = wmClass->find('\0');
                if (nul != std::string::npos) {
                    std::string cls = wmClass->substr(nul + 1);
                    cls = cls.substr(0, cls.find('\0'));
                    t.wmClass = cls;
                }
            }
            auto pid = reply(cookies[i].pid);
            if (pid && pid->type == XCB_ATOM_CARDINAL && pid->format == 32 &&
                xcb_get_property_value_length(pid.get()) >= 4) {
                t.claimedPid =
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
            }
            auto netName = propertyText(reply(cookies[i].netName));
            auto wmName = propertyText(reply(cookies[i].wmName));
            t.name = netName ? netName : wmName;
            t.gtkApplicationId = propertyText(reply(cookies[i].gtkId));
        }
    };
}

}  // namespace

std::vector<TopLevel> walkTopLevels(const Connection& c, unsigned detail) {
    c.check();
    xcb_connection_t* conn = c.get();
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn, xcb_query_tree(conn, c.root()), nullptr));
    if (!tree) {
        c.check();
        throw PlatformError("cannot read the window tree");
    }
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    int count = xcb_query_tree_children_length(tree.get());
    std::vector<TopLevel> tops(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < tops.size(); ++i) {
        tops[i].frame = kids[i];
        tops[i].client = kids[i];
    }
    tree.reset();

    // Requests go out in batches and their answers are collected later, so
    // that the walk waits for the server as few times as it can.
    std::vector<bool> alive(tops.size(), true);
    std::function<void()> geometry;
    if ((detail & kGeometry) != 0) {
        geometry = requestGeometry(c, tops, alive);
    }
    findClients(c, tops);
    std::function<void()> properties;
    if ((detail & kProperties) != 0) {
        properties = requestProperties(c, tops);
    }
    auto collectPids = requestClientPids(c, tops);
    if (geometry) {
        geometry();
    }
    if (properties) {
        properties();
    }
    PidMap pids = collectPids();
    std::uint32_t base = ~c.resourceMask();
    for (auto& t : tops) {
        if (auto it = pids.find(t.client & base); it != pids.end()) {
            t.clientPid = it->second;
        }
    }
    c.check();

    std::vector<TopLevel> result;
    result.reserve(tops.size());
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (alive[i]) {
            result.push_back(std::move(tops[i]));
        }
    }
    return result;
}

void drainEvents(const Connection& c) {
    if (c.get() == nullptr) {
        return;
    }
    while (xcb_generic_event_t* e = xcb_poll_for_event(c.get())) {
        std::free(e);
    }
}

}  // namespace peerlet::x11
