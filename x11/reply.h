// SPDX-License-Identifier: Apache-2.0
// An xcb reply (or event, or error) owned by the caller: xcb hands them out
// with malloc, and they go back with free.
#pragma once

#include <cstdlib>
#include <memory>

namespace x11support {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace x11support
