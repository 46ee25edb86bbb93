// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/x11_platform.h"
#include "peerlet/x11/xwayland.h"

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "linux/host_ancestors.h"
#include "linux/proc.h"
#include "peerlet/cover.h"
#include "peerlet/x11/background_probe.h"
#include "peerlet/x11/capture_stack.h"
#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/composited_frame.h"
#include "peerlet/x11/followed_windows.h"
#include "peerlet/x11/frame_grabber.h"
#include "peerlet/x11/monitors.h"
#include "peerlet/x11/paint_watch.h"
#include "peerlet/x11/recent_cover.h"
#include "peerlet/x11/screen_changes.h"
#include "peerlet/x11/screen_events.h"
#include "peerlet/x11/window_tree.h"
#include "x11/client_pids.h"
#include "x11/server_wait.h"

namespace peerlet::x11 {

namespace {

// Holds the server grabbed, so that no window appears, moves or changes
// between reading the window tree and reading the pixels.
class ServerGrab {
  public:
    explicit ServerGrab(Connection& c) : c_(c) { xcb_grab_server(c_.get()); }
    ~ServerGrab() {
        if (c_.ok()) {
            xcb_ungrab_server(c_.get());
            xcb_flush(c_.get());
        }
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

  private:
    Connection& c_;
};

Box boxOf(const Rect& r) {
    auto x0 = static_cast<std::int32_t>(r.x);
    auto y0 = static_cast<std::int32_t>(r.y);
    return {x0, y0, x0 + static_cast<std::int32_t>(r.width),
            y0 + static_cast<std::int32_t>(r.height)};
}

// The process at the other end of a local connection: the X server.
std::optional<std::int32_t> serverPid(const Connection& c) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(xcb_get_file_descriptor(c.get()), SOL_SOCKET, SO_PEERCRED, &peer, &length) !=
            0 ||
        peer.pid <= 0) {
        return std::nullopt;
    }
    return peer.pid;
}

// The question about the window manager's process, asked before the look's
// round trip so that its answer comes with that round trip's.
class WindowManagerQuestion {
  public:
    // `checkAtom` caches the atom of _NET_SUPPORTING_WM_CHECK for the
    // connection: once the server has it, it keeps it as long as it runs.
    WindowManagerQuestion(const Connection& c, xcb_atom_t& checkAtom)
        : c_(c), checkAtom_(checkAtom) {
        if (checkAtom == XCB_ATOM_NONE) {
            const std::string_view name = "_NET_SUPPORTING_WM_CHECK";
            atom_ = {c.get(), xcb_intern_atom(c.get(), 1, static_cast<std::uint16_t>(name.size()),
                                              name.data())};
        } else {
            check_ = askCheck();
        }
    }

    // The window that _NET_SUPPORTING_WM_CHECK names.
    std::optional<xcb_window_t> answer() {
        xcb_connection_t* conn = c_.get();
        if (atom_) {
            Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(conn, atom_.take(), nullptr));
            if (!atom || atom->atom == XCB_ATOM_NONE) {
                return std::nullopt;
            }
            checkAtom_ = atom->atom;
            check_ = askCheck();
        }
        if (!check_) {
            return std::nullopt;
        }
        Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(conn, check_.take(), nullptr));
        if (!check || check->type != XCB_ATOM_WINDOW || check->format != 32 ||
            xcb_get_property_value_length(check.get()) < 4) {
            return std::nullopt;
        }
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    }

  private:
    ::x11::Asked<xcb_get_property_cookie_t> askCheck() const {
        return {c_.get(),
                xcb_get_property(c_.get(), 0, c_.root(), checkAtom_, XCB_ATOM_WINDOW, 0, 1)};
    }

    const Connection& c_;
    xcb_atom_t& checkAtom_;
    ::x11::Asked<xcb_intern_atom_cookie_t> atom_;
    ::x11::Asked<xcb_get_property_cookie_t> check_;
};

}  // namespace

bool isXwayland(const Connection& c) {
    xcb_connection_t* conn = c.get();
    const char* name = "XWAYLAND";
    Reply<xcb_query_extension_reply_t> ext(xcb_query_extension_reply(
        conn, xcb_query_extension(conn, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    if (ext && ext->present != 0) {
        return true;
    }
    // Older Xwayland lacks the extension; a rootless one still names its
    // outputs after itself.
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    try {
        for (const auto& m : readMonitors(c)) {
            if (m.name.starts_with("XWAYLAND")) {
                return true;
            }
        }
    } catch (const PlatformError&) {
    }
    return false;
}

namespace {

class X11CapturePlatform final : public CapturePlatform {
  public:
    explicit X11CapturePlatform(XwaylandCheck xwayland)
        : xwayland_(std::move(xwayland)), recent_(std::chrono::steady_clock::now) {}

    // Under Xwayland the X server sees only its own clients' windows and
    // draws the rest black: there is no screen to record, so the answer is
    // no rather than a black image.
    bool preflightScreenCaptureAccess() override {
        ::x11::ServerWait wait;
        return connect() != nullptr && !xwaylandServer_;
    }
    std::shared_ptr<const ShareableContent> shareableContent() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    std::optional<nlohmann::json> windowList() override;
    Image screenshot(const ContentFilter& filter, const StreamConfiguration& config) override;
    // The RandR monitors; the main one is primary.
    std::vector<DisplayDescription> displayDescriptions() override;
    std::string backendName() override { return "x11"; }
    std::int32_t parentProcessId() override { return ::getppid(); }
    std::optional<std::int32_t> hostBehindParent() override { return hostBehindParent_; }
    std::int32_t processId() override { return ::getpid(); }
    bool isOperatingSystemAtLeast(int, int) override { return true; }
    // Between requests, the windows' structure and drawing are followed as
    // they happen, so that a window's first drawing after it appears is not
    // missed. Nothing before the first request that connects.
    int pendingEventsDescriptor() override {
        return connection_ && connection_->ok() ? xcb_get_file_descriptor(connection_->get()) : -1;
    }
    void processPendingEvents() override {
        // Questions asked for a look that did not come are of no use later.
        lookAsked_.reset();
        if (connection_ && connection_->ok()) {
            ::x11::ServerWait wait;
            pump(*connection_);
        }
    }

  private:
    // The live connection, made anew when there is none or it broke;
    // nullptr when the display cannot be reached.
    Connection* connect() {
        if (connection_ && connection_->ok()) {
            return connection_.get();
        }
        lookAsked_.reset();
        // The image of the latest screenshot may still borrow the old
        // grabber's frame: it is dropped at the next screenshot.
        retiredGrabber_ = std::move(grabber_);
        composer_.reset();
        paints_.reset();
        screenChanges_.reset();
        lastRead_.reset();
        atomNames_.clear();
        wmCheckAtom_ = XCB_ATOM_NONE;
        knownManager_.reset();
        followed_ = FollowedWindows{};
        look_.reset();
        connection_ = Connection::open();
        if (!connection_) {
            return nullptr;
        }
        grabber_ = std::make_unique<FrameGrabber>(connection_);
        composer_ = std::make_unique<CompositedFrame>(connection_);
        try {
            // Its atoms and extension versions, asked now rather than while
            // the first capture holds the server.
            composer_->prepare();
        } catch (const PlatformError&) {
            // The connection broke: the next call connects again.
        }
        prepareBuffers();
        xwaylandServer_ = xwayland_(*connection_);
        followScreenStructure(*connection_);
        paints_ = std::make_unique<PaintWatch>(connection_, std::chrono::steady_clock::now);
        screenChanges_ = std::make_unique<ScreenChanges>(connection_);
        return connection_.get();
    }

    // Reads the events queued for the connection; every reader of events on
    // it comes here, so that no structure event is lost to the tracker.
    void pump(const Connection& c) {
        c.pumpEvents([&](const xcb_generic_event_t& e) {
            followed_.note(c, e);
            noteStructureEvent(recent_, c, e);
            if (paints_) {
                paints_->note(e);
            }
        });
        if (paints_) {
            paints_->watchNew();
        }
    }

    // What one walk of the windows read: the top-levels with geometry and
    // properties, the windows inside them and the clients embedded there,
    // with the change counters that it holds for.
    struct Look {
        std::uint64_t structure = 0;
        std::uint64_t properties = 0;
        std::shared_ptr<const ScreenWindows> screen;
        std::vector<TopLevel> embedded;
        // The top-level each walked window is in, by window.
        std::unordered_map<xcb_window_t, xcb_window_t> topLevelOf;
        bool whole = true;  // every top-level was read within the walk's limits
    };

    // The questions of a look at the system that the server answers.
    struct LookQuestions {
        MonitorsAsked monitors;
        WindowManagerQuestion windowManager;
    };
    LookQuestions askLook(const Connection& c) {
        return {askMonitors(c), WindowManagerQuestion(c, wmCheckAtom_)};
    }

    // The window manager's process: the client of its check window.
    std::optional<std::int32_t> windowManagerPid(const Connection& c,
                                                 std::optional<xcb_window_t> checkWindow);

    // The windows' structure now, read again where the reports since the
    // latest walk named a window.
    ScreenWindows walkAgain(const Connection& c, const std::unordered_set<xcb_window_t>& touched);

    // The windows as the server holds them now. Needs a round trip made
    // since the last question whose answer may be kept: its reply came
    // after the reports of every change made before it. The latest walk
    // serves again while no change was reported since it began.
    const Look& currentLook(const Connection& c);

    // For each layer, the part of it that its owner has not drawn since its
    // pixmap was made and that may hold a hidden window's pixels.
    void coverUnpainted(const Connection& c, std::vector<Layer>& layers, const HidingRule& rule);

    // Maps the pages of the frame for the screen before the first capture
    // needs them.
    void prepareBuffers() {
        const Display screen{0, connection_->screen().width_in_pixels,
                             connection_->screen().height_in_pixels, Rect{}};
        grabber_->prepare(static_cast<std::int32_t>(screen.width),
                          static_cast<std::int32_t>(screen.height));
    }

    Connection& require() {
        Connection* c = connect();
        if (c == nullptr) {
            throw PlatformError("no display");
        }
        return *c;
    }

    // require(), for a caller that bounds only some of its own waits.
    Connection& requireWithin() {
        ::x11::ServerWait wait;
        return require();
    }

    std::shared_ptr<Connection> connection_;
    // The questions of the look that follows a screenshot, asked as soon as
    // the server was let go, so that their answers come while the screenshot
    // is finished. Dropped before the connection.
    std::optional<LookQuestions> lookAsked_;
    std::unique_ptr<FrameGrabber> grabber_;
    std::unique_ptr<CompositedFrame> composer_;
    std::unique_ptr<PaintWatch> paints_;
    std::unique_ptr<FrameGrabber> retiredGrabber_;
    std::unique_ptr<ScreenChanges> screenChanges_;
    // The frame the grabber holds when it was read from the screen: which
    // screenshot it is, of what area, and what was painted black on it.
    struct ReadFrame {
        std::uint64_t number = 0;
        Box area;
        std::vector<Box> painted;
    };
    std::optional<ReadFrame> lastRead_;
    std::uint64_t screenshots_ = 0;
    // What the live connection's server has told us for good.
    AtomNames atomNames_;
    xcb_atom_t wmCheckAtom_ = XCB_ATOM_NONE;
    XwaylandCheck xwayland_;
    bool xwaylandServer_ = false;  // of the live connection
    // From the latest snapshot.
    std::optional<std::int32_t> hostBehindParent_;
    std::optional<std::int32_t> windowManager_;
    // The client of the window manager's check window, as asked when the
    // change counters had these values: still its client while they keep
    // them, since that window is followed from then on and cannot change
    // hands without its destruction (or a new _NET_WM_PID) being reported.
    struct KnownManager {
        xcb_window_t window = XCB_WINDOW_NONE;
        std::uint64_t structure = 0;
        std::uint64_t properties = 0;
        std::optional<std::int32_t> pid;
    };
    std::optional<KnownManager> knownManager_;
    // What /proc told of each process read in the latest look (its
    // applications among them), for the first question about it after the
    // look.
    std::unordered_map<std::int32_t, std::optional<linux::ProcessInfo>> lookProcesses_;
    // This process's ancestors, for the host behind a windowless parent.
    linux::AncestorWatch ancestors_;
    // The windows whose changes are reported, and the latest walk of them.
    FollowedWindows followed_;
    std::optional<Look> look_;
    // Where hidden windows showed lately, kept from one capture to the next.
    RecentCover recent_;
};

std::shared_ptr<const ShareableContent> X11CapturePlatform::shareableContent() {
    ::x11::ServerWait wait;
    Connection& c = require();
    auto content = std::make_shared<ShareableContent>();
    std::optional<LookQuestions> asked = std::exchange(lookAsked_, std::nullopt);
    if (!asked) {
        asked.emplace(askLook(c));
        xcb_flush(c.get());
    }
    // Each process is read from /proc once per look.
    lookProcesses_.clear();
    auto processOf = [&](std::int32_t pid) -> const std::optional<linux::ProcessInfo>& {
        auto it = lookProcesses_.find(pid);
        if (it == lookProcesses_.end()) {
            it = lookProcesses_.emplace(pid, linux::readProcess(pid)).first;
        }
        return it->second;
    };
    // While the server answers, the clients of the latest walk's windows,
    // most likely this look's applications: read after the look began, as
    // those read after the answer.
    if (look_) {
        const Look& latest = *look_;
        for (const auto* list : {&latest.screen->tops, &latest.embedded}) {
            for (const TopLevel& t : *list) {
                if (t.clientPid) {
                    processOf(*t.clientPid);
                }
            }
        }
    }
    for (const auto& m : monitorsFrom(c, std::move(asked->monitors), &atomNames_)) {
        content->displays.push_back(
            {m.displayId, m.width, m.height,
             Rect{static_cast<double>(m.x), static_cast<double>(m.y), static_cast<double>(m.width),
                  static_cast<double>(m.height)}});
    }
    // The monitors' answer was the round trip.
    const Look& look = currentLook(c);
    // Processes whose windows sit inside another's are applications too.
    std::vector<const TopLevel*> tops;
    tops.reserve(look.screen->tops.size() + look.embedded.size());
    for (const auto* list : {&look.screen->tops, &look.embedded}) {
        for (const TopLevel& t : *list) {
            tops.push_back(&t);
        }
    }
    windowManager_ = windowManagerPid(c, asked->windowManager.answer());

    // One application per client process, in the order its first window
    // stands in the stacking order. Every class of its windows names it; the
    // first in sorted order is its name, so that restacking its windows
    // changes nothing.
    std::unordered_map<std::int32_t, std::size_t> appIndex;
    std::unordered_map<std::int32_t, std::set<std::string>> classes;
    std::unordered_map<std::int32_t, std::string> gtkIds;
    for (const TopLevel* t : tops) {
        if (!t->clientPid) {
            continue;
        }
        std::int32_t pid = *t->clientPid;
        if (appIndex.emplace(pid, content->applications.size()).second) {
            content->applications.push_back({pid, "", ""});
        }
        if (t->wmClass && !t->wmClass->empty()) {
            classes[pid].insert(*t->wmClass);
        }
        if (t->gtkApplicationId && !t->gtkApplicationId->empty()) {
            gtkIds.emplace(pid, *t->gtkApplicationId);
        }
    }
    for (auto& app : content->applications) {
        if (auto it = classes.find(app.processID); it != classes.end()) {
            app.windowNames.assign(it->second.begin(), it->second.end());
            app.applicationName = app.windowNames.front();
        }
        // The inventory asks for each application right after the look.
        const std::optional<linux::ProcessInfo>& info = processOf(app.processID);
        if (info && info->sandboxAppId) {
            app.bundleIdentifier = *info->sandboxAppId;
        } else if (auto it = gtkIds.find(app.processID); it != gtkIds.end()) {
            app.bundleIdentifier = it->second;
        }
    }
    std::unordered_set<std::int32_t> owners;
    for (const auto& app : content->applications) {
        owners.insert(app.processID);
    }
    hostBehindParent_.reset();
    if (!owners.contains(::getppid())) {
        std::unordered_set<std::int32_t> stops;
        for (auto pid : {serverPid(c), windowManager_}) {
            if (pid) {
                stops.insert(*pid);
            }
        }
        hostBehindParent_ = ancestors_.windowOwningAncestor(owners, stops);
    }
    for (const TopLevel* t : tops) {
        Window w{t->client, std::nullopt};
        if (t->clientPid) {
            w.owningApplication = content->applications[appIndex.at(*t->clientPid)];
        }
        content->windows.push_back(std::move(w));
    }
    return content;
}

std::optional<std::int32_t> X11CapturePlatform::windowManagerPid(
    const Connection& c, std::optional<xcb_window_t> checkWindow) {
    if (!checkWindow) {
        return std::nullopt;
    }
    if (knownManager_ && knownManager_->window == *checkWindow &&
        knownManager_->structure == followed_.structure() &&
        knownManager_->properties == followed_.properties()) {
        return knownManager_->pid;
    }
    // Reports of its destruction and of its properties are asked for first:
    // the answer below comes after the server took that request.
    followed_.follow(c, *checkWindow, false);
    KnownManager known{*checkWindow, followed_.structure(), followed_.properties(), {}};
    known.pid = ::x11::ClientPidQuery(c, {*checkWindow}).collect().of(*checkWindow);
    knownManager_ = known;
    return known.pid;
}

const X11CapturePlatform::Look& X11CapturePlatform::currentLook(const Connection& c) {
    pump(c);
    const bool sameStructure = look_ && look_->structure == followed_.structure();
    if (sameStructure && look_->properties == followed_.properties()) {
        return *look_;
    }
    Look look;
    look.structure = followed_.structure();
    look.properties = followed_.properties();
    std::shared_ptr<ScreenWindows> screen;
    if (sameStructure) {
        // Only what windows state of themselves changed: read again for
        // those whose statement changed.
        screen = std::make_shared<ScreenWindows>(*look_->screen);
        look.embedded = std::move(look_->embedded);
        look.topLevelOf = std::move(look_->topLevelOf);
        look.whole = look_->whole;
    } else {
        // Reports that come from now on are of changes this walk may miss.
        screen = std::make_shared<ScreenWindows>(walkAgain(c, followed_.takeTouched()));
        look.embedded = embeddedIn(*screen);
        for (std::size_t i = 0; i < screen->tops.size(); ++i) {
            const xcb_window_t frame = screen->tops[i].frame;
            look.topLevelOf.emplace(frame, frame);
            for (const Descendant& d : screen->inside[i].windows) {
                look.topLevelOf.emplace(d.window, frame);
            }
            look.whole = look.whole && screen->inside[i].complete;
        }
    }
    look_.reset();
    readProperties(c, {&screen->tops, &look.embedded}, followed_);
    look.screen = std::move(screen);
    look_ = std::move(look);
    return *look_;
}

ScreenWindows X11CapturePlatform::walkAgain(const Connection& c,
                                            const std::unordered_set<xcb_window_t>& touched) {
    if (!look_ || !look_->whole) {
        return walkScreen(c, &followed_);
    }
    std::unordered_set<xcb_window_t> changed;
    for (xcb_window_t w : touched) {
        if (auto it = look_->topLevelOf.find(w); it != look_->topLevelOf.end()) {
            changed.insert(it->second);
        }
    }
    return walkScreenAgain(c, followed_, *look_->screen, changed);
}

std::optional<RunningApplication> X11CapturePlatform::runningApplication(std::int32_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::optional<linux::ProcessInfo> info;
    if (auto read = lookProcesses_.extract(pid)) {
        info = std::move(read.mapped());
    } else {
        info = linux::readProcess(pid);
    }
    if (!info) {
        return std::nullopt;
    }
    RunningApplication app;
    app.bundleIdentifier = info->sandboxAppId;
    // The process name: unlike a window's class, it stays while windows
    // open, close and restack.
    app.localizedName = info->command;
    app.executablePath = info->executable;
    return app;
}

std::optional<nlohmann::json> X11CapturePlatform::windowList() {
    ::x11::ServerWait wait;
    Connection* c = connect();
    if (c == nullptr) {
        return std::nullopt;
    }
    std::shared_ptr<const ScreenWindows> screen;
    try {
        c->sync();
        check(*c);
        screen = currentLook(*c).screen;
    } catch (const PlatformError&) {
        return std::nullopt;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& t : screen->tops) {
        nlohmann::json entry = {{kWindowNumber, t.client}};
        if (t.claimedPid) {
            entry[kWindowOwnerPID] = *t.claimedPid;
        } else if (!t.clientPid) {
            // A client that neither the server nor the window can name (one
            // connected over TCP) stands as a process of its own, minus the
            // window's id, so that its class still decides whether it is
            // hidden.
            entry[kWindowOwnerPID] = -static_cast<std::int64_t>(t.client);
        }
        if (t.wmClass && !t.wmClass->empty()) {
            entry[kWindowOwnerName] = *t.wmClass;
        } else if (t.name) {
            entry[kWindowOwnerName] = *t.name;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

Image X11CapturePlatform::screenshot(const ContentFilter& filter,
                                     const StreamConfiguration& config) {
    if (config.width < 1 || config.height < 1 || config.width > 16384 || config.height > 16384) {
        throw PlatformError("unsupported output size");
    }
    Connection& c = requireWithin();
    retiredGrabber_.reset();
    HidingRule rule;
    for (const auto& app : filter.excludedApplications) {
        rule.excludedPids.insert(app.processID);
    }
    for (const auto& w : filter.exceptingWindows) {
        rule.exceptedWindows.insert(w.windowID);
    }
    rule.windowManagerPid = windowManager_;
    Box area = boxOf(filter.display.frame);
    if (area.empty()) {
        throw PlatformError("empty display");
    }

    // What moved or went since the last capture, up to now.
    pump(c);
    // Forgotten until this screenshot is read whole: the drawing recorded
    // since is taken below.
    const std::optional<ReadFrame> previous = std::exchange(lastRead_, std::nullopt);
    const std::uint64_t number = ++screenshots_;
    std::optional<Image::Changes> changes;
    FramePixels frame;
    std::shared_ptr<const ScreenWindows> walked;
    CaptureStack stack;
    std::vector<HiddenPart> parts;
    bool composed = false;
    std::vector<Box> covered;  // what a composed image must still cover
    {
        ::x11::ServerWait wait;
        ServerGrab grab(c);
        // Three questions, one round trip: the screen's size, whether a
        // compositing manager runs, and what was drawn since the latest
        // capture (of no use to a composed image, whose next successor
        // reads the whole screen).
        auto sizeAsked = askScreenSize(c);
        auto compositorAsked = composer_->askCompositor();
        auto drawnAsked = screenChanges_ ? screenChanges_->ask()
                                         : ::x11::Asked<xcb_xfixes_fetch_region_cookie_t>{};
        ScreenSize screen = screenSize(c, std::move(sizeAsked));
        if (area.x0 < 0 || area.y0 < 0 || area.x1 > screen.width || area.y1 > screen.height) {
            throw PlatformError("the display lies outside the screen");
        }
        // Where a compositing manager draws the screen, the image is built
        // from the windows that may be seen instead of read from the screen.
        composed = composer_->compositorRunning(std::move(compositorAsked));
        // Windows may have appeared, moved or gone since the inventory.
        // The screen size's answer came after the reports of every change
        // made before the grab: without one since the latest walk began,
        // that walk is what the server holds, and nothing can change it
        // now. Otherwise the tree is read again.
        pump(c);
        if (look_ && look_->structure == followed_.structure()) {
            walked = look_->screen;
        } else {
            walked = std::make_shared<ScreenWindows>(walkAgain(c, followed_.touched()));
        }
        const ScreenWindows& screenWindows = *walked;
        stack = stackForCapture(c, screenWindows, rule);
        parts = hiddenParts(stack.windows, area);
        if (composed) {
            // Hidden top-levels are simply not drawn; what is covered is
            // what shows of hidden windows inside the drawn ones.
            CaptureStack drawn = drawnInComposition(stack);
            std::vector<Layer> layers;
            for (std::size_t w = 0; w < drawn.windows.size(); ++w) {
                if (w > 0 && drawn.topLevels[w] == drawn.topLevels[w - 1]) {
                    continue;  // a window inside the top-level just drawn
                }
                const TopLevel& t = screenWindows.tops[drawn.topLevels[w]];
                layers.push_back({t.frame,
                                  t.client,
                                  t.x,
                                  t.y,
                                  t.width + 2 * t.border,
                                  t.height + 2 * t.border,
                                  t.shape,
                                  {}});
            }
            for (const HiddenPart& p : hiddenParts(drawn.windows, area)) {
                covered.push_back(p.box);
            }
            // Everything from before the grab has arrived with the walk's
            // answers.
            pump(c);
            coverUnpainted(c, layers, rule);
            frame = composer_->compose(area, layers, *grabber_);
        } else {
            // Only the rows drawn since the frame the grabber holds, and
            // those painted black on it, need reading again.
            const auto drawn =
                screenChanges_ ? screenChanges_->take(std::move(drawnAsked)) : std::nullopt;
            std::optional<FramePixels> kept;
            if (drawn && previous && previous->area == area) {
                std::vector<Box> stale = *drawn;
                stale.insert(stale.end(), previous->painted.begin(), previous->painted.end());
                std::vector<RowSpan> rows = rowsCovered(stale, area);
                kept =
                    grabber_->regrab(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0, rows);
                if (kept) {
                    changes = Image::Changes{previous->number, std::move(rows)};
                }
            }
            frame = kept ? *kept
                         : grabber_->grab(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
        }
    }
    // Asked after the server was let go: the look that checks the screenshot
    // sees the system as it is after it.
    lookAsked_.emplace(askLook(c));
    xcb_flush(c.get());
    pump(c);
    // Where hidden windows are now, and where they were within the last
    // second: an application may still show them there. A composed image
    // is drawn from each window's own pixmap, which never holds another
    // window's pixels, so there only what shows now is covered.
    std::vector<Box> hidden = composed ? std::vector<Box>{} : recent_.boxes();
    recent_.seen(sightingsOf(walked->tops, stack, parts));
    if (composed) {
        hidden = std::move(covered);
    } else {
        hidden.reserve(hidden.size() + parts.size());
        for (const HiddenPart& p : parts) {
            hidden.push_back(p.box);
        }
    }
    paintBlack(frame.data, frame.stride, area, hidden);

    Image image;
    image.width = static_cast<int>(config.width);
    image.height = static_cast<int>(config.height);
    image.frame = number;
    if (changes) {
        // What is painted black now differs from what was there too.
        std::vector<Box> differ = hidden;
        for (const auto& r : changes->rows) {
            differ.push_back({area.x0, area.y0 + r.first, area.x1, area.y0 + r.end});
        }
        changes->rows = rowsCovered(differ, area);
        image.changes = std::move(changes);
    }
    if (!composed) {
        lastRead_ = ReadFrame{number, area, std::move(hidden)};
        // The next screenshot of this area comes with what was drawn since
        // this one, so the encoder need not keep this one's pixels.
        image.nextChangesKnown = screenChanges_ && screenChanges_->live();
    }
    if (image.width == frame.width && image.height == frame.height) {
        // Encoded straight from the grabbed frame: no copy.
        image.stride = frame.stride;
        image.borrowed = frame.data;
        image.borrowedBytes =
            static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height);
        return image;
    }
    // Scaled by the encoder, band by band, from the grabbed frame.
    image.stride = image.width * 4;
    image.scaledFrom = Image::Unscaled{frame.data, frame.width, frame.height, frame.stride};
    return image;
}

void X11CapturePlatform::coverUnpainted(const Connection& c, std::vector<Layer>& layers,
                                        const HidingRule& rule) {
    if (!paints_) {
        return;
    }
    UnpaintedWindows& windows = paints_->windows();
    std::vector<xcb_window_t> owners;
    for (const Layer& l : layers) {
        for (const Suspect& s : windows.suspects(l.frame)) {
            owners.insert(owners.end(), s.owners.begin(), s.owners.end());
        }
    }
    if (owners.empty()) {
        return;  // every window drew itself since its pixmap was made
    }
    ::x11::ClientPids pids = ::x11::ClientPidQuery(c, owners).collect();
    check(c);
    // A suspect whose top-level is gone, or one of whose makers the server
    // cannot name, may have been hidden. The server's own windows (a
    // compositor's overlay) show only what lies beneath them.
    auto mayBeHidden = [&](const Suspect& s) {
        if (s.gone) {
            return true;
        }
        for (std::uint32_t owner : s.owners) {
            if ((owner & ~c.resourceMask()) == 0) {
                continue;
            }
            auto pid = pids.of(owner);
            if (!pid || rule.excludedPids.contains(*pid)) {
                return true;
            }
        }
        return false;
    };
    auto partsToCover = [&](xcb_window_t frame) {
        std::vector<Box> parts;
        for (const Suspect& s : windows.suspects(frame)) {
            if (mayBeHidden(s)) {
                parts.insert(parts.end(), s.parts.begin(), s.parts.end());
            }
        }
        return parts;
    };
    for (Layer& l : layers) {
        std::vector<Box> parts = partsToCover(l.frame);
        if (!parts.empty() && windows.unsure(l.frame)) {
            // Its background, if it has one, was painted over the start
            // before Damage followed it.
            BackgroundTrial trial = tryBackground(c, l.frame, l.client, parts, l.shape);
            check(c);
            paints_->ownDrawing(trial.firstRequest, trial.lastRequest);
            std::vector<Box> painted;
            for (std::size_t k = 0; k < parts.size(); ++k) {
                if (trial.painted[k]) {
                    painted.push_back(parts[k]);
                }
            }
            windows.settle(l.frame, painted);
            parts = partsToCover(l.frame);
        }
        for (const Box& b : parts) {
            Box inside = intersection(b, {0, 0, l.width, l.height});
            if (!inside.empty()) {
                l.unpainted.push_back({static_cast<std::int16_t>(inside.x0),
                                       static_cast<std::int16_t>(inside.y0),
                                       static_cast<std::uint16_t>(inside.x1 - inside.x0),
                                       static_cast<std::uint16_t>(inside.y1 - inside.y0)});
            }
        }
    }
}

// A point is a pixel of the root window, counted from the main display's
// top-left corner, as pokelet counts pointer positions.
std::vector<DisplayDescription> X11CapturePlatform::displayDescriptions() {
    ::x11::ServerWait wait;
    Connection& c = require();
    const std::vector<Monitor> monitors = readMonitors(c, &atomNames_);
    const std::size_t main = mainMonitor(monitors);
    std::vector<DisplayDescription> displays;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        displays.push_back({m.displayId, m.name,
                            Rect{static_cast<double>(m.x - monitors[main].x),
                                 static_cast<double>(m.y - monitors[main].y),
                                 static_cast<double>(m.width), static_cast<double>(m.height)},
                            1.0, i == main});
    }
    return displays;
}

}  // namespace

std::unique_ptr<CapturePlatform> makeCapturePlatform(XwaylandCheck xwayland) {
    return std::make_unique<X11CapturePlatform>(std::move(xwayland));
}

std::unique_ptr<CapturePlatform> makeCapturePlatform() {
    return makeCapturePlatform(isXwayland);
}

}  // namespace peerlet::x11
