// SPDX-License-Identifier: Apache-2.0
#include "tests/x11/test_windows.h"

#include <xcb/shape.h>

#include <cmath>
#include <cstring>

#include "x11/queries.h"
#include "x11/reply.h"

namespace x11_test {

using ::x11::Reply;

namespace {

// A disc inscribed in the window, as one rectangle per row.
std::vector<xcb_rectangle_t> disc(int width, int height) {
    // Each row is cut at its vertical centre. For a 4 by 4 window, row 0 has dy = -0.75 and half =
    // 1.32, so it runs from x 1 to 3, while row 1 has half = 1.94 and runs from 0 to 4.
    std::vector<xcb_rectangle_t> rows;
    double rx = width / 2.0, ry = height / 2.0;
    for (int y = 0; y < height; ++y) {
        double dy = (y + 0.5 - ry) / ry;
        if (dy * dy >= 1.0) {
            continue;
        }
        double half = rx * std::sqrt(1.0 - dy * dy);
        auto x0 = static_cast<std::int16_t>(std::lround(rx - half));
        auto x1 = static_cast<std::int16_t>(std::lround(rx + half));
        // A row that rounds to no width gets no rectangle, so the list may be shorter than the
        // height.
        if (x1 > x0) {
            rows.push_back(
                {x0, static_cast<std::int16_t>(y), static_cast<std::uint16_t>(x1 - x0), 1});
        }
    }
    return rows;
}

// A TrueColor visual of depth 32: ARGB windows use it.
std::optional<xcb_visualid_t> argbVisual(const xcb_screen_t& screen) {
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
        if (d.data->depth != 32) {
            continue;
        }
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                return v.data->visual_id;
            }
        }
    }
    return std::nullopt;
}

// 0xRRGGBB with alpha as a premultiplied ARGB pixel.
std::uint32_t premultiplied(std::uint32_t rgb, std::uint8_t alpha) {
    // Multiplication and division bind tighter than the shift, so each channel is scaled in the
    // range 0 to 255 before it moves back to its place. With 0xff8000 and alpha 128, red becomes
    // 0x80, green 0x40 and blue 0, which gives the pixel 0x80804000.
    auto scale = [&](int shift) { return ((rgb >> shift) & 0xff) * alpha / 255 << shift; };
    return std::uint32_t{alpha} << 24 | scale(16) | scale(8) | scale(0);
}

}  // namespace

// If the display can't be opened, conn_ and screen_ are not assigned here and ok() returns false.
// Check ok() before calling anything that sends requests, because those methods use the connection
// without testing it.
TestClient::TestClient(const std::string& display)
    : connection_(::x11::Connection::open(display.c_str())) {
    if (connection_) {
        conn_ = connection_->get();
        screen_ = &connection_->screen();
    }
}

TestClient::~TestClient() = default;

bool TestClient::ok() const {
    return connection_ && connection_->ok();
}

void TestClient::sync() {
    connection_->sync();
}

// The window is created in one of three ways, then gets its properties and shape, and is mapped
// last. Returns 0, with no window made, when alpha is asked for and the screen has no matching
// visual.
std::uint32_t TestClient::create(const WindowDesign& design) {
    // The server accepts a reused id only if it lies in this client's own id range and no longer
    // names a live resource, so the earlier window must be destroyed first.
    xcb_window_t w = design.reusedId != 0 ? design.reusedId : xcb_generate_id(conn_);
    xcb_window_t parent = design.parent != 0 ? design.parent : screen_->root;
    if (design.inputOnly) {
        // An InputOnly window must have depth 0 and border width 0, and the server rejects a
        // background, border or colormap attribute on it. That is why override-redirect is the
        // only value passed.
        std::uint32_t values[] = {design.overrideRedirect ? 1u : 0u};
        xcb_create_window(conn_, 0, w, parent, static_cast<std::int16_t>(design.x),
                          static_cast<std::int16_t>(design.y),
                          static_cast<std::uint16_t>(design.width),
                          static_cast<std::uint16_t>(design.height), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    } else if (design.alpha) {
        auto visual = argbVisual(*screen_);
        if (!visual) {
            return 0;
        }
        // The colormap has to be made for the same visual as the window, and must exist before the
        // window that names it.
        xcb_colormap_t colormap = xcb_generate_id(conn_);
        xcb_create_colormap(conn_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, *visual);
        // A window of another depth than its parent needs a border pixel and
        // a colormap of its own.
        std::uint32_t values[] = {premultiplied(design.color, *design.alpha), 0,
                                  design.overrideRedirect ? 1u : 0u, colormap};
        // The server reads the values in ascending order of the mask bits, not in the order the
        // mask is written: background pixel, border pixel, override-redirect, colormap. A new
        // attribute must be inserted at its bit's position.
        xcb_create_window(
            conn_, 32, w, screen_->root, static_cast<std::int16_t>(design.x),
            static_cast<std::int16_t>(design.y), static_cast<std::uint16_t>(design.width),
            static_cast<std::uint16_t>(design.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual,
            XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
            values);
    } else {
        // The first slot holds either a pixmap or a pixel, and the mask below selects the matching
        // attribute. Both bits come before override-redirect, so the order of the values holds
        // either way. With no background pixmap the server paints nothing when the window appears.
        std::uint32_t background =
            design.backgroundNone ? std::uint32_t{XCB_BACK_PIXMAP_NONE} : design.color;
        std::uint32_t values[] = {background, design.overrideRedirect ? 1u : 0u};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, parent,
                          static_cast<std::int16_t>(design.x), static_cast<std::int16_t>(design.y),
                          static_cast<std::uint16_t>(design.width),
                          static_cast<std::uint16_t>(design.height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          (design.backgroundNone ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL) |
                              XCB_CW_OVERRIDE_REDIRECT,
                          values);
    }
    // Everything from here to the map request is written while the window is still unmapped. The
    // server handles one client's requests in order, so a client that learns of the mapping finds
    // the properties and shape already there.
    if (design.wmClass) {
        writeClass(w, *design.wmClass);
    }
    if (design.name) {
        // Format 8 counts the length in bytes, and the text is stored without a terminating NUL.
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(design.name->size()), design.name->data());
    }
    if (design.netWmPid) {
        writeClaimedPid(w, *design.netWmPid);
    }
    if (design.opacity) {
        xcb_atom_t opacity = ::x11::internAtom(*connection_, "_NET_WM_WINDOW_OPACITY");
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, opacity, XCB_ATOM_CARDINAL, 32, 1,
                            &*design.opacity);
    }
    if (design.roundShape) {
        auto rows = disc(design.width, design.height);
        // The rectangles are relative to the window's origin and replace its whole bounding
        // region, so the corners outside the disc stop belonging to the window for both display
        // and input.
        xcb_shape_rectangles(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                             static_cast<std::uint32_t>(rows.size()), rows.data());
    }
    xcb_map_window(conn_, w);
    sync();
    return w;
}

void TestClient::raise(std::uint32_t window) {
    // With no sibling named, the mode places the window above all of its siblings, not above
    // windows elsewhere in the tree.
    std::uint32_t mode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    sync();
}

void TestClient::move(std::uint32_t window, int x, int y) {
    // Negative positions survive the cast: -5 becomes 0xfffffffb, and the server takes the low 16
    // bits as a signed number, which is -5 again.
    std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void TestClient::resize(std::uint32_t window, int width, int height) {
    std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height)};
    xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

// Paints the current contents once and leaves the background attribute alone, so an area exposed
// later is repainted with the background from create(). Returns without drawing if the geometry
// can't be read, as for a window already destroyed.
void TestClient::fill(std::uint32_t window, std::uint32_t color) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
    if (!geometry) {
        return;
    }
    xcb_gcontext_t gc = xcb_generate_id(conn_);
    // Creating the context on the target window itself gives it the right depth, which drawing
    // requires. The color is used as a raw pixel, so on a 32-bit window its top byte is the alpha.
    xcb_create_gc(conn_, gc, window, XCB_GC_FOREGROUND, &color);
    xcb_rectangle_t all{0, 0, geometry->width, geometry->height};
    xcb_poly_fill_rectangle(conn_, window, gc, 1, &all);
    xcb_free_gc(conn_, gc);
    sync();
}

void TestClient::destroy(std::uint32_t window) {
    xcb_destroy_window(conn_, window);
    sync();
}

void TestClient::unmap(std::uint32_t window) {
    xcb_unmap_window(conn_, window);
    sync();
}

// Imitates a window manager taking a client into its frame: the window is reparented and also gets
// the WM_STATE property. embed() does the reparenting alone, so the two differ exactly in that
// mark.
void TestClient::adopt(std::uint32_t frame, std::uint32_t window, int x, int y) {
    xcb_reparent_window(conn_, window, frame, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y));
    writeWmState(window);
    sync();
}

// Doesn't sync, so callers can group it with other requests; adopt() and markManaged() sync
// afterwards.
void TestClient::writeWmState(std::uint32_t window) {
    xcb_atom_t wmState = connection_->atoms().wmState;
    // The two items are the state, where 1 is NormalState, and the icon window, here none. The
    // property's type is the same atom as its name.
    std::uint32_t normalState[] = {1, XCB_WINDOW_NONE};
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, normalState);
}

void TestClient::markManaged(std::uint32_t window) {
    writeWmState(window);
    sync();
}

void TestClient::embed(std::uint32_t parent, std::uint32_t window, int x, int y) {
    xcb_reparent_window(conn_, window, parent, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y));
    sync();
}

void TestClient::writeClass(std::uint32_t window, const std::string& wmClass) {
    // WM_CLASS holds two strings, instance then class, each ended by a NUL that counts in the
    // length. A class of "Foo" gives 5 + 1 + 3 + 1 = 10 bytes.
    std::string value = "probe";
    value.push_back('\0');
    value += wmClass;
    value.push_back('\0');
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
}

// Stores whatever number the caller gives, which need not be the process that owns the connection.
// Like writeClass(), it leaves the sync to the caller so that create() can use it before mapping.
void TestClient::writeClaimedPid(std::uint32_t window, std::uint32_t pid) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, connection_->atoms().netWmPid,
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
}

void TestClient::setClass(std::uint32_t window, const std::string& wmClass) {
    writeClass(window, wmClass);
    sync();
}

void TestClient::setClaimedPid(std::uint32_t window, std::uint32_t pid) {
    writeClaimedPid(window, pid);
    sync();
}

void TestClient::claimWindowManager(std::uint32_t window) {
    xcb_atom_t check = ::x11::internAtom(*connection_, "_NET_SUPPORTING_WM_CHECK");
    // The property goes on the root window and only its value names the given window. It stays
    // there after this client disconnects, until someone replaces or deletes it.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, screen_->root, check, XCB_ATOM_WINDOW, 32, 1,
                        &window);
    sync();
}

// Writes a design as key=value strings that parseProbeArguments() reads back, so a new key has to
// be added to both. Position, size and color are written unconditionally; other fields appear only
// when set. Numbers are decimal: color 0xff0000 becomes "color=16711680". The parent and reusedId
// fields have no key, so they come back with their defaults.
std::vector<std::string> probeArguments(const WindowDesign& design) {
    std::vector<std::string> args{"x=" + std::to_string(design.x), "y=" + std::to_string(design.y),
                                  "width=" + std::to_string(design.width),
                                  "height=" + std::to_string(design.height),
                                  "color=" + std::to_string(design.color)};
    if (design.wmClass) {
        args.push_back("class=" + *design.wmClass);
    }
    if (design.netWmPid) {
        args.push_back("pid=" + std::to_string(*design.netWmPid));
    }
    if (design.name) {
        args.push_back("name=" + *design.name);
    }
    if (design.roundShape) {
        args.push_back("round=1");
    }
    if (design.inputOnly) {
        args.push_back("inputonly=1");
    }
    if (design.secondClass) {
        args.push_back("second=" + *design.secondClass);
    }
    if (design.overrideRedirect) {
        args.push_back("override=1");
    }
    if (design.opacity) {
        args.push_back("opacity=" + std::to_string(*design.opacity));
    }
    if (design.alpha) {
        args.push_back("alpha=" + std::to_string(*design.alpha));
    }
    if (design.backgroundNone) {
        args.push_back("nobackground=1");
    }
    return args;
}

WindowDesign parseProbeArguments(const std::vector<std::string>& args) {
    WindowDesign design;
    for (const auto& a : args) {
        auto eq = a.find('=');
        // Only the first '=' splits, so "name=a=b" gives the name "a=b". Without any '=' the whole
        // argument is the key and the value is empty.
        std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (key == "x") {
            // A numeric key whose value doesn't start with a number makes the conversion throw,
            // and nothing here catches it. Unknown keys are ignored, and a repeated key overwrites
            // the earlier value.
            design.x = std::stoi(value);
        } else if (key == "y") {
            design.y = std::stoi(value);
        } else if (key == "width") {
            design.width = std::stoi(value);
        } else if (key == "height") {
            design.height = std::stoi(value);
        } else if (key == "color") {
            // Read as unsigned long because a 32-bit pixel such as 0xffffffff doesn't fit in an
            // int.
            design.color = static_cast<std::uint32_t>(std::stoul(value));
        } else if (key == "class") {
            design.wmClass = value;
        } else if (key == "pid") {
            design.netWmPid = static_cast<std::uint32_t>(std::stoul(value));
        } else if (key == "name") {
            design.name = value;
        } else if (key == "round") {
            design.roundShape = value == "1";
        } else if (key == "inputonly") {
            design.inputOnly = value == "1";
        } else if (key == "second") {
            design.secondClass = value;
        } else if (key == "override") {
            design.overrideRedirect = value == "1";
        } else if (key == "opacity") {
            design.opacity = static_cast<std::uint32_t>(std::stoul(value));
        } else if (key == "alpha") {
            design.alpha = static_cast<std::uint8_t>(std::stoul(value));
        } else if (key == "nobackground") {
            design.backgroundNone = value == "1";
        }
    }
    return design;
}

}  // namespace x11_test
