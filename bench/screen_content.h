// SPDX-License-Identifier: Apache-2.0
// Synthetic screenshots for the benchmarks: a desktop with a photographic
// wallpaper, windows full of small high-contrast text, a photo viewer and a
// dock; and a worst case of dense fine detail that JPEG cannot squeeze.
#pragma once

#include "peerlet/platform.h"

namespace bench {

// A desktop of `width` x `height` in BGRX, the same for the same size.
peerlet::Image desktop(int width, int height);

// Black and white single-pixel noise, about the worst a JPEG encoder meets:
// at 1920 x 1080 it fits into the byte budget only at the second size, at
// 2560 x 1440 only at the third.
peerlet::Image fineDetail(int width, int height);

}  // namespace bench
