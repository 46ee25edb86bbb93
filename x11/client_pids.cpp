// SPDX-License-Identifier: Apache-2.0
#include "x11/client_pids.h"

#include <cstring>

#include "x11/reply.h"

namespace x11 {

namespace {

// The client and mask a client-id value answers for; they open the value.
xcb_res_client_id_spec_t clientIdOf(const xcb_res_client_id_value_t* value) {
    xcb_res_client_id_spec_t id;
    std::memcpy(&id, value, sizeof id);
    return id;
}

}  // namespace

// Drops the bits a client numbers its own resources with, leaving the part that identifies the
// client. With a resource mask of 0x1fffff, window 0x2a00007 is looked up as 0x2a00000.
std::optional<std::int32_t> ClientPids::of(xcb_window_t window) const {
    auto it = byClient_.find(window & clientBits_);
    if (it == byClient_.end()) {
        return std::nullopt;
    }
    return it->second;
}

ClientPidQuery::ClientPidQuery(const Connection& connection,
                               const std::vector<xcb_window_t>& windows)
    : conn_(connection.get()), clientBits_(~connection.resourceMask()) {
    // Without a cookie collect() returns an empty result, for which of() finds no pid.
    if (!connection.has(Extension::Resource) || windows.empty()) {
        return;
    }
    std::vector<xcb_res_client_id_spec_t> queries;
    std::unordered_map<std::uint32_t, bool> asked;
    for (xcb_window_t w : windows) {
        // One question per client is enough: windows 0x2a00007 and 0x2a00010 share the client part
        // under a mask of 0x1fffff, so only the first is sent.
        if (asked.emplace(w & clientBits_, true).second) {
            queries.push_back({w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
        }
    }
    cookie_ =
        xcb_res_query_client_ids(conn_, static_cast<std::uint32_t>(queries.size()), queries.data());
}

ClientPids ClientPidQuery::collect() {
    ClientPids pids;
    pids.clientBits_ = clientBits_;
    if (!cookie_) {
        return pids;
    }
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(conn_, *cookie_, nullptr));
    // A reply can be fetched only once, so a second collect() returns an empty result instead of
    // waiting on a spent cookie.
    cookie_.reset();
    if (!reply) {
        return pids;
    }
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        const xcb_res_client_id_spec_t id = clientIdOf(it.data);
        // The length is tested before the first value is read, since an answer may carry none.
        if ((id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            std::uint32_t pid = xcb_res_client_id_value_value(it.data)[0];
            // Masked with the same bits as in of(), so that both sides use the same key.
            pids.byClient_[id.client & clientBits_] = static_cast<std::int32_t>(pid);
        }
    }
    return pids;
}

std::optional<std::uint32_t> cardinalValue(const xcb_get_property_reply_t* reply) {
    // A property that is not set has type None and fails the type test. The length is in bytes, so
    // 4 stands for one 32-bit value.
    if (reply == nullptr || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply) < 4) {
        return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
}

}  // namespace x11
