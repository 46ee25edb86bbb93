// SPDX-License-Identifier: Apache-2.0
#include "peerlet/response_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/base64.h"
#include "common/envelope.h"

namespace peerlet {

namespace {

// The longest decimal text of a 64-bit integer, sign included.
constexpr std::size_t kMaxIntegerText = 20;

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* putInteger(char* out, std::int64_t value) {
    return std::to_chars(out, out + kMaxIntegerText, value).ptr;
}

// The data object's members in the order a JSON object with sorted keys has them.
constexpr std::string_view kHeight = R"({"height":)";
constexpr std::string_view kJpeg = R"(,"jpeg":")";
constexpr std::string_view kWidth = R"(","width":)";
constexpr std::string_view kDataEnd = "}";

std::size_t lineBound(std::size_t jpegBytes) {
    return common::kSuccessLineStart.size() + kHeight.size() + kJpeg.size() + kWidth.size() +
           kDataEnd.size() + common::kSuccessLineEndBound + 2 * kMaxIntegerText +
           common::base64JsonEscapedBound(jpegBytes);
}

// Has the kernel write to every page of `bytes`: it copies each answer out of
// them into the pipe, and on virtual machines that map a process's pages for
// the kernel apart from the process itself (shadow paging), its first touch
// of each page costs as much as a page fault. Zeros read from /dev/zero.
void touchFromKernel(char* bytes, std::size_t size) {
    const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    if (zero < 0) {
        return;
    }
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::read(zero, bytes + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(zero);
}

}  // namespace

void CaptureLineWriter::prepare(std::size_t jpegBytes) {
    const std::size_t bound = lineBound(jpegBytes);
    if (capacity_ < bound) {
        buffer_ = std::make_unique_for_overwrite<char[]>(bound);
        capacity_ = bound;
    }
    // Base64 with few slashes to escape: about what such a line takes.
    const std::size_t typical = std::min(bound, (jpegBytes + 2) / 3 * 4 + 4096);
    std::memset(buffer_.get(), 0, typical);
    touchFromKernel(buffer_.get(), typical);
}

std::string_view CaptureLineWriter::line(std::int64_t id, const CapturedImage& image) {
    const std::size_t bound = lineBound(image.jpeg.size());
    if (capacity_ < bound) {
        buffer_ = std::make_unique_for_overwrite<char[]>(bound);
        capacity_ = bound;
    }
    char* o = buffer_.get();
    o = put(o, common::kSuccessLineStart);
    o = put(o, kHeight);
    o = putInteger(o, image.height);
    o = put(o, kJpeg);
    o = common::base64JsonEscapedInto(o, image.jpeg.data(), image.jpeg.size());
    o = put(o, kWidth);
    o = putInteger(o, image.width);
    o = put(o, kDataEnd);
    o = common::putSuccessLineEnd(o, id);
    return {buffer_.get(), static_cast<std::size_t>(o - buffer_.get())};
}

}  // namespace peerlet
