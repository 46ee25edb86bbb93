#include "pokelet/x11/x11_input_platform.h"

#include <signal.h>
#include <sys/prctl.h>
#include <xcb/dpms.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "pokelet/x11/key_repeat.h"
#include "pokelet/x11/keymap.h"
#include "pokelet/x11/logind_lock.h"
#include "pokelet/x11/modifier_keys.h"
#include "pokelet/x11/physical_key_map.h"
#include "pokelet/x11/text_strokes.h"
#include "pokelet/x11/wheel_clicks.h"

namespace pokelet::x11 {
namespace {

// The client and mask a client-id value answers for; they open the value.
xcb_res_client_id_spec_t clientIdOf(const xcb_res_client_id_value_t* value) {
    xcb_res_client_id_spec_t id;
    std::memcpy(&id, value, sizeof id);
    return id;
}

using Clock = std::chrono::steady_clock;

// How long a spare keycode keeps the keysym it was given after its last key
// release. A client looks the keysym up when it reads the event, which can be
// later: restoring the keymap less than about 2 ms after the release made
// clients read the restored, empty keysym. Every keymap change notifies every
// client, and a client that rereads the keymap for each notification falls
// further behind the more changes come in a burst.
//
// So the keymap is restored once, at the end of the request: RestoreSettleTime
// after the last use (of which the 8 ms pause after the last chunk of text
// is part), plus RestoreSettlePerChange for each change beyond the first 16
// in the request. A keycode gets another keysym within a request only
// EvictSettleTime after its last use. On a loaded machine xev was seen to
// read keys more than 8 ms late; these margins trade a few milliseconds per
// request that types such text for characters that arrive right.
constexpr auto RestoreSettleTime = std::chrono::milliseconds(20);
constexpr auto RestoreSettlePerChange = std::chrono::milliseconds(1);
constexpr auto RestoreSettleMax = std::chrono::milliseconds(100);
constexpr auto EvictSettleTime = std::chrono::milliseconds(50);

// Keysym columns given to a spare keycode: both levels of both groups, so
// that neither Shift nor a group switch changes the character.
constexpr int RemapColumns = 4;

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

std::int16_t coordinate(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    double r = std::round(v);
    if (r < -32768)
        return -32768;
    if (r > 32767)
        return 32767;
    return static_cast<std::int16_t>(r);
}

bool isPress(std::uint32_t type) {
    return type == EventType::LeftMouseDown || type == EventType::RightMouseDown ||
           type == EventType::OtherMouseDown;
}

std::uint8_t xButton(const Event& e) {
    switch (e.type) {
        case EventType::LeftMouseDown:
        case EventType::LeftMouseUp:
            return 1;
        case EventType::RightMouseDown:
        case EventType::RightMouseUp:
            return 3;
        default:
            // Other buttons: center is X button 2; further buttons (back,
            // forward, ...) follow after the wheel buttons 4 to 7.
            if (e.mouseButton >= 3 && e.mouseButton <= 250) {
                return static_cast<std::uint8_t>(e.mouseButton + 5);
            }
            return 2;
    }
}

class X11InputPlatform final : public InputPlatform {
  public:
    X11InputPlatform() {
        // A display that goes away must fail requests, not kill the process.
        ::signal(SIGPIPE, SIG_IGN);
        // The pauses between events are timed sleeps: no timer slack on top.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        connect();
    }

    ~X11InputPlatform() override {
        if (connected()) {
            // Keys held at exit stay down, but their repeat is given back.
            for (Keycode k : noRepeat_) {
                setAutorepeat(k, true);
            }
            restoreKeymapWhenDue();
            sync();
        }
        disconnect();
    }

    X11InputPlatform(const X11InputPlatform&) = delete;
    X11InputPlatform& operator=(const X11InputPlatform&) = delete;

    bool preflightPostEventAccess() override { return ensureConnection() && xtest_; }
    bool preflightScreenCaptureAccess() override { return ensureConnection(); }
    bool isProcessTrusted() override { return ensureConnection() && xtest_; }

    std::string backendName() override { return "x11"; }

    // X11 has no permission prompts.
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}

    std::optional<EventSource> createEventSource() override {
        if (!connected()) {
            return std::nullopt;
        }
        return EventSource{nextSource_++};
    }

    // The end of a request: the keymap and the modifier keys go back to what
    // the caller holds, and the server has seen every event before the
    // answer is written.
    void releaseEventSource(const EventSource&) override {
        if (!connected()) {
            return;
        }
        restoreKeymapWhenDue();
        sendKeys(modifiers_.restore());
        holdWithoutRepeat();
        lastMotion_.reset();
        capsLock_.reset();
        sync();
    }

    std::optional<Event> createMouseEvent(const EventSource&, std::uint32_t type, Point location,
                                          std::int32_t button) override {
        if (!connected()) {
            return std::nullopt;
        }
        Event e;
        e.type = type;
        e.location = location;
        e.mouseButton = button;
        e.flags = flagsFromBits(modifiers_.heldBits());
        return e;
    }

    std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t wheel1,
                                                std::int32_t wheel2, std::int32_t wheel3) override {
        if (!connected()) {
            return std::nullopt;
        }
        Event e;
        e.type = EventType::ScrollWheel;
        e.wheel1 = wheel1;
        e.wheel2 = wheel2;
        e.wheel3 = wheel3;
        e.flags = flagsFromBits(modifiers_.heldBits());
        return e;
    }

    std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t keyCode,
                                             bool down) override {
        if (!connected() || !physicalKey(keyCode)) {
            return std::nullopt;
        }
        Event e;
        e.type = down ? EventType::KeyDown : EventType::KeyUp;
        e.keyCode = keyCode;
        e.keyDown = down;
        e.flags = flagsFromBits(modifiers_.heldBits());
        return e;
    }

    std::optional<Point> pointerLocation() override {
        if (!connected()) {
            return std::nullopt;
        }
        Reply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr));
        if (!reply) {
            return std::nullopt;
        }
        return Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
    }

    void post(const Event& event) override {
        if (!connected() || !xtest_) {
            return;
        }
        readEvents();
        switch (event.type) {
            case EventType::MouseMoved:
            case EventType::LeftMouseDragged:
            case EventType::RightMouseDragged:
            case EventType::OtherMouseDragged:
                applyModifiers(bitsFromFlags(event.flags));
                motion(event.location);
                break;
            case EventType::LeftMouseDown:
            case EventType::RightMouseDown:
            case EventType::OtherMouseDown:
            case EventType::LeftMouseUp:
            case EventType::RightMouseUp:
            case EventType::OtherMouseUp:
                applyModifiers(bitsFromFlags(event.flags));
                if (lastMotion_ != event.location) {
                    motion(event.location);
                }
                fake(isPress(event.type) ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, xButton(event));
                break;
            case EventType::ScrollWheel:
                applyModifiers(bitsFromFlags(event.flags));
                for (const auto& w : wheelClicks(event.wheel1, event.wheel2)) {
                    for (int i = 0; i < w.count; ++i) {
                        fake(XCB_BUTTON_PRESS, w.button);
                        fake(XCB_BUTTON_RELEASE, w.button);
                    }
                }
                break;
            case EventType::KeyDown:
            case EventType::KeyUp:
                postKey(event, event.type == EventType::KeyDown);
                break;
            case EventType::FlagsChanged:
                postFlagsChanged(event);
                break;
            default:
                break;
        }
        xcb_flush(conn_);
    }

    // Secure text entry shows as another client's keyboard grab: a grab of
    // our own on the root fails then. The probe's grab is released at once,
    // but it sends the focused window a focus-out and focus-in, so it runs
    // only when asked.
    bool isSecureEventInputEnabled() override {
        if (!connected()) {
            return false;
        }
        Reply<xcb_grab_keyboard_reply_t> reply(
            xcb_grab_keyboard_reply(conn_,
                                    xcb_grab_keyboard(conn_, 0, root_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        if (!reply) {
            return false;
        }
        if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
            // Released before the answer, so that no client finds the
            // keyboard grabbed by the probe.
            xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
            sync();
            return false;
        }
        return reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED ||
               reply->status == XCB_GRAB_STATUS_FROZEN;
    }

    // A running application: a live process that owns a top-level window.
    bool isRunningApplication(std::int32_t pid) override {
        if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM) || !connected()) {
            return false;
        }
        auto windows = topLevelWindows();
        if (windows.empty()) {
            return false;
        }
        return ownsWindowByClientPid(pid, windows) || ownsWindowByNetWmPid(pid, windows);
    }

    // X has one power state for all outputs: DPMS, when the server has it
    // and it is enabled.
    bool isDisplayAsleep(std::uint32_t) override {
        auto dpms = dpmsInfo();
        return dpms && dpms->state != 0 && dpms->power_level != XCB_DPMS_DPMS_MODE_ON;
    }

    std::optional<std::uint32_t> declareUserActivity(const std::string&) override {
        if (!ensureConnection()) {
            return std::nullopt;
        }
        if (auto dpms = dpmsInfo(); dpms && dpms->state != 0) {
            Reply<xcb_generic_error_t> error(xcb_request_check(
                conn_, xcb_dpms_force_level_checked(conn_, XCB_DPMS_DPMS_MODE_ON)));
            if (error) {
                return std::nullopt;
            }
        }
        Reply<xcb_generic_error_t> error(xcb_request_check(
            conn_, xcb_force_screen_saver_checked(conn_, XCB_SCREEN_SAVER_RESET)));
        if (error || !connected()) {
            return std::nullopt;
        }
        return nextAssertion_++;
    }

    void releaseAssertion(std::uint32_t) override {}

    // The lock: logind's LockedHint for this process's session; without a
    // session, an active X screen saver counts as locked.
    std::optional<nlohmann::json> currentSessionDictionary() override {
        if (auto locked = logindLockedHint()) {
            return nlohmann::json{{"CGSSessionScreenIsLocked", *locked}};
        }
        if (!connected() || !hasExtension(&xcb_screensaver_id)) {
            return std::nullopt;
        }
        Reply<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(
            conn_, xcb_screensaver_query_info(conn_, root_), nullptr));
        if (!info) {
            return std::nullopt;
        }
        return nlohmann::json{
            {"CGSSessionScreenIsLocked", info->state == XCB_SCREENSAVER_STATE_ON}};
    }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    }

  private:
    // --- connection ---

    bool connected() const { return conn_ != nullptr && xcb_connection_has_error(conn_) == 0; }

    // A live connection, made anew when there is none. Reading what the
    // server sent notices a server that has gone away.
    bool ensureConnection() {
        if (connected()) {
            readEvents();
        }
        return connected() || connect();
    }

    bool connect() {
        disconnect();
        int screenNumber = 0;
        conn_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(conn_) != 0) {
            disconnect();
            return false;
        }
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screenNumber && roots.rem > 0; ++i) {
            xcb_screen_next(&roots);
        }
        if (roots.rem == 0) {
            disconnect();
            return false;
        }
        root_ = roots.data->root;
        for (auto* ext : {&xcb_test_id, &xcb_res_id, &xcb_dpms_id, &xcb_screensaver_id}) {
            xcb_prefetch_extension_data(conn_, ext);
        }
        xtest_ = hasExtension(&xcb_test_id);
        // XKB on a connection of its own: a client that uses XKB no longer
        // gets the core keymap notifications this one relies on.
        xkbConn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(xkbConn_) != 0 || !useXkb(xkbConn_)) {
            xcb_disconnect(xkbConn_);
            xkbConn_ = nullptr;
        }
        loadKeymap();
        return connected();
    }

    void disconnect() {
        if (conn_ != nullptr) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
        }
        if (xkbConn_ != nullptr) {
            xcb_disconnect(xkbConn_);
            xkbConn_ = nullptr;
        }
        xtest_ = false;
        noRepeat_.clear();
        modifiers_.clear();
        pressedKeys_.clear();
        typedDowns_.clear();
        remapped_.clear();
        originalRows_.clear();
        lastUse_.clear();
        changesThisRequest_ = 0;
        keymap_ = Keymap();
        decoder_ = Utf16Decoder();
        lastMotion_.reset();
        capsLock_.reset();
    }

    bool hasExtension(xcb_extension_t* ext) {
        const auto* data = xcb_get_extension_data(conn_, ext);
        return data != nullptr && data->present != 0;
    }

    void sync() {
        Reply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }

    // Reads what the server sent us: errors of requests that needed no
    // answer (dropped), and keymap changes, ours or another client's.
    void readEvents() {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(conn_)) {
            Reply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7f) != XCB_MAPPING_NOTIFY) {
                continue;
            }
            const auto* m = reinterpret_cast<const xcb_mapping_notify_event_t*>(raw);
            if (m->request != XCB_MAPPING_KEYBOARD) {
                continue;
            }
            keymapStale_ = true;
        }
        if (keymapStale_ && connected()) {
            loadKeymap();
        }
    }

    void loadKeymap() {
        const auto* setup = xcb_get_setup(conn_);
        Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
            conn_,
            xcb_get_keyboard_mapping(
                conn_, setup->min_keycode,
                static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
            nullptr));
        if (!reply) {
            return;
        }
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
        keymap_ = Keymap(setup->min_keycode, reply->keysyms_per_keycode,
                         std::vector<Keysym>(syms, syms + count));
        keymapStale_ = false;

        std::map<Keycode, unsigned> bitOfKeycode;
        for (int k = keymap_.minKeycode(); k <= keymap_.maxKeycode(); ++k) {
            if (unsigned bit = modifierBitOfKeysym(keymap_.keysym(static_cast<Keycode>(k), 0))) {
                bitOfKeycode[static_cast<Keycode>(k)] = bit;
            }
        }
        std::array<Keycode, 4> canonical{};
        const std::uint16_t canonicalKeys[4] = {56, 59, 58,
                                                55};  // left shift, control, option, command
        for (std::size_t i = 0; i < 4; ++i) {
            if (auto key = physicalKey(canonicalKeys[i])) {
                canonical[i] = liveKeycode(*key, keymap_);
                bitOfKeycode.emplace(canonical[i], 1u << i);
            }
        }
        modifiers_.setKeys(std::move(bitOfKeycode), canonical);

        spare_ = keymap_.spareKeycodes(standardKeycodes());
        for (const auto& [keycode, keysym] : remapped_) {
            spare_.push_back(keycode);
        }
    }

    // --- input ---

    void fake(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    void motion(Point p) {
        lastMotion_ = p;
        xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, coordinate(p.x),
                            coordinate(p.y), 0);
    }

    void sendKeys(const std::vector<KeyAction>& actions) {
        for (const auto& a : actions) {
            fake(a.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, a.keycode);
        }
    }

    void applyModifiers(unsigned bits, unsigned care = 15) {
        sendKeys(modifiers_.adjustTo(bits, care));
    }

    // A key that stays down between requests must not autorepeat as a
    // key held on a keyboard does: its repeat is turned off until its
    // release. Keys pressed and released within one request are not touched.
    void holdWithoutRepeat() {
        for (const auto& [virtualKeyCode, keycode] : pressedKeys_) {
            if (noRepeat_.count(keycode) == 0 && setAutorepeat(keycode, false)) {
                noRepeat_.insert(keycode);
            }
        }
    }

    bool setAutorepeat(Keycode keycode, bool on) {
        if (xkbConn_ == nullptr || !setKeyRepeats(xkbConn_, keycode, on)) {
            return false;
        }
        xcb_flush(xkbConn_);
        return true;
    }

    // Whether Caps Lock is on; asked once per request.
    bool capsLockOn() {
        if (!capsLock_) {
            Reply<xcb_query_pointer_reply_t> reply(
                xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr));
            capsLock_ = reply && (reply->mask & XCB_MOD_MASK_LOCK) != 0;
        }
        return *capsLock_;
    }

    void postFlagsChanged(const Event& event) {
        auto key = physicalKey(event.keyCode);
        if (!key) {
            return;
        }
        sendKeys(modifiers_.flagsChanged(liveKeycode(*key, keymap_), event.keyDown));
    }

    // A key event. Without text it presses or releases the physical key.
    // With text, a key-down delivers the text: when the text is the one
    // character that the key itself types, by pressing the key (it stays
    // down until its key-up); otherwise by typing the characters. A key-up
    // releases the key when its key-down pressed it.
    void postKey(const Event& event, bool down) {
        auto key = physicalKey(event.keyCode);
        if (!key) {
            return;
        }
        Keycode keycode = liveKeycode(*key, keymap_);
        unsigned bits = bitsFromFlags(event.flags);
        if (!down) {
            // The key-up of a key-down that typed its text: nothing is down.
            if (!event.unicodeText.empty() && typedDowns_.erase(event.keyCode) != 0) {
                return;
            }
            auto pressed = pressedKeys_.find(event.keyCode);
            if (pressed == pressedKeys_.end() && !event.unicodeText.empty()) {
                return;
            }
            applyModifiers(bits);
            Keycode released = pressed != pressedKeys_.end() ? pressed->second : keycode;
            fake(XCB_KEY_RELEASE, released);
            if (pressed != pressedKeys_.end()) {
                pressedKeys_.erase(pressed);
            }
            if (noRepeat_.count(released) != 0) {
                setAutorepeat(released, true);
                noRepeat_.erase(released);
            }
            return;
        }
        if (event.unicodeText.empty()) {
            applyModifiers(bits);
            fake(XCB_KEY_PRESS, keycode);
            pressedKeys_[event.keyCode] = keycode;
            return;
        }
        auto text = decoder_.decode(event.unicodeText);
        if (text.size() == 1) {
            Keysym keysym = keysymForCodePoint(text[0]);
            bool own = keysym != NoSymbol && keymap_.hasOnFirstGroup(keycode, keysym);
            // A key already held from an earlier key-down is pressed again
            // only as its repeat; other text on it is typed.
            bool free = pressedKeys_.count(event.keyCode) == 0 || event.autorepeat != 0;
            if (own && free && !(followsCapsLock(keymap_, keycode) && capsLockOn())) {
                int level = keymap_.keysym(keycode, 0) == keysym ? 0 : 1;
                applyModifiers((bits & ~ModifierBit::Shift) | (level ? ModifierBit::Shift : 0));
                fake(XCB_KEY_PRESS, keycode);
                pressedKeys_[event.keyCode] = keycode;
                return;
            }
        }
        typeText(text, bits);
        typedDowns_.insert(event.keyCode);
    }

    // Types characters with the modifiers `bits` (Shift as each character
    // needs it). Characters without a key of their own go through spare
    // keycodes: all of a batch are mapped at once, and the keymap is
    // restored at the end of the request.
    void typeText(const std::u32string& text, unsigned bits) {
        std::vector<Stroke> strokes;
        for (char32_t c : text) {
            auto stroke = strokeFor(c, keymap_, false);
            if (stroke && stroke->remapKeysym == NoSymbol &&
                followsCapsLock(keymap_, stroke->keycode)) {
                if (capsLockOn()) {
                    stroke = strokeFor(c, keymap_, true);
                }
            }
            // A character on a spare keycode that this request mapped counts
            // as a use of that mapping, which must outlive it.
            if (stroke && stroke->remapKeysym == NoSymbol) {
                if (auto it = remapped_.find(stroke->keycode); it != remapped_.end()) {
                    stroke->remapKeysym = it->second;
                }
            }
            if (stroke && (stroke->remapKeysym == NoSymbol || !spare_.empty())) {
                strokes.push_back(*stroke);
            }
        }
        std::size_t i = 0;
        while (i < strokes.size()) {
            std::set<Keysym> batch;
            std::size_t end = i;
            for (; end < strokes.size(); ++end) {
                Keysym k = strokes[end].remapKeysym;
                if (k != NoSymbol && batch.count(k) == 0) {
                    if (batch.size() == spare_.size()) {
                        break;
                    }
                    batch.insert(k);
                }
            }
            mapSpareKeycodes(batch);
            for (std::size_t s = i; s < end; ++s) {
                const Stroke& stroke = strokes[s];
                Keycode keycode = stroke.keycode;
                if (stroke.remapKeysym != NoSymbol) {
                    keycode = remappedKeycode(stroke.remapKeysym);
                    applyModifiers(bits, 15 & ~ModifierBit::Shift);
                } else {
                    applyModifiers((bits & ~ModifierBit::Shift) |
                                   (stroke.level ? ModifierBit::Shift : 0));
                }
                fake(XCB_KEY_PRESS, keycode);
                fake(XCB_KEY_RELEASE, keycode);
            }
            if (!batch.empty()) {
                xcb_flush(conn_);
                auto now = Clock::now();
                for (Keysym k : batch) {
                    lastUse_[remappedKeycode(k)] = now;
                }
            }
            i = end;
        }
    }

    Keycode remappedKeycode(Keysym keysym) const {
        for (const auto& [keycode, k] : remapped_) {
            if (k == keysym) {
                return keycode;
            }
        }
        return 0;
    }

    // Gives the keysyms of a batch spare keycodes: a keysym already on one
    // keeps it; others take free spare keycodes first, then the keycodes
    // used longest ago whose keysym the batch does not need, once their
    // settle time has passed.
    void mapSpareKeycodes(const std::set<Keysym>& batch) {
        std::vector<Keysym> missing;
        for (Keysym k : batch) {
            if (remappedKeycode(k) == 0) {
                missing.push_back(k);
            }
        }
        if (missing.empty()) {
            return;
        }
        std::vector<Keycode> free;
        std::vector<Keycode> reusable;
        for (Keycode k : spare_) {
            auto it = remapped_.find(k);
            if (it == remapped_.end()) {
                free.push_back(k);
            } else if (batch.count(it->second) == 0) {
                reusable.push_back(k);
            }
        }
        std::stable_sort(reusable.begin(), reusable.end(),
                         [&](Keycode a, Keycode b) { return lastUse_[a] < lastUse_[b]; });
        std::map<Keycode, Keysym> changes;
        Clock::time_point settled{};
        for (Keysym k : missing) {
            if (!free.empty()) {
                changes[free.front()] = k;
                free.erase(free.begin());
            } else if (!reusable.empty()) {
                changes[reusable.front()] = k;
                settled = std::max(settled, lastUse_[reusable.front()] + EvictSettleTime);
                reusable.erase(reusable.begin());
            }
        }
        if (settled > Clock::now()) {
            xcb_flush(conn_);
            std::this_thread::sleep_until(settled);
        }
        std::map<Keycode, std::vector<Keysym>> rows;
        for (const auto& [keycode, keysym] : changes) {
            originalRows_.try_emplace(keycode, keymap_.row(keycode));
            std::vector<Keysym> row(static_cast<std::size_t>(keymap_.width()), NoSymbol);
            for (std::size_t c = 0; c < row.size() && c < RemapColumns; ++c) {
                row[c] = keysym;
            }
            rows[keycode] = row;
            remapped_[keycode] = keysym;
            ++changesThisRequest_;
        }
        writeRows(rows);
    }

    void restoreKeymap() {
        if (remapped_.empty()) {
            return;
        }
        std::map<Keycode, std::vector<Keysym>> rows;
        for (const auto& [keycode, keysym] : remapped_) {
            rows[keycode] = originalRows_[keycode];
        }
        writeRows(rows);
        remapped_.clear();
        originalRows_.clear();
        lastUse_.clear();
        changesThisRequest_ = 0;
    }

    void restoreKeymapWhenDue() {
        if (remapped_.empty()) {
            return;
        }
        xcb_flush(conn_);
        Clock::time_point lastUse{};
        for (const auto& [keycode, when] : lastUse_) {
            lastUse = std::max(lastUse, when);
        }
        auto extra = RestoreSettlePerChange * std::max(0, changesThisRequest_ - 16);
        std::this_thread::sleep_until(
            lastUse + std::min<Clock::duration>(RestoreSettleTime + extra, RestoreSettleMax));
        restoreKeymap();
    }

    // Writes keymap rows, one request per run of consecutive keycodes.
    void writeRows(const std::map<Keycode, std::vector<Keysym>>& rows) {
        auto width = static_cast<std::uint8_t>(keymap_.width());
        auto it = rows.begin();
        while (it != rows.end()) {
            Keycode first = it->first;
            std::vector<xcb_keysym_t> syms;
            int count = 0;
            while (it != rows.end() && it->first == first + count) {
                syms.insert(syms.end(), it->second.begin(), it->second.end());
                keymap_.setRow(it->first, it->second);
                ++count;
                ++it;
            }
            xcb_change_keyboard_mapping(conn_, static_cast<std::uint8_t>(count), first, width,
                                        syms.data());
        }
    }

    // --- windows and their owners ---

    std::vector<xcb_window_t> children(xcb_window_t window) {
        std::vector<xcb_window_t> out;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
        if (tree) {
            const xcb_window_t* c = xcb_query_tree_children(tree.get());
            out.assign(c, c + xcb_query_tree_children_length(tree.get()));
        }
        return out;
    }

    // The root's children, and theirs: a reparenting window manager puts
    // each client's top-level window inside a frame of its own.
    std::vector<xcb_window_t> topLevelWindows() {
        auto top = children(root_);
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (auto w : top) {
            cookies.push_back(xcb_query_tree(conn_, w));
        }
        std::vector<xcb_window_t> all = top;
        for (auto cookie : cookies) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, cookie, nullptr));
            if (tree) {
                const xcb_window_t* c = xcb_query_tree_children(tree.get());
                all.insert(all.end(), c, c + xcb_query_tree_children_length(tree.get()));
            }
        }
        return all;
    }

    // Through X-Resource: the client ids (resource bases) of the clients that
    // the server knows run as the process.
    bool ownsWindowByClientPid(std::int32_t pid, const std::vector<xcb_window_t>& windows) {
        if (!hasExtension(&xcb_res_id)) {
            return false;
        }
        xcb_res_client_id_spec_t everyClient{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
            conn_, xcb_res_query_client_ids(conn_, 1, &everyClient), nullptr));
        if (!reply) {
            return false;
        }
        std::uint32_t mask = xcb_get_setup(conn_)->resource_id_mask;
        std::set<std::uint32_t> bases;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
             xcb_res_client_id_value_next(&it)) {
            const xcb_res_client_id_spec_t id = clientIdOf(it.data);
            if ((id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 ||
                xcb_res_client_id_value_value_length(it.data) < 1) {
                continue;
            }
            if (static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data)) == pid) {
                bases.insert(id.client & ~mask);
            }
        }
        for (auto w : windows) {
            if (bases.count(w & ~mask) != 0) {
                return true;
            }
        }
        return false;
    }

    // Through the _NET_WM_PID property that clients set on their windows.
    bool ownsWindowByNetWmPid(std::int32_t pid, const std::vector<xcb_window_t>& windows) {
        static constexpr char name[] = "_NET_WM_PID";
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 1, sizeof name - 1, name), nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            return false;
        }
        std::vector<xcb_get_property_cookie_t> cookies;
        for (auto w : windows) {
            cookies.push_back(xcb_get_property(conn_, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 1));
        }
        bool found = false;
        for (auto cookie : cookies) {
            Reply<xcb_get_property_reply_t> prop(xcb_get_property_reply(conn_, cookie, nullptr));
            if (prop && prop->format == 32 && xcb_get_property_value_length(prop.get()) >= 4) {
                auto value = *static_cast<const std::uint32_t*>(xcb_get_property_value(prop.get()));
                found = found || static_cast<std::int32_t>(value) == pid;
            }
        }
        return found;
    }

    std::optional<xcb_dpms_info_reply_t> dpmsInfo() {
        if (!connected() || !hasExtension(&xcb_dpms_id)) {
            return std::nullopt;
        }
        Reply<xcb_dpms_capable_reply_t> capable(
            xcb_dpms_capable_reply(conn_, xcb_dpms_capable(conn_), nullptr));
        if (!capable || capable->capable == 0) {
            return std::nullopt;
        }
        Reply<xcb_dpms_info_reply_t> info(
            xcb_dpms_info_reply(conn_, xcb_dpms_info(conn_), nullptr));
        if (!info) {
            return std::nullopt;
        }
        return *info;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    bool xtest_ = false;
    xcb_connection_t* xkbConn_ = nullptr;

    Keymap keymap_;
    bool keymapStale_ = false;
    std::vector<Keycode> spare_;
    std::map<Keycode, Keysym> remapped_;                   // spare keycode -> keysym on it now
    std::map<Keycode, std::vector<Keysym>> originalRows_;  // its row before
    std::map<Keycode, Clock::time_point> lastUse_;         // its last key release
    int changesThisRequest_ = 0;

    ModifierKeys modifiers_;
    // Where this request last moved the pointer: a button event there needs
    // no motion of its own (the server would report a second one).
    std::optional<Point> lastMotion_;
    std::optional<bool> capsLock_;
    std::map<std::uint16_t, Keycode> pressedKeys_;  // virtual key code -> keycode down
    std::set<std::uint16_t> typedDowns_;            // key-downs whose text was typed
    std::set<Keycode> noRepeat_;  // held keys whose autorepeat is off for the while
    Utf16Decoder decoder_;

    std::uint64_t nextSource_ = 1;
    std::uint32_t nextAssertion_ = 1;
};

}  // namespace

std::unique_ptr<InputPlatform> makeInputPlatform() {
    return std::make_unique<X11InputPlatform>();
}

}  // namespace pokelet::x11
