// SPDX-License-Identifier: Apache-2.0
#include "pokelet/wlroots/wlroots_input_platform.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "linux/logind_lock.h"
#include "pokelet/event_values.h"
#include "pokelet/keyboard/physical_keys.h"
#include "pokelet/text/keysyms.h"
#include "pokelet/text/typed_text.h"
#include "pokelet/text/wheel_clicks.h"
#include "pokelet/wlroots/text_keymap.h"
#include "wayland/protocols/virtual-keyboard-unstable-v1-client.h"
#include "wayland/protocols/wlr-output-power-management-unstable-v1-client.h"
#include "wayland/protocols/wlr-virtual-pointer-unstable-v1-client.h"
#include "wayland/session.h"
#include "wayland/sway_tree.h"

namespace pokelet::wlroots {

namespace {

using ::wayland::Output;
using ::wayland::Session;

constexpr std::array<std::string_view, 5> kRequired = {
    "wl_seat", "wl_output", "zxdg_output_manager_v1", "zwlr_virtual_pointer_manager_v1",
    "zwp_virtual_keyboard_manager_v1"};

// One wheel click as libinput reports it: 15 degrees, 15 units of axis.
constexpr double kAxisPerClick = 15.0;
constexpr std::chrono::seconds kAnswerLimit{5};

// The row of a virtual key that has a Linux key code to send.
const PhysicalKeyRow* rowOfVirtualKey(std::uint16_t virtualKey) {
    const PhysicalKeyRow* row = physicalKeyRowOf(virtualKey);
    return row != nullptr && row->evdevCode > 0 ? row : nullptr;
}

bool isButton(std::uint32_t type) {
    switch (type) {
        case EventType::LeftMouseDown:
        case EventType::RightMouseDown:
        case EventType::OtherMouseDown:
        case EventType::LeftMouseUp:
        case EventType::RightMouseUp:
        case EventType::OtherMouseUp:
            return true;
        default:
            return false;
    }
}

bool isPress(std::uint32_t type) {
    return type == EventType::LeftMouseDown || type == EventType::RightMouseDown ||
           type == EventType::OtherMouseDown;
}

// Linux button codes: left, right, middle, then side, extra, forward, back.
std::optional<std::uint32_t> linuxButton(std::int32_t button) {
    if (button < 0 || button > 7) {
        return std::nullopt;
    }
    return button == MouseButton::Right    ? BTN_RIGHT
           : button == MouseButton::Center ? BTN_MIDDLE
           : button == MouseButton::Left   ? BTN_LEFT
                                           : static_cast<std::uint32_t>(BTN_LEFT + button);
}

std::uint32_t now() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class WlrootsInputPlatform final : public InputPlatform {
  public:
    WlrootsInputPlatform() { connect(); }
    ~WlrootsInputPlatform() override {
        disconnect();
        xkb_context_unref(xkb_);
    }
    WlrootsInputPlatform(const WlrootsInputPlatform&) = delete;
    WlrootsInputPlatform& operator=(const WlrootsInputPlatform&) = delete;

    bool preflightPostEventAccess() override { return ensureConnection(); }
    bool preflightScreenCaptureAccess() override {
        return ensureConnection() && session_->offers("zwlr_screencopy_manager_v1");
    }
    bool isProcessTrusted() override { return ensureConnection(); }
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}
    std::string backendName() override { return "wlroots"; }

    std::optional<EventSource> createEventSource() override {
        if (!ensureConnection()) {
            return std::nullopt;
        }
        return EventSource{nextSource_++};
    }

    // The end of a request: modifiers pressed only for pointer events go
    // back up, and the compositor has handled every event before the answer.
    void releaseEventSource(const EventSource&) override {
        if (!connected()) {
            return;
        }
        for (std::uint32_t code : addedModifierKeys_) {
            key(code, false);
        }
        addedModifierKeys_.clear();
        pointerAt_.reset();
        session_->roundtrip();
    }

    std::optional<Event> createMouseEvent(const EventSource&, std::uint32_t type, Point location,
                                          std::int32_t button) override {
        if (!connected()) {
            return std::nullopt;
        }
        return mouseEvent(heldFlags(), type, location, button);
    }

    std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t wheel1,
                                                std::int32_t wheel2, std::int32_t wheel3) override {
        if (!connected()) {
            return std::nullopt;
        }
        return scrollWheelEvent(heldFlags(), wheel1, wheel2, wheel3);
    }

    std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t virtualKey,
                                             bool down) override {
        if (!connected() || rowOfVirtualKey(virtualKey) == nullptr) {
            return std::nullopt;
        }
        return keyboardEvent(heldFlags(), virtualKey, down);
    }

    // A Wayland client cannot read where the pointer is: this is where this
    // process last put it, and nothing before it has.
    std::optional<Point> pointerLocation() override { return lastPointer_; }

    void post(const Event& event) override;

    // No client can hold the keyboard away from others on Wayland the way a
    // grab does on X11; secure entry is reported while the session is locked.
    bool isSecureEventInputEnabled() override { return linux::logindLockedHint().value_or(false); }

    // A process is a running application when it owns a window in sway's tree.
    bool isRunningApplication(std::int32_t pid) override {
        auto windows = ::wayland::sway::readWindows();
        return windows && std::any_of(windows->begin(), windows->end(),
                                      [&](const auto& w) { return w.pid && *w.pid == pid; });
    }

    bool isDisplayAsleep(std::uint32_t) override;
    std::optional<std::uint32_t> declareUserActivity(const std::string&) override;
    void releaseAssertion(std::uint32_t) override {}

    std::optional<nlohmann::json> currentSessionDictionary() override {
        auto locked = linux::logindLockedHint();
        if (!locked) {
            return std::nullopt;
        }
        return nlohmann::json{{kScreenIsLockedKey, *locked}};
    }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    }

  private:
    bool connected() const { return session_ && session_->ok() && keyboard_ != nullptr; }
    bool ensureConnection() { return connected() || connect(); }
    bool connect();
    void disconnect();
    bool uploadKeymap(const std::map<std::uint32_t, std::uint32_t>& keysyms);
    void key(std::uint32_t evdevCode, bool down);
    void addModifiers(std::uint64_t flags);
    void motion(Point p);
    void typeText(const std::u16string& text);

    std::uint64_t heldFlags() const { return flagsFromBits(heldBits()); }
    unsigned heldBits() const {
        unsigned bits = 0;
        for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
            if (row.modifierBit != ModifierBit::None &&
                pressed_.contains(static_cast<std::uint32_t>(row.evdevCode))) {
                bits |= static_cast<unsigned>(row.modifierBit);
            }
        }
        return bits;
    }

    std::unique_ptr<Session> session_;
    wl_seat* seat_ = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    xkb_context* xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    bool textKeymapLoaded_ = false;  // the keymap carries a text's keysyms

    std::set<std::uint32_t> pressed_;  // evdev codes this keyboard holds down
    std::vector<std::uint32_t> addedModifierKeys_;
    std::set<std::uint16_t> typedDowns_;
    text::Utf16Decoder decoder_;
    text::LineBreaks lineBreaks_;
    std::optional<Point> pointerAt_;    // where this request last moved the pointer
    std::optional<Point> lastPointer_;  // where this process last moved it
    std::uint64_t nextSource_ = 1;
    std::uint32_t nextAssertion_ = 1;
};

bool WlrootsInputPlatform::connect() {
    disconnect();
    session_ = Session::open();
    if (!session_) {
        return false;
    }
    seat_ = static_cast<wl_seat*>(session_->bind(wl_seat_interface, 1));
    pointerManager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
        session_->bind(zwlr_virtual_pointer_manager_v1_interface, 1));
    keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        session_->bind(zwp_virtual_keyboard_manager_v1_interface, 1));
    if (seat_ == nullptr || pointerManager_ == nullptr || keyboardManager_ == nullptr) {
        disconnect();
        return false;
    }
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager_, seat_);
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager_, seat_);
    if (!uploadKeymap({}) || !session_->roundtrip()) {
        disconnect();
        return false;
    }
    return true;
}

void WlrootsInputPlatform::disconnect() {
    if (keyboard_ != nullptr) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        keyboard_ = nullptr;
    }
    if (pointer_ != nullptr) {
        zwlr_virtual_pointer_v1_destroy(pointer_);
        pointer_ = nullptr;
    }
    // The managers of version 1 have no destructor request.
    if (pointerManager_ != nullptr) {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(pointerManager_));
        pointerManager_ = nullptr;
    }
    if (keyboardManager_ != nullptr) {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboardManager_));
        keyboardManager_ = nullptr;
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
        seat_ = nullptr;
    }
    if (session_) {
        wl_display_flush(session_->display());
    }
    session_.reset();
    pressed_.clear();
    addedModifierKeys_.clear();
    typedDowns_.clear();
    textKeymapLoaded_ = false;
}

bool WlrootsInputPlatform::uploadKeymap(const std::map<std::uint32_t, std::uint32_t>& keysyms) {
    auto text = keymapWithKeysyms(xkb_, keysyms);
    if (!text) {
        return false;
    }
    const std::size_t size = text->size() + 1;  // with the terminating NUL
    int fd = memfd_create("pokelet-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool written = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                   pwrite(fd, text->c_str(), size, 0) == static_cast<ssize_t>(size);
    if (written) {
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<std::uint32_t>(size));
        // The descriptor is duplicated into the message at once.
        wl_display_flush(session_->display());
    }
    close(fd);
    textKeymapLoaded_ = !keysyms.empty();
    return written;
}

void WlrootsInputPlatform::key(std::uint32_t evdevCode, bool down) {
    zwp_virtual_keyboard_v1_key(
        keyboard_, now(), evdevCode,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (down) {
        pressed_.insert(evdevCode);
    } else {
        pressed_.erase(evdevCode);
    }
}

// `p` in request coordinates, whose origin is the first output's corner; the
// compositor maps an absolute position onto the box around every output.
void WlrootsInputPlatform::motion(Point p) {
    auto outputs = session_->outputs();
    if (outputs.empty()) {
        return;
    }
    std::int32_t x0 = outputs[0]->x, y0 = outputs[0]->y, x1 = x0, y1 = y0;
    for (const Output* o : outputs) {
        x0 = std::min(x0, o->x);
        y0 = std::min(y0, o->y);
        x1 = std::max(x1, o->x + o->width);
        y1 = std::max(y1, o->y + o->height);
    }
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    const double gx = std::clamp(p.x + outputs[0]->x, double(x0), double(x1 - 1));
    const double gy = std::clamp(p.y + outputs[0]->y, double(y0), double(y1 - 1));
    zwlr_virtual_pointer_v1_motion_absolute(
        pointer_, now(), static_cast<std::uint32_t>(std::lround(gx - x0)),
        static_cast<std::uint32_t>(std::lround(gy - y0)), static_cast<std::uint32_t>(x1 - x0),
        static_cast<std::uint32_t>(y1 - y0));
    zwlr_virtual_pointer_v1_frame(pointer_);
    pointerAt_ = p;
    lastPointer_ = p;
}

void WlrootsInputPlatform::typeText(const std::u16string& text) {
    std::vector<std::uint32_t> keysyms;
    for (char32_t c : decoder_.decode(text)) {
        // "\r\n" is one line break, even across two pieces of a request.
        if (lineBreaks_.swallows(c)) {
            continue;
        }
        if (auto keysym = text::keysymForCodePoint(c); keysym != 0) {
            keysyms.push_back(keysym);
        }
    }
    for (const TextBatch& batch : textBatches(keysyms)) {
        if (!batch.keysyms.empty() && !uploadKeymap(batch.keysyms)) {
            return;
        }
        for (const TextStroke& stroke : batch.strokes) {
            key(stroke.evdevCode, true);
            key(stroke.evdevCode, false);
        }
    }
}

// The modifiers an event asks for that are not down go down until the end of
// the request; those down stay down.
void WlrootsInputPlatform::addModifiers(std::uint64_t flags) {
    const unsigned missing = bitsFromFlags(flags) & ~heldBits();
    for (const ModifierRow& m : kModifierRows) {
        if ((missing & static_cast<unsigned>(m.bit)) != 0) {
            auto code = static_cast<std::uint32_t>(physicalKeyRow(m.canonicalKey).evdevCode);
            key(code, true);
            addedModifierKeys_.push_back(code);
        }
    }
}

void WlrootsInputPlatform::post(const Event& event) {
    if (!connected()) {
        return;
    }
    switch (event.type) {
        case EventType::MouseMoved:
        case EventType::LeftMouseDragged:
        case EventType::RightMouseDragged:
        case EventType::OtherMouseDragged:
            motion(event.location);
            break;
        case EventType::ScrollWheel: {
            for (const auto& w : text::wheelClicks(event.wheel1, event.wheel2)) {
                // Buttons 4 and 5 are up and down, 6 and 7 left and right; on
                // Wayland a positive value scrolls down or right.
                const bool vertical = w.button == 4 || w.button == 5;
                const int sign = (w.button == 5 || w.button == 7) ? 1 : -1;
                const std::uint32_t axis =
                    vertical ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
                for (int i = 0; i < w.count; ++i) {
                    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
                    zwlr_virtual_pointer_v1_axis_discrete(
                        pointer_, now(), axis, wl_fixed_from_double(sign * kAxisPerClick), sign);
                    zwlr_virtual_pointer_v1_frame(pointer_);
                }
            }
            break;
        }
        case EventType::KeyDown:
        case EventType::KeyUp: {
            const bool down = event.type == EventType::KeyDown;
            if (!event.unicodeText.empty()) {
                if (down) {
                    typeText(event.unicodeText);
                    typedDowns_.insert(event.virtualKey);
                } else {
                    typedDowns_.erase(event.virtualKey);
                }
                break;
            }
            if (const PhysicalKeyRow* row = rowOfVirtualKey(event.virtualKey)) {
                if (down) {
                    addModifiers(event.flags);
                }
                key(static_cast<std::uint32_t>(row->evdevCode), down);
            }
            break;
        }
        case EventType::FlagsChanged:
            if (const PhysicalKeyRow* row = rowOfVirtualKey(event.virtualKey)) {
                key(static_cast<std::uint32_t>(row->evdevCode), event.keyDown);
            }
            break;
        default:
            if (isButton(event.type)) {
                addModifiers(event.flags);
                if (pointerAt_ != event.location) {
                    motion(event.location);
                }
                if (auto button = linuxButton(event.mouseButton)) {
                    zwlr_virtual_pointer_v1_button(pointer_, now(), *button,
                                                   isPress(event.type)
                                                       ? WL_POINTER_BUTTON_STATE_PRESSED
                                                       : WL_POINTER_BUTTON_STATE_RELEASED);
                    zwlr_virtual_pointer_v1_frame(pointer_);
                }
            }
            break;
    }
    wl_display_flush(session_->display());
}

struct PowerMode {
    std::optional<std::uint32_t> mode;
    bool failed = false;
};

void onPowerMode(void* data, zwlr_output_power_v1*, std::uint32_t mode) {
    static_cast<PowerMode*>(data)->mode = mode;
}
void onPowerFailed(void* data, zwlr_output_power_v1*) {
    static_cast<PowerMode*>(data)->failed = true;
}
constexpr zwlr_output_power_v1_listener kPowerListener{onPowerMode, onPowerFailed};

// The first output's power mode, as the output power manager reports it;
// without that protocol the display counts as awake.
bool WlrootsInputPlatform::isDisplayAsleep(std::uint32_t) {
    if (!ensureConnection()) {
        return false;
    }
    auto* manager = static_cast<zwlr_output_power_manager_v1*>(
        session_->bind(zwlr_output_power_manager_v1_interface, 1));
    auto outputs = session_->outputs();
    if (manager == nullptr || outputs.empty()) {
        if (manager != nullptr) {
            zwlr_output_power_manager_v1_destroy(manager);
        }
        return false;
    }
    PowerMode state;
    auto* power = zwlr_output_power_manager_v1_get_output_power(manager, outputs[0]->proxy);
    zwlr_output_power_v1_add_listener(power, &kPowerListener, &state);
    session_->dispatchUntil([&] { return state.mode || state.failed; }, kAnswerLimit);
    zwlr_output_power_v1_destroy(power);
    zwlr_output_power_manager_v1_destroy(manager);
    return state.mode && *state.mode == ZWLR_OUTPUT_POWER_V1_MODE_OFF;
}

// Turns every output on through the output power manager; nothing when the
// compositor does not offer it.
std::optional<std::uint32_t> WlrootsInputPlatform::declareUserActivity(const std::string&) {
    if (!ensureConnection()) {
        return std::nullopt;
    }
    auto* manager = static_cast<zwlr_output_power_manager_v1*>(
        session_->bind(zwlr_output_power_manager_v1_interface, 1));
    if (manager == nullptr) {
        return std::nullopt;
    }
    for (const Output* o : session_->outputs()) {
        auto* power = zwlr_output_power_manager_v1_get_output_power(manager, o->proxy);
        zwlr_output_power_v1_set_mode(power, ZWLR_OUTPUT_POWER_V1_MODE_ON);
        zwlr_output_power_v1_destroy(power);
    }
    zwlr_output_power_manager_v1_destroy(manager);
    if (!session_->roundtrip()) {
        return std::nullopt;
    }
    return nextAssertion_++;
}

}  // namespace

std::span<const std::string_view> requiredGlobals() {
    return kRequired;
}

std::unique_ptr<InputPlatform> makeInputPlatform() {
    return std::make_unique<WlrootsInputPlatform>();
}

}  // namespace pokelet::wlroots
