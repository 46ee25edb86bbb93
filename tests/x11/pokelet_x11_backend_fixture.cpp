// SPDX-License-Identifier: Apache-2.0
// The one Xvfb that every test of the X11Backend suite runs against.
#include "tests/x11/pokelet_x11_backend_fixture.h"

namespace pokelet_backend_test {

test_support::Xvfb* X11Backend::xvfb_ = nullptr;

}  // namespace pokelet_backend_test
