// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/gnome_input_platform.h"

#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <set>
#include <thread>

#include "linux/proc.h"
#include "pokelet/event_values.h"
#include "pokelet/gnome/compositor_keymap.h"
#include "pokelet/gnome/input_method.h"
#include "pokelet/gnome/remote_desktop.h"
#include "pokelet/gnome/session_bus.h"
#include "pokelet/gnome/shell_session.h"
#include "pokelet/gnome/shell_windows.h"
#include "pokelet/gnome/text_pieces.h"
#include "pokelet/gnome/virtual_keyboard.h"
#include "pokelet/gnome/virtual_pointer.h"
#include "pokelet/keyboard/physical_keys.h"

namespace pokelet::gnome {

namespace {

struct XkbContextUnref {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

// The RemoteDesktop session with its two devices; they end together.
struct Devices {
    std::unique_ptr<RemoteDesktop> session;
    VirtualKeyboard keyboard;
    VirtualPointer pointer;

    explicit Devices(std::unique_ptr<RemoteDesktop> started)
        : session(std::move(started)), keyboard(*session), pointer(*session) {}
};

// How one "type" request sends its text.
struct Typing {
    TextChunks chunks;
    std::set<std::uint32_t> keysyms;  // what Mutter's keymap reaches
    bool inputMethod = false;         // the extension answered before the text
};

class GnomeInputPlatform final : public InputPlatform {
  public:
    GnomeInputPlatform() { ensureSession(); }

    // Events release what this process holds on its own way out: the
    // session ends with the bus connection, and Mutter lets go of what its
    // devices held then too.
    ~GnomeInputPlatform() override {
        if (connected()) {
            devices_->keyboard.releaseAll();
            devices_->pointer.releaseAll();
        }
    }
    GnomeInputPlatform(const GnomeInputPlatform&) = delete;
    GnomeInputPlatform& operator=(const GnomeInputPlatform&) = delete;

    bool preflightPostEventAccess() override { return ensureSession(); }
    // What peerlet needs on GNOME: the extension that renders without
    // hidden windows.
    bool preflightScreenCaptureAccess() override {
        return ensureBus() && inputMethodAnswers(bus_.get());
    }
    bool isProcessTrusted() override { return ensureSession(); }
    void requestScreenCaptureAccess() override {}
    void requestPostEventAccess() override {}
    void promptForAccessibilityTrust() override {}
    std::string backendName() override { return "gnome"; }

    std::optional<EventSource> createEventSource() override {
        if (!ensureSession()) {
            return std::nullopt;
        }
        return EventSource{nextSource_++};
    }

    // The end of a request: modifiers pressed only for pointer events go
    // back up. Every event was a call Mutter answered, so all were taken.
    void releaseEventSource(const EventSource&) override {
        typing_.reset();
        refuseText_ = false;
        pointerAt_.reset();
        if (connected() && !devices_->keyboard.releaseAddedModifiers()) {
            failed_ = true;
        }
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
        if (!connected() || refuseText_ || !evdevCodeOf(virtualKey)) {
            return std::nullopt;
        }
        return keyboardEvent(heldFlags(), virtualKey, down);
    }

    // A Wayland client cannot read where the pointer is: this is where this
    // process last put it, and nothing before it has.
    std::optional<Point> pointerLocation() override { return lastPointer_; }
    // The same place, and the buttons this process's pointer holds.
    std::optional<PointerState> pointerState() override {
        if (!ensureSession()) {
            return std::nullopt;
        }
        return PointerState{lastPointer_.value_or(Point{}), devices_->pointer.buttonsDown()};
    }

    void post(const Event& event) override;

    // No client holds the keyboard away from others on Wayland as a grab
    // does on X11; secure entry is reported while the screen is locked.
    bool isSecureEventInputEnabled() override {
        return ensureBus() && screenLocked(bus_.get()).value_or(false);
    }

    // A running application owns a window in the shell's list, as the
    // helpers' extension gives it; without the extension (a Wayland client
    // cannot see other clients' windows) it is a live process.
    bool isRunningApplication(std::int32_t pid) override {
        if (ensureBus()) {
            if (auto owners = windowOwners(bus_.get())) {
                return owners->count(pid) != 0;
            }
        }
        return linux::readProcess(pid).has_value();
    }

    bool isDisplayAsleep(std::uint32_t) override {
        return ensureBus() && displaysAsleep(bus_.get()).value_or(false);
    }
    std::optional<std::uint32_t> declareUserActivity(const std::string&) override {
        if (!ensureBus() || !turnDisplaysOn(bus_.get())) {
            return std::nullopt;
        }
        return nextAssertion_++;
    }
    void releaseAssertion(std::uint32_t) override {}

    std::optional<nlohmann::json> currentSessionDictionary() override {
        std::optional<bool> locked = ensureBus() ? screenLocked(bus_.get()) : std::nullopt;
        if (!locked) {
            return std::nullopt;
        }
        return nlohmann::json{{kScreenIsLockedKey, *locked}};
    }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    }

    // The session ended with the shell: what its devices held is gone.
    bool heldInputLost() override {
        if (devices_ && (!processPending(bus_.get()) || devices_->session->closed())) {
            devices_.reset();
            if (!processPending(bus_.get())) {
                bus_.reset();
            }
            return true;
        }
        return false;
    }

    bool inputConfirmed() override {
        const bool confirmed = !failed_ && !(devices_ && devices_->session->closed());
        failed_ = false;
        return confirmed;
    }

    void willType(const std::u16string& text) override;

  private:
    bool connected() const { return devices_ && !devices_->session->closed(); }
    bool ensureBus() {
        if (!bus_ || sd_bus_is_open(bus_.get()) <= 0) {
            devices_.reset();
            bus_ = openSessionBus();
        }
        return bus_ != nullptr;
    }
    bool ensureSession() {
        if (connected()) {
            return true;
        }
        devices_.reset();
        if (!ensureBus()) {
            return false;
        }
        if (auto started = RemoteDesktop::start(bus_.get())) {
            devices_ = std::make_unique<Devices>(std::move(started));
        }
        return devices_ != nullptr;
    }
    std::uint64_t heldFlags() const { return flagsFromBits(devices_->keyboard.heldBits()); }
    void motion(Point p);
    void typeChunk(const std::u16string& chunk);
    void taken(bool ok) { failed_ = failed_ || !ok; }

    BusPtr bus_;
    std::unique_ptr<Devices> devices_;
    std::unique_ptr<xkb_context, XkbContextUnref> xkb_{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    std::optional<Typing> typing_;
    bool refuseText_ = false;           // this text has characters neither way types
    bool failed_ = false;               // an event of this request was not taken
    std::optional<Point> pointerAt_;    // where this request last moved the pointer
    std::optional<Point> lastPointer_;  // where this process last moved it
    std::uint64_t nextSource_ = 1;
    std::uint32_t nextAssertion_ = 1;
};

void GnomeInputPlatform::willType(const std::u16string& text) {
    typing_.emplace();
    if (!connected() || !xkb_) {
        return;
    }
    if (auto keysyms = compositorKeysyms(xkb_.get())) {
        typing_->keysyms = std::move(*keysyms);
    }
    typing_->inputMethod = inputMethodAnswers(bus_.get());
    // Without the input method, a character off Mutter's keymap fails the
    // whole text before any of it is typed.
    if (!typing_->inputMethod) {
        TextChunks whole;
        for (const TextPiece& piece : whole.pieces(text)) {
            refuseText_ = refuseText_ || !keysymsType(piece, typing_->keysyms);
        }
    }
}

void GnomeInputPlatform::typeChunk(const std::u16string& chunk) {
    if (!typing_) {
        typing_.emplace();
    }
    for (const TextPiece& piece : typing_->chunks.pieces(chunk)) {
        if (!piece.utf8.empty() && typing_->inputMethod) {
            std::optional<bool> committed = commitText(bus_.get(), piece.utf8);
            if (committed.value_or(false)) {
                continue;
            }
            // The extension went away, or no focused client takes input
            // method text: keysyms, where the keymap has them all.
        }
        if (!keysymsType(piece, typing_->keysyms)) {
            failed_ = true;  // a character would be missing
            return;
        }
        for (std::uint32_t keysym : piece.keysyms) {
            taken(devices_->keyboard.typeKeysym(keysym));
        }
    }
}

void GnomeInputPlatform::motion(Point p) {
    if (auto placed = devices_->pointer.moveTo(p)) {
        pointerAt_ = p;
        lastPointer_ = placed;
    } else {
        failed_ = true;
    }
}

void GnomeInputPlatform::post(const Event& event) {
    if (!connected()) {
        failed_ = true;
        return;
    }
    VirtualKeyboard& keyboard = devices_->keyboard;
    switch (event.type) {
        case EventType::MouseMoved:
        case EventType::LeftMouseDragged:
        case EventType::RightMouseDragged:
        case EventType::OtherMouseDragged:
            motion(event.location);
            break;
        case EventType::ScrollWheel:
            taken(devices_->pointer.scroll(event.wheel1, event.wheel2));
            break;
        case EventType::KeyDown:
        case EventType::KeyUp: {
            const bool down = event.type == EventType::KeyDown;
            if (!event.unicodeText.empty()) {
                if (down) {
                    typeChunk(event.unicodeText);
                }
            } else if (auto code = evdevCodeOf(event.virtualKey)) {
                if (down) {
                    taken(keyboard.addModifiers(event.flags));
                }
                taken(keyboard.key(*code, down));
            }
            break;
        }
        case EventType::FlagsChanged:
            if (auto code = evdevCodeOf(event.virtualKey)) {
                taken(keyboard.key(*code, event.keyDown));
            }
            break;
        default:
            if (isMouseButton(event.type)) {
                taken(keyboard.addModifiers(event.flags));
                if (pointerAt_ != event.location) {
                    motion(event.location);
                }
                taken(devices_->pointer.button(event.mouseButton, isMouseButtonPress(event.type)));
            }
            break;
    }
}

}  // namespace

bool remoteDesktopAnswers() {
    BusPtr bus = openSessionBus();
    return bus && nameHasOwner(bus.get(), "org.gnome.Mutter.RemoteDesktop");
}

std::unique_ptr<InputPlatform> makeInputPlatform() {
    return std::make_unique<GnomeInputPlatform>();
}

}  // namespace pokelet::gnome
