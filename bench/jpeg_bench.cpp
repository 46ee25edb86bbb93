// SPDX-License-Identifier: Apache-2.0
// The cost of keeping a screenshot's JPEG within the byte budget, against
// one plain TurboJPEG call on the same pixels.
#include <ctime>

#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include "peerlet/encode/budget.h"
#include "screen_content.h"

namespace {

using peerlet::Image;

// Rows are packed with no padding, at four bytes a pixel: 1920 x 1080 gives a stride of 7680 and
// 8,294,400 bytes. The buffer must have its full size before the scaler writes into it.
Image scaled(const Image& source, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.stride = width * 4;
    out.pixels.resize(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(height));
    // The box filter averages the source pixels under each output pixel; from 2560 x 1440 to 1920
    // x 1080 that is 4/3 of a pixel each way.
    libyuv::ARGBScale(source.pixels.data(), source.stride, source.width, source.height,
                      out.pixels.data(), out.stride, width, height, libyuv::kFilterBox);
    return out;
}

// Built on the first call and kept until the process ends, so the reference stays valid and later
// benchmarks reuse the same pixels.
const Image& desktop1080() {
    static const Image image = bench::desktop(1920, 1080);
    return image;
}

const Image& desktop1440() {
    static const Image image = bench::desktop(2560, 1440);
    return image;
}

// What the capture hands to the encoder for a 2560 x 1440 display.
const Image& desktop1440Scaled() {
    // The scaling happens once, here, so benchmarks given this picture time the encoding alone.
    static const Image image = scaled(desktop1440(), 1920, 1080);
    return image;
}

const Image& fineDetail1080() {
    static const Image image = bench::fineDetail(1920, 1080);
    return image;
}

const Image& fineDetail1440() {
    static const Image image = bench::fineDetail(2560, 1440);
    return image;
}

// Width and height are those of the encoded result, not the source, so a change of size by the
// encoder shows in the report.
void reportResult(benchmark::State& state, const peerlet::EncodedImage& result) {
    state.counters["bytes"] = static_cast<double>(result.bytes.size());
    state.counters["width"] = result.width;
    state.counters["height"] = result.height;
}

// Takes a function rather than an image, so that a picture is built only when its benchmark runs,
// and before the timed loop starts.
void BM_TurboJpegOnce(benchmark::State& state, const Image& (*image)()) {
    const Image& source = image();
    tjhandle handle = tjInitCompress();
    unsigned long size = 0;
    for (auto _ : state) {
        // A null buffer makes TurboJPEG allocate the output itself, so each iteration pays for an
        // allocation and has to free it with tjFree.
        unsigned char* out = nullptr;
        if (tjCompress2(handle, source.pixels.data(), source.width, source.stride, source.height,
                        TJPF_BGRX, &out, &size, TJSAMP_420, 70, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
        }
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    state.counters["bytes"] = static_cast<double>(size);
    tjDestroy(handle);
}

// The quality of 70 matches the plain call's; the two benchmarks are comparable only while both
// use the same value.
void BM_EncodeWithinBudget(benchmark::State& state, const Image& (*image)()) {
    const Image& source = image();
    peerlet::EncodedImage result;
    for (auto _ : state) {
        result = peerlet::encodeWithinBudget(source, 70);
        benchmark::DoNotOptimize(result.bytes.data());
    }
    reportResult(state, result);
}

// The whole path for a 2560 x 1440 display: scale to the bounds, then encode.
void BM_ScaleThenEncodeWithinBudget(benchmark::State& state) {
    const Image& source = desktop1440();
    peerlet::EncodedImage result;
    for (auto _ : state) {
        // Scales afresh in each iteration, so the output's allocation and release are timed too,
        // unlike with desktop1440Scaled.
        const Image fitted = scaled(source, 1920, 1080);
        result = peerlet::encodeWithinBudget(fitted, 70);
        benchmark::DoNotOptimize(result.bytes.data());
    }
    reportResult(state, result);
}

// Counts only CPU time used by the calling thread; sleeping and work on other threads add nothing.
// 2 s and 500,000,000 ns give 2.5.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The two encodings in turn on one thread, timed by the thread's own CPU
// clock, so that other load on the machine weighs on both alike. Reports the
// extra cost of the budget loop over the plain call, in percent.
void BM_BudgetOverheadOverPlainCall(benchmark::State& state, const Image& (*image)()) {
    const Image& source = image();
    tjhandle handle = tjInitCompress();
    double plain = 0;
    double budget = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        if (tjCompress2(handle, source.pixels.data(), source.width, source.stride, source.height,
                        TJPF_BGRX, &out, &size, TJSAMP_420, 70, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
        }
        benchmark::DoNotOptimize(out);
        tjFree(out);
        // One reading ends the plain share, tjFree included, and starts the budget share, so
        // nothing between the two goes uncounted.
        const double middle = threadSeconds();
        const peerlet::EncodedImage result = peerlet::encodeWithinBudget(source, 70);
        benchmark::DoNotOptimize(result.bytes.data());
        const double end = threadSeconds();
        plain += middle - start;
        budget += end - middle;
    }
    tjDestroy(handle);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plain / iterations * 1e3;
    state.counters["budget_ms"] = budget / iterations * 1e3;
    // A ratio of the sums over the whole run: 10 ms plain and 10.5 ms within budget give 5, and a
    // negative figure means the budget path was faster.
    state.counters["overhead_pct"] = (budget / plain - 1) * 100;
}

BENCHMARK_CAPTURE(BM_TurboJpegOnce, desktop_1920x1080, desktop1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeWithinBudget, desktop_1920x1080, desktop1080)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TurboJpegOnce, desktop_2560x1440_scaled, desktop1440Scaled)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeWithinBudget, desktop_2560x1440_scaled, desktop1440Scaled)
    ->Unit(benchmark::kMillisecond);
// The reported time covers both encodings together; the comparison is in the counters.
BENCHMARK_CAPTURE(BM_BudgetOverheadOverPlainCall, desktop_1920x1080, desktop1080)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BudgetOverheadOverPlainCall, desktop_2560x1440_scaled, desktop1440Scaled)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleThenEncodeWithinBudget)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TurboJpegOnce, fine_detail_1920x1080, fineDetail1080)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeWithinBudget, fine_detail_1920x1080, fineDetail1080)
    ->Unit(benchmark::kMillisecond);
// This picture goes to the encoder at its full 2560 x 1440, without the scaling step.
BENCHMARK_CAPTURE(BM_EncodeWithinBudget, fine_detail_2560x1440, fineDetail1440)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
