// SPDX-License-Identifier: Apache-2.0
#include "peerlet/encode/band_stitching.h"

#include <cstring>
#include <vector>

namespace peerlet {

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kBaselineFrame = 0xC0;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kRestartInterval = 0xDD;
constexpr std::uint8_t kFirstRestart = 0xD0;  // RST0; RST0..RST7 follow in turn
constexpr int kRestartMarkers = 8;
constexpr std::size_t kRestartSegmentBytes = 6;
constexpr int kMaxField = 0xFFFF;  // heights and restart intervals are 16-bit

// Where the parts of a JPEG lie: the frame header's height field, and the
// scan header, after which the entropy-coded data runs to the final EOI.
struct JpegLayout {
    std::size_t heightField = 0;
    std::size_t scanStart = 0;  // the SOS marker
    std::size_t scanData = 0;   // just after the SOS segment
};

std::optional<JpegLayout> layoutOf(std::span<const std::uint8_t> jpeg) {
    const std::size_t size = jpeg.size();
    if (size < 4 || jpeg[0] != kMarker || jpeg[1] != kStartOfImage || jpeg[size - 2] != kMarker ||
        jpeg[size - 1] != kEndOfImage) {
        return std::nullopt;
    }
    JpegLayout layout;
    std::size_t at = 2;
    while (at + 4 <= size && jpeg[at] == kMarker) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (marker == kBaselineFrame && at + 9 <= size) {
            layout.heightField = at + 5;  // after length and sample precision
        }
        if (marker == kStartOfScan) {
            layout.scanStart = at;
            layout.scanData = at + 2 + length;
            return layout.heightField != 0 && layout.scanData <= size - 2
                       ? std::optional<JpegLayout>(layout)
                       : std::nullopt;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::uint8_t highByte(int value) {
    return static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

std::size_t stitchedBound(std::size_t bandBytes) {
    return bandBytes + kRestartSegmentBytes;
}

std::optional<std::size_t> stitchBands(std::span<const std::span<const std::uint8_t>> bands,
                                       int height, int restartInterval,
                                       std::span<std::uint8_t> out) {
    if (bands.empty() || height < 1 || height > kMaxField || restartInterval < 1 ||
        restartInterval > kMaxField) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> first = bands[0];
    const auto head = layoutOf(first);
    if (!head) {
        return std::nullopt;
    }
    // The entropy-coded data of each band, between its scan header and EOI.
    std::vector<std::span<const std::uint8_t>> scans;
    scans.reserve(bands.size());
    std::size_t total = head->scanData + kRestartSegmentBytes + 2;  // headers, EOI
    for (std::size_t band = 0; band < bands.size(); ++band) {
        const auto layout = band == 0 ? head : layoutOf(bands[band]);
        if (!layout) {
            return std::nullopt;
        }
        scans.push_back(
            bands[band].subspan(layout->scanData, bands[band].size() - 2 - layout->scanData));
        total += scans.back().size() + (band > 0 ? 2 : 0);
    }
    if (out.size() < total) {
        return std::nullopt;
    }
    std::uint8_t* o = out.data();
    std::memcpy(o, first.data(), head->scanStart);
    o[head->heightField] = highByte(height);
    o[head->heightField + 1] = lowByte(height);
    o += head->scanStart;
    const std::uint8_t dri[kRestartSegmentBytes] = {
        kMarker, kRestartInterval, 0x00, 0x04, highByte(restartInterval), lowByte(restartInterval)};
    std::memcpy(o, dri, sizeof dri);
    o += sizeof dri;
    std::memcpy(o, first.data() + head->scanStart, head->scanData - head->scanStart);
    o += head->scanData - head->scanStart;
    for (std::size_t band = 0; band < scans.size(); ++band) {
        if (band > 0) {
            *o++ = kMarker;
            *o++ = static_cast<std::uint8_t>(kFirstRestart + (band - 1) % kRestartMarkers);
        }
        std::memcpy(o, scans[band].data(), scans[band].size());
        o += scans[band].size();
    }
    *o++ = kMarker;
    *o++ = kEndOfImage;
    return static_cast<std::size_t>(o - out.data());
}

}  // namespace peerlet
