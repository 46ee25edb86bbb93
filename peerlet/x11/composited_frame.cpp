// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/composited_frame.h"

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/xcb_renderutil.h>

#include <algorithm>
#include <optional>
#include <string>

#include "x11/client_pids.h"

namespace peerlet::x11 {

namespace {

// The opacity of a fully opaque window in _NET_WM_WINDOW_OPACITY.
constexpr std::uint32_t kOpaque = 0xffffffff;

// The number of the screen whose root the connection uses.
int screenNumber(const Connection& c) {
    // Screens are counted in the order the connection's setup lists them, which is how X numbers
    // them: a root found on the second screen gives 1, and prepare() then asks for
    // "_NET_WM_CM_S1". When no root matches, the answer is 0.
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(&c.setup()); it.rem > 0; xcb_screen_next(&it)) {
        if (it.data->root == c.root()) {
            return number;
        }
        ++number;
    }
    return 0;
}

// A pixmap id stored in a root property (type PIXMAP, format 32).
std::optional<xcb_pixmap_t> pixmapValue(const xcb_get_property_reply_t* reply) {
    // The length is in bytes, so 4 stands for one 32-bit id. A null reply, an unset property and
    // one of another type or format all give nothing, as does an id of None below, so that
    // compose() can turn to the other root property.
    if (reply == nullptr || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 ||
        xcb_get_property_value_length(reply) < 4) {
        return std::nullopt;
    }
    xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
    if (pixmap == XCB_PIXMAP_NONE) {
        return std::nullopt;
    }
    return pixmap;
}

// The Render format of a visual and whether it carries alpha (32-bit ARGB
// windows do).
struct VisualFormat {
    xcb_render_pictformat_t format = XCB_NONE;
    bool alpha = false;
};

// Two lookups in the same reply: the first leads from the visual to its format id, the second from
// that id to the format's channel masks. A nonzero alpha mask means the pixels carry alpha.
// Nothing is returned when either lookup fails, and compose() then refuses the image.
std::optional<VisualFormat> formatOf(const xcb_render_query_pict_formats_reply_t* formats,
                                     xcb_visualid_t visual) {
    const xcb_render_pictvisual_t* pv = xcb_render_util_find_visual_format(formats, visual);
    if (pv == nullptr) {
        return std::nullopt;
    }
    xcb_render_pictforminfo_t wanted{};
    wanted.id = pv->format;
    const xcb_render_pictforminfo_t* info =
        xcb_render_util_find_format(formats, XCB_PICT_FORMAT_ID, &wanted, 0);
    if (info == nullptr) {
        return std::nullopt;
    }
    return VisualFormat{pv->format, info->direct.alpha_mask != 0};
}

Reply<xcb_get_property_reply_t> propertyReply(xcb_connection_t* conn,
                                              xcb_get_property_cookie_t cookie) {
    // No error is asked for, so a failed request shows only as a null reply.
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(conn, cookie, nullptr));
}

// The comparisons are strict, so touching edges do not count: a layer at x 0 with width 100 does
// not meet an area whose x0 is 100.
bool intersects(const Layer& l, const Box& area) {
    return l.x < area.x1 && l.y < area.y1 && l.x + l.width > area.x0 && l.y + l.height > area.y0;
}

// What one layer needs besides its geometry, asked for all layers at once.
struct LayerLook {
    // Kept in step with the drawn layers: looks[i] in compose() belongs to drawn[i].
    VisualFormat format;
    std::uint32_t opacity = kOpaque;
};

}  // namespace

CompositedFrame::CompositedFrame(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

CompositedFrame::~CompositedFrame() {
    // The Render formats are cached per connection by the library; drop
    // them before the connection goes, so that a later connection at the
    // same address is not handed this one's. Nothing happens when none
    // were asked for.
    xcb_render_util_disconnect(connection_->get());
}

// Sends its atom requests before it reads their replies, so they need no round trip each. Missing
// extensions are no error here; they only leave extensionsUsable_ false, and it is compose() that
// throws, so a caller can still ask for the compositor's selection without them.
void CompositedFrame::prepare() {
    if (prepared_) {
        return;
    }
    check(*connection_);
    xcb_connection_t* conn = connection_->get();
    std::string names[] = {"_NET_WM_CM_S" + std::to_string(screenNumber(*connection_)),
                           "_NET_WM_WINDOW_OPACITY", "_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // Made when missing: a client may set the property only later, and
        // the atom is kept for the connection's life.
        cookies[i] =
            xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
    }
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(conn, &xcb_composite_id);
    std::optional<xcb_composite_query_version_cookie_t> compositeVersion;
    // The version is asked only when the extension is present, because libxcb shuts the whole
    // connection down when a request of a missing extension is sent.
    if (composite != nullptr && composite->present != 0) {
        compositeVersion = xcb_composite_query_version(conn, 0, 4);
    }
    // The order must match `names`: the reply for names[1], the opacity property, goes to
    // slots[1]. An atom whose reply failed stays None, and the later calls then leave its property
    // out or, for the selection, throw.
    xcb_atom_t* slots[] = {&selection_, &opacity_, &rootPixmap_, &esetrootPixmap_};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn, cookies[i], nullptr));
        *slots[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    bool compositeUsable = false;
    if (compositeVersion) {
        Reply<xcb_composite_query_version_reply_t> v(
            xcb_composite_query_version_reply(conn, *compositeVersion, nullptr));
        // NameWindowPixmap came with 0.2.
        compositeUsable = v && (v->major_version > 0 || v->minor_version >= 2);
    }
    // Solid fills came with Render 0.10.
    const xcb_render_query_version_reply_t* render = xcb_render_util_query_version(conn);
    // Version and formats belong to the library's cache for this connection, so neither is wrapped
    // in a Reply or freed here.
    bool renderUsable = render != nullptr &&
                        (render->major_version > 0 || render->minor_version >= 10) &&
                        xcb_render_util_query_formats(conn) != nullptr;
    // A broken connection throws before prepared_ is set. The answers gathered so far may be
    // missing for that reason alone, and must not be kept as if the server had given them.
    check(*connection_);
    extensionsUsable_ = compositeUsable && renderUsable;
    prepared_ = true;
}

::x11::Asked<xcb_get_selection_owner_cookie_t> CompositedFrame::askCompositor() {
    prepare();
    // Asking for the owner of atom None would only bring an error from the server, so the failure
    // is reported before anything is sent.
    if (selection_ == XCB_ATOM_NONE) {
        throw PlatformError("the compositing manager's selection cannot be named");
    }
    xcb_connection_t* conn = connection_->get();
    return {conn, xcb_get_selection_owner(conn, selection_)};
}

bool CompositedFrame::compositorRunning(::x11::Asked<xcb_get_selection_owner_cookie_t> asked) {
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection_->get(), asked.take(), nullptr));
    // A missing reply has two causes: check() throws if the connection broke, and the line after
    // it covers an error from the server. Neither may pass for "no compositor", since the caller
    // would then take the wrong way of reading the screen.
    if (!owner) {
        check(*connection_);
        throw PlatformError("the compositing manager's selection cannot be read");
    }
    return owner->owner != XCB_WINDOW_NONE;
}

// Works in three steps: ask for everything the layers and background need, queue all the drawing
// into a pixmap on the server, then read that pixmap back through the grabber and look for errors.
// The formats found in the first step decide how the second one blends.
FramePixels CompositedFrame::compose(const Box& area, const std::vector<Layer>& layers,
                                     FrameGrabber& grabber, bool rootBackground) {
    prepare();
    if (!extensionsUsable_) {
        throw PlatformError("a compositing manager runs, but Composite or Render is missing");
    }
    xcb_connection_t* conn = connection_->get();
    const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(conn);
    auto rootFormat = formatOf(formats, connection_->screen().root_visual);
    if (!rootFormat) {
        throw PlatformError("the root visual has no Render format");
    }

    // Pointers into the caller's `layers`, in the same bottom-to-top order. Windows outside the
    // area are dropped here, so they cost no requests and cannot make the image fail.
    std::vector<const Layer*> drawn;
    for (const Layer& l : layers) {
        if (intersects(l, area)) {
            drawn.push_back(&l);
        }
    }

    // One round trip for every layer's visual and opacity and the root
    // background. The opacity is read from the frame, where window managers
    // copy it, else from the client.
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        std::optional<xcb_get_property_cookie_t> frameOpacity, clientOpacity;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(drawn.size());
    for (const Layer* l : drawn) {
        // Only requests are sent in this loop; the replies are read in a second loop, in the same
        // order. Waiting for each reply here would cost a round trip per window, with the server
        // grabbed.
        Cookies c{xcb_get_window_attributes(conn, l->frame), std::nullopt, std::nullopt};
        if (opacity_ != XCB_ATOM_NONE) {
            c.frameOpacity = xcb_get_property(conn, 0, l->frame, opacity_, XCB_ATOM_CARDINAL, 0, 1);
            // When the top-level is itself the client, its property has already been asked for.
            if (l->client != l->frame) {
                c.clientOpacity =
                    xcb_get_property(conn, 0, l->client, opacity_, XCB_ATOM_CARDINAL, 0, 1);
            }
        }
        cookies.push_back(c);
    }
    std::vector<xcb_get_property_cookie_t> backgroundCookies;
    // The order is the preference: _XROOTPMAP_ID comes first, and the reading loop below keeps the
    // first usable pixmap.
    for (xcb_atom_t atom : {rootPixmap_, esetrootPixmap_}) {
        if (rootBackground && atom != XCB_ATOM_NONE) {
            backgroundCookies.push_back(
                xcb_get_property(conn, 0, connection_->root(), atom, XCB_ATOM_PIXMAP, 0, 1));
        }
    }
    std::vector<LayerLook> looks;
    looks.reserve(drawn.size());
    for (const Cookies& c : cookies) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(conn, c.attributes, nullptr));
        LayerLook look;
        std::optional<std::uint32_t> opacity;
        if (c.frameOpacity) {
            opacity = ::x11::cardinalValue(propertyReply(conn, *c.frameOpacity).get());
        }
        // The client's reply is read even when the frame had a value, so that it does not stay
        // queued in libxcb. The frame wins: with 0x80000000 on the frame and 0xffffffff on the
        // client, 0x80000000 is used. With neither, the window counts as opaque.
        if (c.clientOpacity) {
            auto clientOpacity = ::x11::cardinalValue(propertyReply(conn, *c.clientOpacity).get());
            opacity = opacity ? opacity : clientOpacity;
        }
        look.opacity = opacity.value_or(kOpaque);
        // The connection is checked first, so that a broken one is not reported as a vanished
        // window.
        if (!attributes) {
            check(*connection_);
            throw PlatformError("a window vanished while the server was grabbed");
        }
        auto format = formatOf(formats, attributes->visual);
        if (!format) {
            throw PlatformError("a window's visual has no Render format");
        }
        look.format = *format;
        looks.push_back(look);
    }
    std::optional<xcb_pixmap_t> background;
    for (auto cookie : backgroundCookies) {
        auto pixmap = pixmapValue(propertyReply(conn, cookie).get());
        background = background ? background : pixmap;
    }
    if (background) {
        // A background left behind by a client that has gone, or of another
        // depth, is not drawn.
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(conn, xcb_get_geometry(conn, *background), nullptr));
        // Render refuses a picture whose format has another depth than its drawable. That request
        // is checked further down, so a stale or foreign pixmap would cost the whole image instead
        // of just the background.
        if (!g || g->depth != connection_->rootDepth()) {
            background.reset();
        }
    }
    check(*connection_);

    // The target is exactly as large as the area, whose corner (x0, y0) becomes (0, 0) in it: x
    // from 100 to 1920 gives a width of 1820.
    auto width = static_cast<std::uint16_t>(area.x1 - area.x0);
    auto height = static_cast<std::uint16_t>(area.y1 - area.y0);
    xcb_pixmap_t target = xcb_generate_id(conn);
    // This request is not checked itself. If it fails, the picture made on the pixmap fails too,
    // and that one is checked.
    xcb_create_pixmap(conn, connection_->rootDepth(), target, connection_->root(), width, height);
    xcb_render_picture_t canvas = xcb_generate_id(conn);

    // Every request that draws the image is checked; one failure refuses it.
    std::vector<xcb_void_cookie_t> checked;
    checked.push_back(
        xcb_render_create_picture_checked(conn, canvas, target, rootFormat->format, 0, nullptr));
    if (background) {
        // Tiled, as the server tiles a root background.
        xcb_render_picture_t tile = xcb_generate_id(conn);
        std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
        checked.push_back(xcb_render_create_picture_checked(
            conn, tile, *background, rootFormat->format, XCB_RENDER_CP_REPEAT, &repeat));
        // The source offset is the area's corner in root coordinates, which keeps the tiles
        // aligned to the root's origin. With a pixmap 1920 wide and x0 at 2000, the target's first
        // column shows the tile's column 80.
        checked.push_back(xcb_render_composite_checked(conn, XCB_RENDER_PICT_OP_SRC, tile, XCB_NONE,
                                                       canvas, static_cast<std::int16_t>(area.x0),
                                                       static_cast<std::int16_t>(area.y0), 0, 0, 0,
                                                       0, width, height));
        // Requests run in the order they are sent, so the picture is freed only after it has been
        // drawn.
        xcb_render_free_picture(conn, tile);
    } else {
        // A new pixmap has undefined contents, so every pixel must be set before the layers go on
        // top; they need not cover the whole area.
        xcb_render_color_t black{0, 0, 0, 0xffff};
        xcb_rectangle_t all{0, 0, width, height};
        checked.push_back(xcb_render_fill_rectangles_checked(conn, XCB_RENDER_PICT_OP_SRC, canvas,
                                                             black, 1, &all));
    }

    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const Layer& l = *drawn[i];
        const LayerLook& look = looks[i];
        // The layer's outer corner in the target, used for the shape clip, the drawing and the
        // unpainted boxes alike. It may be negative: a layer at x 50 in an area starting at 100
        // gives -50, and Render cuts off what falls outside.
        auto dx = static_cast<std::int16_t>(l.x - area.x0);
        auto dy = static_cast<std::int16_t>(l.y - area.y0);
        // The window's own pixmap, which the compositor keeps it drawing
        // into; naming it fails for a window that is not redirected.
        xcb_pixmap_t pixmap = xcb_generate_id(conn);
        // The name refers to the pixmap with the window's border included, which is why the
        // layer's width and height count the border and drawing starts at the pixmap's (0, 0).
        checked.push_back(xcb_composite_name_window_pixmap_checked(conn, l.frame, pixmap));
        xcb_render_picture_t source = xcb_generate_id(conn);
        checked.push_back(xcb_render_create_picture_checked(conn, source, pixmap,
                                                            look.format.format, 0, nullptr));
        // Outside its shape a pixmap holds pixels that the window never
        // shows.
        checked.push_back(xcb_render_set_picture_clip_rectangles_checked(
            conn, canvas, dx, dy, static_cast<std::uint32_t>(l.shape.size()), l.shape.data()));
        // The clip just set stays on the canvas until the next layer replaces it, so it also holds
        // for the black boxes below. An empty shape lets nothing of the layer through.
        xcb_render_picture_t mask = XCB_NONE;
        if (look.opacity != kOpaque) {
            mask = xcb_generate_id(conn);
            // Render's channels have 16 bits, so the upper half of the opacity is used: 0x80000000
            // becomes 0x8000, about one half. Only the mask's alpha matters, and its color stays
            // zero.
            xcb_render_color_t alpha{0, 0, 0, static_cast<std::uint16_t>(look.opacity >> 16)};
            checked.push_back(xcb_render_create_solid_fill_checked(conn, mask, alpha));
        }
        // OVER blends with the layers already drawn. SRC would replace them, so that a translucent
        // window would show dimmed on its own, without what lies beneath it. Where no alpha plays
        // a part, SRC gives the same result without blending.
        std::uint8_t op = look.format.alpha || mask != XCB_NONE ? XCB_RENDER_PICT_OP_OVER
                                                                : XCB_RENDER_PICT_OP_SRC;
        checked.push_back(xcb_render_composite_checked(conn, op, source, mask, canvas, 0, 0, 0, 0,
                                                       dx, dy, static_cast<std::uint16_t>(l.width),
                                                       static_cast<std::uint16_t>(l.height)));
        if (!l.unpainted.empty()) {
            // Inside the same shape clip, before the windows above.
            std::vector<xcb_rectangle_t> boxes = l.unpainted;
            // Fill rectangles are in canvas coordinates, while the clip's rectangles are moved by
            // its origin. The boxes are therefore shifted in a copy: x 4 with dx 20 becomes 24.
            // SRC makes them fully black even when the window is translucent.
            for (xcb_rectangle_t& b : boxes) {
                b.x = static_cast<std::int16_t>(b.x + dx);
                b.y = static_cast<std::int16_t>(b.y + dy);
            }
            xcb_render_color_t black{0, 0, 0, 0xffff};
            checked.push_back(xcb_render_fill_rectangles_checked(
                conn, XCB_RENDER_PICT_OP_SRC, canvas, black,
                static_cast<std::uint32_t>(boxes.size()), boxes.data()));
        }
        if (mask != XCB_NONE) {
            xcb_render_free_picture(conn, mask);
        }
        // Frees only this call's picture and its name for the pixmap; the window goes on drawing
        // into its own.
        xcb_render_free_picture(conn, source);
        xcb_free_pixmap(conn, pixmap);
    }

    // The image is read back before the checks: its reply comes after every
    // drawing request, so that the checks then wait for nothing.
    FramePixels frame;
    // The failure is noted, not passed on at once: the errors of the drawing requests must still
    // be collected and the canvas and target freed.
    bool failed = false;
    try {
        frame = grabber.grab(target, 0, 0, width, height);
    } catch (const PlatformError&) {
        failed = true;
    }
    // Each cookie is checked even after a failure, so that no error is left behind in libxcb.
    for (auto cookie : checked) {
        Reply<xcb_generic_error_t> error(xcb_request_check(conn, cookie));
        failed = failed || error != nullptr;
    }
    xcb_render_free_picture(conn, canvas);
    xcb_free_pixmap(conn, target);
    // Comes before the general error, so that a broken connection is reported as such.
    check(*connection_);
    if (failed) {
        throw PlatformError("the windows could not be composed");
    }
    return frame;
}

// Uses naming as a probe: the server refuses it for a window that is not redirected. Any other
// error, such as a window that is gone, counts the same way. An empty list gives true.
bool CompositedFrame::noneRedirected(const std::vector<xcb_window_t>& windows) {
    xcb_connection_t* conn = connection_->get();
    std::vector<std::pair<xcb_pixmap_t, xcb_void_cookie_t>> named;
    named.reserve(windows.size());
    for (xcb_window_t w : windows) {
        xcb_pixmap_t pixmap = xcb_generate_id(conn);
        named.emplace_back(pixmap, xcb_composite_name_window_pixmap_checked(conn, w, pixmap));
    }
    // The loop does not stop at the first redirected window, since each success has made a pixmap
    // that must be freed. A refused request made none, so there is nothing to free for it.
    bool none = true;
    for (const auto& [pixmap, cookie] : named) {
        Reply<xcb_generic_error_t> error(xcb_request_check(conn, cookie));
        if (!error) {
            none = false;
            xcb_free_pixmap(conn, pixmap);
        }
    }
    // Nothing after the last free waits for a reply, so without the flush those requests could
    // stay in the output buffer.
    xcb_flush(conn);
    check(*connection_);
    return none;
}

}  // namespace peerlet::x11
