// SPDX-License-Identifier: Apache-2.0
#include "peerlet/encode/compressor.h"

#include <cstdlib>

#include <turbojpeg.h>

#include "peerlet/records.h"

namespace peerlet {

namespace {

// Makes 4:2:0 JPEGs with TurboJPEG, using a compressor handle that each thread makes on first use
// and keeps. compress takes the worst-case size from jpegBound, grows the caller's OutputBuffer to
// it, and only then encodes into it. A failure at any of these steps comes back as length 0, which
// jpeg turns into a CaptureFailure.
struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// One compressor per thread: making one costs more than a small encode, and
// a handle must not be shared between threads.
tjhandle compressor() {
    thread_local std::unique_ptr<void, HandleDeleter> handle{tjInitCompress()};
    return handle.get();
}

}  // namespace

void clearEncoderEnvironment() {
    for (const char* name : {"TJ_OPTIMIZE", "TJ_PROGRESSIVE", "TJ_RESTART", "TJ_ARITHMETIC"}) {
        ::unsetenv(name);
    }
}

void OutputBuffer::Deleter::operator()(unsigned char* buffer) const {
    tjFree(buffer);
}

bool OutputBuffer::reserve(std::size_t bytes) {
    if (capacity_ >= bytes) {
        return true;
    }
    // The new block is allocated before reset frees the old one, and nothing is copied across. If
    // allocation fails, the buffer ends up empty with capacity 0, so a later call tries again.
    bytes_.reset(tjAlloc(static_cast<int>(bytes)));
    capacity_ = bytes_ ? bytes : 0;
    return bytes_ != nullptr;
}

std::optional<std::size_t> jpegBound(int width, int height) {
    const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1)) {
        return std::nullopt;
    }
    return bound;
}

std::size_t compress(const PixelView& pixels, int quality, OutputBuffer& out) {
    const auto bound = jpegBound(pixels.width, pixels.height);
    tjhandle handle = compressor();
    if (handle == nullptr || !bound || !out.reserve(*bound)) {
        return 0;
    }
    unsigned char* buffer = out.data();
    unsigned long size = *bound;
    const int format = pixels.bytesPerPixel == kKeptBytesPerPixel ? TJPF_BGR : TJPF_BGRX;
    // With TJFLAG_NOREALLOC the library writes without growing the buffer, so it must already hold
    // tjBufSize bytes for this size and subsampling; the reserve above sees to that.
    if (tjCompress2(handle, pixels.data, pixels.width, pixels.stride, pixels.height, format,
                    &buffer, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0 ||
        buffer != out.data()) {
        return 0;
    }
    return size;
}

std::vector<std::uint8_t> jpeg(const Image& image, int quality) {
    const auto pixels = pixelsOf(image);
    thread_local OutputBuffer out;
    const std::size_t size = pixels ? compress(*pixels, quality, out) : 0;
    if (size == 0) {
        throw CaptureFailure("capture_failed");
    }
    // Copied out, because the thread's next call writes over the buffer.
    return {out.data(), out.data() + size};
}

}  // namespace peerlet
