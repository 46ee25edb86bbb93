// SPDX-License-Identifier: Apache-2.0
// The capture backend's event readers on a private Xvfb display: each event
// the session reads reaches the handlers of its type (sent by a client or
// made by the server) in the order they were added, an extension's events
// those of that extension's event, and the queue read handlers run once the
// events were handed out; and each follower of the screen is handed, by its
// list of types, every core event its reader acts on.
#include <gtest/gtest.h>
#include <xcb/damage.h>
#include <xcb/shape.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peerlet/x11/display_session.h"
#include "peerlet/x11/followed_windows.h"
#include "peerlet/x11/paint_watch.h"
#include "peerlet/x11/recent_cover.h"
#include "peerlet/x11/screen_events.h"
#include "tests/support/xvfb.h"

namespace {

using peerlet::x11::DisplaySession;

// A core event of `type` about `window`, come through the root: the fields
// the screen's followers read of each type.
struct CoreEvent {
    xcb_generic_event_t raw{};
    const xcb_generic_event_t& get() const { return raw; }
};

CoreEvent coreEvent(std::uint8_t type, xcb_window_t root, xcb_window_t window) {
    CoreEvent e;
    e.raw.response_type = type;
    auto put = [&](std::size_t offset, std::uint32_t value) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(&e.raw) + offset, &value, sizeof value);
    };
    if (type == XCB_PROPERTY_NOTIFY) {
        put(offsetof(xcb_property_notify_event_t, window), window);
        put(offsetof(xcb_property_notify_event_t, atom), XCB_ATOM_WM_CLASS);
    } else {
        // Where the structure events keep the window they came through and
        // the window they are about.
        put(offsetof(xcb_map_notify_event_t, event), root);
        put(offsetof(xcb_map_notify_event_t, window), window);
    }
    if (type == XCB_REPARENT_NOTIFY) {
        put(offsetof(xcb_reparent_notify_event_t, parent), window + 1);  // not the root
    }
    return e;
}

// `e` as the connection hands events out.
template <class Event>
CoreEvent generic(const Event& e) {
    static_assert(sizeof(Event) <= sizeof(xcb_generic_event_t));
    CoreEvent event;
    std::memcpy(&event.raw, &e, sizeof e);
    return event;
}

// The event that puts a top-level of 10 x 10 at the root's corner.
xcb_create_notify_event_t created(xcb_window_t root, xcb_window_t window) {
    xcb_create_notify_event_t e{};
    e.response_type = XCB_CREATE_NOTIFY;
    e.parent = root;
    e.window = window;
    e.width = 10;
    e.height = 10;
    return e;
}

// What a paint watch tells of a window.
std::string told(const peerlet::x11::PaintWatch& watch, xcb_window_t window) {
    const peerlet::x11::UnpaintedWindows& windows = watch.windows();
    std::string text = windows.known(window) ? "known" : "unknown";
    text += windows.unsure(window) ? " unsure" : " sure";
    for (const auto& s : windows.suspects(window)) {
        text += s.gone ? " gone" : " there";
        for (auto owner : s.owners) {
            text += " " + std::to_string(owner);
        }
        for (const auto& b : s.parts) {
            text += " " + std::to_string(b.x0) + "," + std::to_string(b.y0) + "-" +
                    std::to_string(b.x1) + "," + std::to_string(b.y1);
        }
    }
    return text;
}

template <std::size_t N>
bool listed(const std::array<std::uint8_t, N>& types, std::uint8_t type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

class DisplaySessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test_support::XvfbOptions options;
        // A server without Damage: handlers of its events are never added,
        // and a paint watch follows the windows' structure alone.
        options.extraArguments = {"-extension", "DAMAGE"};
        xvfb = std::make_unique<test_support::Xvfb>(options);
        ASSERT_TRUE(xvfb->running());
        auto connection = ::x11::Connection::open(xvfb->display().c_str());
        other = ::x11::Connection::open(xvfb->display().c_str());
        ASSERT_TRUE(connection && other);
        peerlet::x11::followScreenStructure(*connection);
        session = std::make_unique<DisplaySession>(std::move(connection));
        // The server takes the selection before the other client acts.
        session->connection().sync();
    }

    // A handler that writes `name` and the event's type into the log.
    DisplaySession::EventHandler logging(const std::string& name) {
        return [this, name](const xcb_generic_event_t& e) {
            log.push_back(name + " " + std::to_string(e.response_type));
        };
    }

    // Reads what the other client's requests so far caused: once both
    // round trips are done, every event they made is queued.
    void readEvents() {
        other->sync();
        session->connection().sync();
        session->processPendingEvents();
    }

    xcb_window_t makeWindow() {
        xcb_connection_t* conn = other->get();
        xcb_window_t w = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, other->root(), 10, 10, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }

    std::unique_ptr<test_support::Xvfb> xvfb;
    std::shared_ptr<::x11::Connection> other;
    std::unique_ptr<DisplaySession> session;
    std::vector<std::string> log;
};

TEST_F(DisplaySessionTest, EventsReachTheHandlersOfTheirTypeInTheOrderAdded) {
    session->addEventHandler(XCB_MAP_NOTIFY, logging("map"));
    session->addEventHandler(XCB_CREATE_NOTIFY, logging("create-first"));
    session->addEventHandler(XCB_CREATE_NOTIFY, logging("create-second"));
    session->addEventHandler(XCB_DESTROY_NOTIFY, logging("destroy"));
    session->addQueueReadHandler([this] { log.push_back("read"); });

    const xcb_window_t w = makeWindow();
    xcb_map_window(other->get(), w);
    readEvents();
    const std::string create = std::to_string(XCB_CREATE_NOTIFY);
    const std::string map = std::to_string(XCB_MAP_NOTIFY);
    EXPECT_EQ(log, (std::vector<std::string>{"create-first " + create, "create-second " + create,
                                             "map " + map, "read"}));

    // A reading that finds nothing still ends with the queue read handlers.
    log.clear();
    readEvents();
    EXPECT_EQ(log, std::vector<std::string>{"read"});
}

TEST_F(DisplaySessionTest, AnEventAClientSentReachesTheHandlersOfItsType) {
    session->addEventHandler(XCB_CONFIGURE_NOTIFY, logging("configure"));
    const xcb_window_t w = makeWindow();
    xcb_configure_notify_event_t event{};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = other->root();
    event.window = w;
    event.width = 50;
    event.height = 50;
    xcb_send_event(other->get(), 0, other->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    readEvents();
    // The sent bit is set on the event as the handler sees it.
    EXPECT_EQ(log,
              std::vector<std::string>{"configure " + std::to_string(XCB_CONFIGURE_NOTIFY | 0x80)});
}

TEST_F(DisplaySessionTest, AnExtensionsEventsReachTheHandlersOfThatExtensionsEvent) {
    const xcb_query_extension_reply_t* shape =
        xcb_get_extension_data(session->connection().get(), &xcb_shape_id);
    ASSERT_TRUE(shape != nullptr && shape->present != 0);
    session->addEventHandler(&xcb_shape_id, XCB_SHAPE_NOTIFY, logging("shape"));
    // Damage is missing, so its handler is not added; type 0, the first
    // event of an extension that is absent, is what errors arrive as.
    session->addEventHandler(&xcb_damage_id, XCB_DAMAGE_NOTIFY, logging("damage"));
    session->addEventHandler(XCB_CREATE_NOTIFY, logging("create"));

    const xcb_window_t w = makeWindow();
    readEvents();
    xcb_shape_select_input(session->connection().get(), w, 1);
    session->connection().sync();
    const xcb_rectangle_t half{0, 0, 25, 50};
    xcb_shape_rectangles(other->get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 1, &half);
    // An error of the session's own: a window that does not exist.
    xcb_map_window(session->connection().get(), xcb_generate_id(session->connection().get()));
    readEvents();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "create " + std::to_string(XCB_CREATE_NOTIFY),
                       "shape " + std::to_string(shape->first_event + XCB_SHAPE_NOTIFY)}));
}

TEST_F(DisplaySessionTest, EveryCoreEventAFollowerReadsIsInItsListOfTypes) {
    const ::x11::Connection& c = session->connection();
    const xcb_window_t window = c.root() + 1;
    for (std::uint8_t type = XCB_KEY_PRESS; type <= XCB_MAPPING_NOTIFY; ++type) {
        SCOPED_TRACE("event type " + std::to_string(type));
        const CoreEvent event = coreEvent(type, c.root(), window);

        peerlet::x11::FollowedWindows followed;
        followed.note(c, event.get());
        const bool counted = followed.structure() != 0 || followed.properties() != 0;
        EXPECT_EQ(counted, listed(peerlet::x11::FollowedWindows::kCoreEvents, type));

        // A place the window showed hidden windows at, drawn over since by
        // another window, is covered again when the window moves or goes.
        peerlet::x11::RecentCover recent;
        const peerlet::Box place{0, 0, 10, 10};
        recent.seen({{window, place, {place}, {place}}});
        recent.drawn(window + 1, place);
        peerlet::x11::noteStructureEvent(recent, c, event.get());
        EXPECT_EQ(!recent.boxes().empty(), listed(peerlet::x11::kStructureEvents, type));

        // Over another top-level at the same place, the window made but not
        // mapped, and the window mapped.
        const xcb_window_t under = window + 2;
        bool changed = false;
        const auto now = std::chrono::steady_clock::time_point{};
        for (bool mappedBefore : {false, true}) {
            auto watchWith = [&](const xcb_generic_event_t* last) {
                peerlet::x11::PaintWatch watch(session->shared(), [&] { return now; });
                watch.note(generic(created(c.root(), under)).get());
                watch.note(coreEvent(XCB_MAP_NOTIFY, c.root(), under).get());
                watch.note(generic(created(c.root(), window)).get());
                if (mappedBefore) {
                    watch.note(coreEvent(XCB_MAP_NOTIFY, c.root(), window).get());
                }
                if (last != nullptr) {
                    watch.note(*last);
                }
                return told(watch, window);
            };
            changed = changed || watchWith(&event.get()) != watchWith(nullptr);
        }
        EXPECT_EQ(changed, listed(peerlet::x11::PaintWatch::kCoreEvents, type));
    }
}

}  // namespace
