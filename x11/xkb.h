// SPDX-License-Identifier: Apache-2.0
// xcb's XKB header. It names a member `explicit`, which C++ reserves.
#pragma once

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
