// SPDX-License-Identifier: Apache-2.0
#include "peerlet/banded_jpeg.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace peerlet {

namespace {

constexpr int kMcuSize = 16;  // 4:2:0: 16 x 16 pixels per MCU
constexpr int kBytesPerPixel = 4;
// Kept pixels are B, G, R: the fourth byte is never encoded.
constexpr int kKeptBytesPerPixel = 3;
// A restart interval is a 16-bit count of MCUs.
constexpr long kMaxRestartInterval = 65535;
// Below this many pixels one thread is quicker than sharing.
constexpr long kBandedFromPixels = 256L * 1024;
// Enough bands that two threads, one of them perhaps late, finish together.
constexpr int kTargetBands = 16;
// How long a worker told to expect a job watches for it before it sleeps.
constexpr auto kExpectJobFor = std::chrono::milliseconds(10);
// About the largest answer a capture gives.
constexpr std::size_t kTypicalJpegBytes = std::size_t{640} * 1024;

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// One compressor per thread: making one costs more than a small encode, and
// a handle must not be shared between threads.
tjhandle compressor() {
    thread_local std::unique_ptr<void, HandleDeleter> handle{tjInitCompress()};
    return handle.get();
}

struct BufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// A TurboJPEG output buffer that only ever grows, so that encoding never
// reallocates and pages once touched stay mapped.
struct OutputBuffer {
    std::unique_ptr<unsigned char, BufferDeleter> bytes;
    std::size_t capacity = 0;

    bool reserve(std::size_t size) {
        if (capacity >= size) {
            return true;
        }
        bytes.reset(tjAlloc(static_cast<int>(size)));
        capacity = bytes ? size : 0;
        return bytes != nullptr;
    }
};

// Encodes rows of B, G, R(, X) pixels into `out`, sized by tjBufSize, never
// reallocated. Returns the JPEG's length, 0 on failure.
std::size_t encodeRows(const std::uint8_t* rows, int width, int height, int stride,
                       int bytesPerPixel, int quality, OutputBuffer& out) {
    const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
    tjhandle handle = compressor();
    if (handle == nullptr || bound == static_cast<unsigned long>(-1) || !out.reserve(bound)) {
        return 0;
    }
    unsigned char* buffer = out.bytes.get();
    unsigned long size = bound;
    const int format = bytesPerPixel == kKeptBytesPerPixel ? TJPF_BGR : TJPF_BGRX;
    if (tjCompress2(handle, rows, width, stride, height, format, &buffer, &size, TJSAMP_420,
                    quality, TJFLAG_NOREALLOC) != 0 ||
        buffer != out.bytes.get()) {
        return 0;
    }
    return size;
}

// Where the parts of a JPEG lie: the frame header's height field, and the
// scan header, after which the entropy-coded data runs to the final EOI.
struct JpegLayout {
    std::size_t heightField = 0;
    std::size_t scanStart = 0;  // the SOS marker
    std::size_t scanData = 0;   // just after the SOS segment
};

std::optional<JpegLayout> layoutOf(const std::uint8_t* jpeg, std::size_t size) {
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[size - 2] != 0xFF ||
        jpeg[size - 1] != 0xD9) {
        return std::nullopt;
    }
    JpegLayout layout;
    std::size_t at = 2;
    while (at + 4 <= size && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (marker == 0xC0 && at + 9 <= size) {
            layout.heightField = at + 5;  // after length and sample precision
        }
        if (marker == 0xDA) {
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

// A band claim packs the job's generation, its band count and the next
// unclaimed band into one word, so that a thread can never take a band of a
// job other than the one it looked at.
constexpr int kCountBits = 20;
constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kCountBits) - 1;
constexpr std::uint64_t kGenerationMask = (std::uint64_t{1} << 24) - 1;

// Rows [y, y + rows) of `from` box-filtered to width x height, written to
// `out`. Every band reads the source rows a scaling of the whole image would,
// so bands scaled apart join without a seam.
bool scaleRows(const PixelView& from, int width, int height, int y, int rows, std::uint8_t* out,
               int outStride) {
    // libyuv places the clipped rows at their offset from the image's first
    // row; that row lies before `out`.
    std::uint8_t* imageOrigin = out - static_cast<std::ptrdiff_t>(y) * outStride;
    return libyuv::ARGBScaleClip(from.data, from.stride, from.width, from.height, imageOrigin,
                                 outStride, width, height, 0, y, width, rows,
                                 libyuv::kFilterBox) == 0;
}

bool viewable(const PixelView& view) {
    return view.data != nullptr && view.width > 0 && view.height > 0 &&
           view.bytesPerPixel == kBytesPerPixel && view.stride >= view.width * kBytesPerPixel;
}

// Rows of a band made into kept pixels, and compared with them, at a time.
constexpr int kRowsAtOnce = 16;

// Room for a few of a band's rows, scaled and packed, apart from the kept
// ones, one buffer per thread.
std::uint8_t* bandScratch(std::size_t bytes) {
    thread_local std::unique_ptr<std::uint8_t[]> buffer;
    thread_local std::size_t capacity = 0;
    if (capacity < bytes) {
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        capacity = bytes;
    }
    return buffer.get();
}

constexpr std::uint64_t packClaim(std::uint32_t generation, int count, int next) {
    return ((generation & kGenerationMask) << (2 * kCountBits)) |
           (static_cast<std::uint64_t>(count) << kCountBits) | static_cast<std::uint64_t>(next);
}

}  // namespace

int mcuRowsPerBand(int width, int height) {
    const int mcuRows = (height + kMcuSize - 1) / kMcuSize;
    const long mcuColumns = (width + kMcuSize - 1) / kMcuSize;
    if (static_cast<long>(width) * height < kBandedFromPixels) {
        return std::max(mcuRows, 1);
    }
    const long fitting = std::max(1L, kMaxRestartInterval / mcuColumns);
    const int even = (mcuRows + kTargetBands - 1) / kTargetBands;
    return static_cast<int>(std::clamp(static_cast<long>(even), 1L, fitting));
}

struct BandedJpegEncoder::State {
    // The job, written by the caller before it is posted.
    PixelView pixels;
    std::optional<PixelView> unscaled;  // `pixels` is its scaling
    int quality = 0;
    int bandRows = 0;  // pixel rows per band
    int bands = 0;
    std::vector<OutputBuffer> bandOutputs;
    std::vector<std::size_t> bandSizes;
    OutputBuffer out;

    // What the bands of the latest encode with a source were made from. Its
    // band outputs hold those bands' bytes until an encode overwrites them.
    struct Kept {
        std::uint64_t source = 0;
        int width = 0;
        int height = 0;
        int quality = 0;
        int bandRows = 0;
        bool operator==(const Kept&) const = default;
    };
    std::uint64_t keptFrame = 0;  // the frame the kept bands were made from
    std::optional<Kept> kept;
    bool keptWithPixels = false;  // their pixels are in keptPixels
    // The pixels of those bands, rows packed without padding.
    std::unique_ptr<std::uint8_t[]> keptPixels;
    std::size_t keptCapacity = 0;
    int keptWidth = 0;  // of the image in keptPixels
    int keptHeight = 0;
    bool keepPixels = false;   // this job writes its pixels into keptPixels
    bool compareKept = false;  // and reuses the bands that equal them
    // Whether the rows outside `changedRows` are known to be those kept.
    bool changesKnown = false;
    std::vector<RowSpan> changedRows;
    std::atomic<int> reused{0};
    std::atomic<int> unread{0};

    std::uint32_t generation = 0;  // the caller's count of jobs
    std::atomic<std::uint64_t> claim{0};
    std::atomic<std::uint32_t> posted{0};
    std::atomic<int> finished{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> stopping{false};
    // Rung for every job posted, for expect() and to stop: what the worker
    // sleeps on.
    std::atomic<std::uint32_t> bell{0};
    // A job is expected after the one numbered expectedAfter.
    std::atomic<bool> expecting{false};
    std::atomic<std::uint32_t> expectedAfter{0};
    bool lastBanded = false;  // the latest job was shared out in bands
    std::thread worker;

    std::optional<int> claimBand(std::uint32_t job) {
        std::uint64_t word = claim.load(std::memory_order_acquire);
        for (;;) {
            const auto next = static_cast<int>(word & kFieldMask);
            const auto count = static_cast<int>((word >> kCountBits) & kFieldMask);
            if ((word >> (2 * kCountBits)) != (job & kGenerationMask) || next >= count) {
                return std::nullopt;
            }
            if (claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
                return next;
            }
        }
    }

    // Whether the band's rows [y, y + rows) are made only of rows of the
    // pixels read that did not change.
    bool readsNoChangedRow(int y, int rows) const {
        int first = y;
        int end = y + rows;
        if (unscaled) {
            // The rows a scaling reads for these, with room for the filter
            // reaching past the rows it weighs most.
            const long from = unscaled->height;
            const long to = pixels.height;
            const long margin = (from + to - 1) / to + 1;
            first = static_cast<int>(std::max(0L, first * from / to - margin));
            end = static_cast<int>(std::min(from, (end * from + to - 1) / to + margin));
        }
        return std::none_of(changedRows.begin(), changedRows.end(),
                            [&](const RowSpan& s) { return s.first < end && first < s.end; });
    }

    enum class BandResult { Encoded, Reused, Failed };

    void runBand(int band) {
        switch (encodeBand(band)) {
            case BandResult::Encoded:
                break;
            case BandResult::Reused:
                reused.fetch_add(1, std::memory_order_relaxed);
                break;
            case BandResult::Failed:
                failed.store(true, std::memory_order_relaxed);
                break;
        }
        finished.fetch_add(1, std::memory_order_acq_rel);
        finished.notify_one();
    }

    // Makes the band's bytes in its output, or finds that those of the
    // previous encode still hold.
    BandResult encodeBand(int band) {
        const int y = band * bandRows;
        const int rows = std::min(bandRows, pixels.height - y);
        if (changesKnown && readsNoChangedRow(y, rows)) {
            // Its bytes from the previous encode (and its kept pixels, when
            // there are any) are still those of this image.
            unread.fetch_add(1, std::memory_order_relaxed);
            return BandResult::Reused;
        }
        const int keptStride = pixels.width * kKeptBytesPerPixel;
        std::uint8_t* keptRows =
            keepPixels ? keptPixels.get() + static_cast<std::size_t>(y) * keptStride : nullptr;
        const std::uint8_t* from = pixels.data + static_cast<std::size_t>(y) * pixels.stride;
        int fromStride = pixels.stride;
        int bytesPerPixel = kBytesPerPixel;
        if (!keepPixels && unscaled) {
            // Scaled into a buffer of this thread, encoded from there.
            const int wideStride = pixels.width * kBytesPerPixel;
            std::uint8_t* wide = bandScratch(static_cast<std::size_t>(wideStride) * bandRows);
            if (!scaleRows(*unscaled, pixels.width, pixels.height, y, rows, wide, wideStride)) {
                return BandResult::Failed;
            }
            from = wide;
            fromStride = wideStride;
        } else if (keepPixels) {
            const auto unchanged = keepBand(y, rows, keptRows);
            if (!unchanged) {
                return BandResult::Failed;
            }
            if (*unchanged) {
                // Its bytes from the previous encode are still in its output.
                return BandResult::Reused;
            }
            if (unscaled) {
                // Encoded from the scaling, which only the kept pixels hold.
                from = keptRows;
                fromStride = keptStride;
                bytesPerPixel = kKeptBytesPerPixel;
            }
        }
        const std::size_t size = encodeRows(from, pixels.width, rows, fromStride, bytesPerPixel,
                                            quality, bandOutputs[band]);
        bandSizes[band] = size;
        return size == 0 ? BandResult::Failed : BandResult::Encoded;
    }

    // Writes the band's rows (scaled, when the image is a scaling) into the
    // kept ones, a few rows at a time. When those are to be compared, each
    // few are packed apart and compared first, until one differs. Whether
    // the band is what was kept; nothing when scaling failed.
    std::optional<bool> keepBand(int y, int rows, std::uint8_t* keptRows) const {
        const int keptStride = pixels.width * kKeptBytesPerPixel;
        const int wideStride = pixels.width * kBytesPerPixel;
        std::uint8_t* wide =
            bandScratch(static_cast<std::size_t>(wideStride + keptStride) * kRowsAtOnce);
        std::uint8_t* packed = wide + static_cast<std::size_t>(wideStride) * kRowsAtOnce;
        bool differs = !compareKept;
        for (int done = 0; done < rows; done += kRowsAtOnce) {
            const int n = std::min(kRowsAtOnce, rows - done);
            const std::uint8_t* chunk =
                pixels.data + static_cast<std::size_t>(y + done) * pixels.stride;
            int chunkStride = pixels.stride;
            if (unscaled) {
                if (!scaleRows(*unscaled, pixels.width, pixels.height, y + done, n, wide,
                               wideStride)) {
                    return std::nullopt;
                }
                chunk = wide;
                chunkStride = wideStride;
            }
            std::uint8_t* keptChunk = keptRows + static_cast<std::size_t>(done) * keptStride;
            const auto bytes = static_cast<std::size_t>(keptStride) * static_cast<std::size_t>(n);
            if (differs) {
                libyuv::ARGBToRGB24(chunk, chunkStride, keptChunk, keptStride, pixels.width, n);
                continue;
            }
            libyuv::ARGBToRGB24(chunk, chunkStride, packed, keptStride, pixels.width, n);
            if (std::memcmp(packed, keptChunk, bytes) != 0) {
                differs = true;
                std::memcpy(keptChunk, packed, bytes);
            }
        }
        return !differs;
    }

    void serve() {
        std::uint32_t heard = 0;
        for (;;) {
            bell.wait(heard, std::memory_order_acquire);
            heard = bell.load(std::memory_order_acquire);
            if (stopping.load(std::memory_order_acquire)) {
                return;
            }
            takeBands();
            if (expecting.exchange(false, std::memory_order_acq_rel)) {
                watchForJob();
                takeBands();
            }
        }
    }

    void takeBands() {
        const std::uint32_t job = posted.load(std::memory_order_acquire);
        while (auto band = claimBand(job)) {
            runBand(*band);
        }
    }

    // Until the expected job is posted, or for kExpectJobFor at most, looks
    // for it without sleeping, giving the core up to whatever else wants it.
    void watchForJob() const {
        const std::uint32_t after = expectedAfter.load(std::memory_order_acquire);
        const auto until = std::chrono::steady_clock::now() + kExpectJobFor;
        while (posted.load(std::memory_order_acquire) == after &&
               !stopping.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }

    // Room in keptPixels for an image of this size; false when it was there.
    bool reserveKept(int width, int height) {
        const std::size_t bytes =
            static_cast<std::size_t>(width) * kKeptBytesPerPixel * static_cast<std::size_t>(height);
        if (keptCapacity >= bytes) {
            return false;
        }
        // Not cleared: every band writes its rows before they are compared.
        keptPixels = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        keptCapacity = bytes;
        return true;
    }

    std::span<const std::uint8_t> stitch();
};

BandedJpegEncoder::BandedJpegEncoder(bool parallel) : state_(std::make_unique<State>()) {
    if (parallel) {
        state_->worker = std::thread([state = state_.get()] { state->serve(); });
    }
}

BandedJpegEncoder::~BandedJpegEncoder() {
    if (state_->worker.joinable()) {
        state_->stopping.store(true, std::memory_order_release);
        state_->bell.fetch_add(1, std::memory_order_acq_rel);
        state_->bell.notify_one();
        state_->worker.join();
    }
}

void BandedJpegEncoder::prepare(int width, int height, int rowsPerBand) {
    State& s = *state_;
    if (width <= 0 || height <= 0 || rowsPerBand < 1) {
        return;
    }
    // Buffers are sized for the worst case but filled only as far as the
    // JPEG goes: the pages mapped are those of a JPEG about the byte budget.
    // The kept pixels are left to the first encode that keeps any: frames
    // whose changes are tracked never do.
    auto touch = [](OutputBuffer& buffer, unsigned long size, std::size_t used) {
        if (size != static_cast<unsigned long>(-1) && buffer.reserve(size)) {
            std::memset(buffer.bytes.get(), 0, std::min<std::size_t>(size, used));
        }
    };
    touch(s.out, tjBufSize(width, height, TJSAMP_420), kTypicalJpegBytes);
    const int bandRows = std::min(rowsPerBand, (height + kMcuSize - 1) / kMcuSize) * kMcuSize;
    const int bands = (height + bandRows - 1) / bandRows;
    if (bands > 1) {
        if (s.bandOutputs.size() < static_cast<std::size_t>(bands)) {
            s.bandOutputs.resize(static_cast<std::size_t>(bands));
        }
        for (int band = 0; band < bands; ++band) {
            touch(s.bandOutputs[band], tjBufSize(width, bandRows, TJSAMP_420),
                  kTypicalJpegBytes / static_cast<std::size_t>(bands));
        }
    }
}

void BandedJpegEncoder::expect() {
    State& s = *state_;
    // The next image is most likely the size of the latest one: when that
    // was encoded in one piece, the worker would watch for nothing.
    if (s.worker.joinable() && s.lastBanded) {
        s.expectedAfter.store(s.generation, std::memory_order_release);
        s.expecting.store(true, std::memory_order_release);
        s.bell.fetch_add(1, std::memory_order_acq_rel);
        s.bell.notify_one();
    }
}

void BandedJpegEncoder::forgetBands() {
    state_->kept.reset();
}

int BandedJpegEncoder::reusedBands() const {
    return state_->reused.load(std::memory_order_relaxed);
}

int BandedJpegEncoder::bandsTakenUnread() const {
    return state_->unread.load(std::memory_order_relaxed);
}

PixelView BandedJpegEncoder::keptImage() const {
    const State& s = *state_;
    return {s.keptPixels.get(), s.keptWidth, s.keptHeight, s.keptWidth * kKeptBytesPerPixel,
            kKeptBytesPerPixel};
}

std::span<const std::uint8_t> BandedJpegEncoder::encode(const PixelView& pixels, int quality,
                                                        int rowsPerBand,
                                                        std::optional<std::uint64_t> source,
                                                        const PixelView* unscaled,
                                                        const FrameChanges& changes) {
    State& s = *state_;
    // Whatever happens below overwrites or invalidates the kept bands,
    // unless this encode keeps them afresh.
    const std::optional<State::Kept> kept = std::exchange(s.kept, std::nullopt);
    s.reused.store(0, std::memory_order_relaxed);
    s.unread.store(0, std::memory_order_relaxed);
    s.changesKnown = false;
    if (unscaled != nullptr) {
        if (!viewable(*unscaled) || pixels.width <= 0 || pixels.height <= 0 || rowsPerBand < 1 ||
            pixels.width > std::numeric_limits<int>::max() / kBytesPerPixel ||
            pixels.bytesPerPixel != kBytesPerPixel) {
            return {};
        }
    } else if (!viewable(pixels) || rowsPerBand < 1) {
        return {};
    }
    const int bandRows =
        std::min(rowsPerBand, (pixels.height + kMcuSize - 1) / kMcuSize) * kMcuSize;
    const int bands = (pixels.height + bandRows - 1) / bandRows;
    s.lastBanded = bands > 1;
    if (bands == 1) {
        PixelView whole = pixels;
        if (unscaled != nullptr) {
            s.pixels = pixels;
            s.unscaled = *unscaled;
            s.compareKept = false;
            s.reserveKept(pixels.width, pixels.height);
            s.keptWidth = pixels.width;
            s.keptHeight = pixels.height;
            whole = keptImage();
            if (!s.keepBand(0, whole.height, s.keptPixels.get())) {
                return {};
            }
        }
        const std::size_t size = encodeRows(whole.data, whole.width, whole.height, whole.stride,
                                            whole.bytesPerPixel, quality, s.out);
        return {s.out.bytes.get(), size};
    }
    const long interval =
        static_cast<long>(bandRows / kMcuSize) * ((pixels.width + kMcuSize - 1) / kMcuSize);
    if (static_cast<std::uint64_t>(bands) > kFieldMask || interval > kMaxRestartInterval) {
        return {};
    }
    s.pixels = pixels;
    s.quality = quality;
    s.bandRows = bandRows;
    s.bands = bands;
    if (s.bandOutputs.size() < static_cast<std::size_t>(bands)) {
        s.bandOutputs.resize(static_cast<std::size_t>(bands));
    }
    const State::Kept key{source.value_or(0), pixels.width, pixels.height, quality, bandRows};
    // A frame whose successor will come with its changes keeps only its
    // bands' bytes. Otherwise scaled bands land in the kept pixels, and so
    // do the bands of a source, for the next encode to compare.
    const bool bytesOnly = source.has_value() && changes.tracked && changes.frame != 0;
    s.keepPixels = (source.has_value() || unscaled != nullptr) && !bytesOnly;
    const bool sameBands = source.has_value() && kept == key;
    s.compareKept = sameBands && s.keptWithPixels && s.keepPixels;
    // Bands taken unread must leave the kept pixels whole when they are kept.
    s.changesKnown = sameBands && changes.since && s.keptFrame != 0 &&
                     *changes.since == s.keptFrame && (s.keptWithPixels || !s.keepPixels);
    if (s.changesKnown) {
        s.changedRows.assign(changes.rows.begin(), changes.rows.end());
    }
    s.unscaled = unscaled != nullptr ? std::optional<PixelView>(*unscaled) : std::nullopt;
    if (s.keepPixels) {
        s.reserveKept(pixels.width, pixels.height);
        s.keptWidth = pixels.width;
        s.keptHeight = pixels.height;
    }
    if (!s.compareKept && !s.changesKnown) {
        s.bandSizes.assign(static_cast<std::size_t>(bands), 0);
    }
    s.finished.store(0, std::memory_order_relaxed);
    s.failed.store(false, std::memory_order_relaxed);

    const std::uint32_t job = ++s.generation;
    s.claim.store(packClaim(job, bands, 0), std::memory_order_release);
    if (s.worker.joinable()) {
        s.posted.store(job, std::memory_order_release);
        s.bell.fetch_add(1, std::memory_order_acq_rel);
        s.bell.notify_one();
    }
    // The caller takes whatever the worker has not started, so a worker that
    // is slow to wake (its core busy) delays nothing but its own bands.
    while (auto band = s.claimBand(job)) {
        s.runBand(*band);
    }
    for (int done = s.finished.load(std::memory_order_acquire); done != bands;
         done = s.finished.load(std::memory_order_acquire)) {
        s.finished.wait(done, std::memory_order_acquire);
    }
    if (s.failed.load(std::memory_order_relaxed)) {
        return {};
    }
    const auto bytes = s.stitch();
    if (source && !bytes.empty()) {
        s.kept = key;
        s.keptFrame = changes.frame;
        s.keptWithPixels = s.keepPixels;
    }
    return bytes;
}

std::span<const std::uint8_t> BandedJpegEncoder::State::stitch() {
    const std::uint8_t* first = bandOutputs[0].bytes.get();
    const auto head = layoutOf(first, bandSizes[0]);
    if (!head) {
        return {};
    }
    // The entropy-coded data of each band, between its scan header and EOI.
    std::vector<std::span<const std::uint8_t>> scans;
    scans.reserve(static_cast<std::size_t>(bands));
    std::size_t total = head->scanData + 6 + 2;  // headers, DRI segment, EOI
    for (int band = 0; band < bands; ++band) {
        const std::uint8_t* jpeg = bandOutputs[band].bytes.get();
        const std::size_t size = bandSizes[band];
        const auto layout = band == 0 ? head : layoutOf(jpeg, size);
        if (!layout) {
            return {};
        }
        scans.emplace_back(jpeg + layout->scanData, size - 2 - layout->scanData);
        total += scans.back().size() + (band > 0 ? 2 : 0);
    }
    if (!out.reserve(total)) {
        return {};
    }
    std::uint8_t* o = out.bytes.get();
    std::memcpy(o, first, head->scanStart);
    o[head->heightField] = static_cast<std::uint8_t>(pixels.height >> 8);
    o[head->heightField + 1] = static_cast<std::uint8_t>(pixels.height & 0xFF);
    o += head->scanStart;
    // The restart interval, in MCUs: one band.
    const int interval = (bandRows / kMcuSize) * ((pixels.width + kMcuSize - 1) / kMcuSize);
    const std::uint8_t dri[6] = {0xFF,
                                 0xDD,
                                 0x00,
                                 0x04,
                                 static_cast<std::uint8_t>(interval >> 8),
                                 static_cast<std::uint8_t>(interval & 0xFF)};
    std::memcpy(o, dri, sizeof dri);
    o += sizeof dri;
    std::memcpy(o, first + head->scanStart, head->scanData - head->scanStart);
    o += head->scanData - head->scanStart;
    for (int band = 0; band < bands; ++band) {
        if (band > 0) {
            *o++ = 0xFF;
            *o++ = static_cast<std::uint8_t>(0xD0 + (band - 1) % 8);
        }
        std::memcpy(o, scans[band].data(), scans[band].size());
        o += scans[band].size();
    }
    *o++ = 0xFF;
    *o++ = 0xD9;
    return {out.bytes.get(), static_cast<std::size_t>(o - out.bytes.get())};
}

}  // namespace peerlet
