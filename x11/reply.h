// SPDX-License-Identifier: Apache-2.0
// An xcb reply (or event, or error) owned by the caller: xcb hands them out
// with malloc, and they go back with free.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace x11 {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// A request sent and not yet answered, so that several can share one round
// trip. Its reply is read through take(); one never read is discarded, so
// that xcb does not keep it.
template <class Cookie>
class Asked {
  public:
    Asked() = default;
    Asked(xcb_connection_t* connection, Cookie cookie) : connection_(connection), cookie_(cookie) {}
    ~Asked() {
        if (connection_ != nullptr) {
            xcb_discard_reply(connection_, cookie_.sequence);
        }
    }
    Asked(Asked&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)), cookie_(other.cookie_) {}
    Asked& operator=(Asked&& other) noexcept {
        if (this != &other) {
            Asked gone(std::move(*this));
            connection_ = std::exchange(other.connection_, nullptr);
            cookie_ = other.cookie_;
        }
        return *this;
    }
    Asked(const Asked&) = delete;
    Asked& operator=(const Asked&) = delete;

    // Whether there is a reply to read.
    explicit operator bool() const { return connection_ != nullptr; }
    // The cookie whose reply the caller reads now; the reply is the caller's.
    Cookie take() {
        connection_ = nullptr;
        return cookie_;
    }

  private:
    xcb_connection_t* connection_ = nullptr;
    Cookie cookie_{};
};

}  // namespace x11
