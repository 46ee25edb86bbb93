// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/borrowed_record.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "x11/reply.h"

namespace pokelet::x11 {
namespace {

using ::x11::Reply;

// Stores borrowed keyboard state as 32-bit words in a root window property and recovers what
// earlier processes left there. takeAbandoned() reads, merges and deletes the records whose
// selection has no owner. claim() sets up this process's own window, atom and selection, and until
// it has succeeded writeState() does nothing. After that each write replaces the whole property,
// or deletes it when the state encodes to no words.
constexpr std::string_view RecordPrefix = "_POKELET_BORROWED_";
// The tag that opens an entry. Records outlive the process that wrote them, so a changed value
// would make those already on a server unreadable.
constexpr std::uint32_t RowEntry = 1;
constexpr std::uint32_t RepeatEntry = 2;
// Far more than any record: 256 rows of 256 keysyms.
constexpr std::uint32_t MaxRecordWords = 256 * 260;

}  // namespace

std::vector<std::uint32_t> encodeBorrowed(const BorrowedState& state) {
    std::vector<std::uint32_t> words;
    // Keycode 200 with the keysyms 0x61 and 0x41 becomes 1, 200, 2, 0x61, 0x41.
    for (const auto& [keycode, row] : state.originalRows) {
        words.push_back(RowEntry);
        words.push_back(keycode);
        words.push_back(static_cast<std::uint32_t>(row.size()));
        words.insert(words.end(), row.begin(), row.end());
    }
    for (Keycode keycode : state.repeatOff) {
        words.push_back(RepeatEntry);
        words.push_back(keycode);
    }
    return words;
}

std::optional<BorrowedState> decodeBorrowed(const std::vector<std::uint32_t>& words) {
    BorrowedState state;
    std::size_t at = 0;
    while (at < words.size()) {
        // Either kind of entry needs at least a tag and a keycode. A value above 255 would be cut
        // short by the cast and name another key.
        if (at + 2 > words.size() || words[at + 1] > 255) {
            return std::nullopt;
        }
        auto keycode = static_cast<Keycode>(words[at + 1]);
        if (words[at] == RepeatEntry) {
            state.repeatOff.insert(keycode);
            at += 2;
        } else if (words[at] == RowEntry && at + 3 <= words.size() &&
                   words[at + 2] <= words.size() - at - 3) {
            // The count was compared with the words left after the three-word header, by
            // subtraction, so a huge count cannot wrap around. In a record of five words a count
            // of 2 fits and 3 is refused.
            auto begin = words.begin() + static_cast<std::ptrdiff_t>(at + 3);
            state.originalRows[keycode] =
                std::vector<Keysym>(begin, begin + static_cast<std::ptrdiff_t>(words[at + 2]));
            at += 3 + words[at + 2];
        } else {
            // An unknown tag or a row cut short discards the whole record, entries already read
            // included.
            return std::nullopt;
        }
    }
    return state;
}

BorrowedRecord::BorrowedRecord(std::shared_ptr<::x11::Connection> connection)
    : connection_(std::move(connection)) {}

// Removes the record whatever changes() still holds and puts nothing back on the keyboard, so that
// has to happen first. The property goes before the window, whose end also ends the selection's
// ownership. On a lost connection nothing is sent.
BorrowedRecord::~BorrowedRecord() {
    if (connection_->ok() && window_ != XCB_WINDOW_NONE) {
        writeState({});
        xcb_destroy_window(connection_->get(), window_);
        xcb_flush(connection_->get());
    }
}

BorrowedState BorrowedRecord::takeAbandoned() {
    BorrowedState abandoned;
    xcb_connection_t* c = connection_->get();
    xcb_window_t root = connection_->root();
    // There must be no early return before the ungrab below, since other clients' requests wait
    // until then.
    xcb_grab_server(c);
    Reply<xcb_list_properties_reply_t> list(
        xcb_list_properties_reply(c, xcb_list_properties(c, root), nullptr));
    std::vector<xcb_atom_t> atoms;
    if (list) {
        const xcb_atom_t* all = xcb_list_properties_atoms(list.get());
        atoms.assign(all, all + xcb_list_properties_atoms_length(list.get()));
    }
    // All the name requests go out before the first reply is awaited, which saves a round trip per
    // atom. names[i] belongs to atoms[i].
    std::vector<xcb_get_atom_name_cookie_t> names;
    names.reserve(atoms.size());
    for (xcb_atom_t atom : atoms) {
        names.push_back(xcb_get_atom_name(c, atom));
    }
    std::vector<xcb_atom_t> records;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, names[i], nullptr));
        if (name &&
            std::string_view(xcb_get_atom_name_name(name.get()),
                             static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())))
                .starts_with(RecordPrefix)) {
            records.push_back(atoms[i]);
        }
    }
    for (xcb_atom_t record : records) {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, record), nullptr));
        // A failed query counts as a live owner, so the record is left alone.
        if (!owner || owner->owner != XCB_WINDOW_NONE) {
            continue;  // its pokelet is still running
        }
        Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, record, XCB_ATOM_CARDINAL, 0, MaxRecordWords),
            nullptr));
        if (value && value->format == 32) {
            const auto* words =
                static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
            // The length is in bytes: 20 bytes are 5 words.
            std::vector<std::uint32_t> all(words,
                                           words + xcb_get_property_value_length(value.get()) / 4);
            if (auto state = decodeBorrowed(all)) {
                // merge() moves only keys that are not there yet, so when two records hold the
                // same keycode the row read first stays.
                abandoned.originalRows.merge(state->originalRows);
                abandoned.repeatOff.merge(state->repeatOff);
            }
        }
        // Reached for a record that did not decode as well, so it does not turn up again at the
        // next start.
        xcb_delete_property(c, root, record);
    }
    xcb_ungrab_server(c);
    connection_->sync();
    return abandoned;
}

void BorrowedRecord::claim() {
    xcb_connection_t* c = connection_->get();
    // The window is never mapped; it gives the record a unique name and owns its selection. The id
    // 0x02400007 makes the name _POKELET_BORROWED_02400007.
    window_ = xcb_generate_id(c);
    xcb_create_window(c, 0, window_, connection_->root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", window_);
    std::string name = std::string(RecordPrefix) + hex;
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    // `property_` stays XCB_ATOM_NONE, which turns every later write into a no-op.
    if (!atom) {
        return;
    }
    property_ = atom->atom;
    // Ownership is requested before any write on this connection, so the record does not appear
    // without an owner and pass for an abandoned one.
    xcb_set_selection_owner(c, window_, property_, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void BorrowedRecord::writeState(const BorrowedState& state) {
    if (property_ == XCB_ATOM_NONE || !connection_->ok()) {
        return;
    }
    xcb_connection_t* c = connection_->get();
    auto words = encodeBorrowed(state);
    if (words.empty()) {
        // Without a property on the server there is nothing to delete, and no request is made.
        if (written_) {
            xcb_delete_property(c, connection_->root(), property_);
            written_ = false;
        }
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection_->root(), property_,
                            XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(words.size()),
                            words.data());
        written_ = true;
    }
    // Requests still in the client's buffer would be lost if the process were killed, and the
    // record with them.
    xcb_flush(c);
}

}  // namespace pokelet::x11
