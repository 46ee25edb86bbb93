// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/stream_consumer.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/raw-utils.h>
#include <spa/pod/builder.h>

#include <chrono>
#include <mutex>

namespace pokelet::gnome {

namespace {

// How long negotiation may take.
constexpr auto kNegotiationLimit = std::chrono::seconds(5);

// One stream and how far it got.
struct Consumed {
    pw_stream* stream = nullptr;
    spa_hook listener{};
    // Borrowed from Private, which destroys the loop after the streams; the callback needs it to
    // wake the waiting thread.
    pw_thread_loop* loop = nullptr;
    bool streaming = false;
    bool failed = false;
};

// Runs on the loop's thread, which holds the loop lock while it dispatches, so awaitStreaming can
// read the flags without a lock of their own.
void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* consumed = static_cast<Consumed*>(data);
    // Both flags latch: a stream that has streamed once still counts as negotiated if it pauses
    // while others are negotiating, and an error is not hidden by a later state.
    consumed->streaming = consumed->streaming || state == PW_STREAM_STATE_STREAMING;
    consumed->failed = consumed->failed || state == PW_STREAM_STATE_ERROR;
    // Wakes awaitStreaming on every state change; false means the signalling thread does not wait
    // for the woken one to accept.
    pw_thread_loop_signal(consumed->loop, false);
}

// Frames are handed back at once: nothing here reads them.
void onProcess(void* data) {
    auto* consumed = static_cast<Consumed*>(data);
    // Null when no buffer is ready. A buffer that was dequeued has to be queued again, or the
    // stream would run out of them.
    if (pw_buffer* buffer = pw_stream_dequeue_buffer(consumed->stream)) {
        pw_stream_queue_buffer(consumed->stream, buffer);
    }
}

pw_stream_events streamEvents() {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.process = onProcess;
    return events;
}
// Lives as long as the program because a listener keeps a pointer to its event table and does not
// copy it.
const pw_stream_events kStreamEvents = streamEvents();

// The format to take: BGRx, as Mutter offers it for a monitor without
// DMA-BUF, at whatever size and rate Mutter gives.
const spa_pod* videoFormat(spa_pod_builder* builder) {
    spa_video_info_raw info{};
    info.format = SPA_VIDEO_FORMAT_BGRx;
    return spa_format_video_raw_build(builder, SPA_PARAM_EnumFormat, &info);
}

}  // namespace

// Owns the PipeWire objects. Members are filled in one at a time by negotiate, so the destructor
// has to cope with any prefix of them being set.
struct StreamConsumer::Private {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    std::vector<std::unique_ptr<Consumed>> streams;

    // Must run without the loop lock held, since stopping waits for the loop's thread to finish.
    ~Private() {
        if (loop != nullptr) {
            // Once the thread has stopped no callback can run, so the listeners and streams below
            // can go without the lock.
            pw_thread_loop_stop(loop);
        }
        // Streams go before the core they were made on, then the context, and last the loop that
        // all of them use.
        for (auto& consumed : streams) {
            spa_hook_remove(&consumed->listener);
            pw_stream_destroy(consumed->stream);
        }
        if (core != nullptr) {
            pw_core_disconnect(core);
        }
        if (context != nullptr) {
            pw_context_destroy(context);
        }
        if (loop != nullptr) {
            pw_thread_loop_destroy(loop);
        }
    }

    // Called with the loop locked. Starts one stream towards `node` and returns without waiting;
    // true says only that the connection was begun, and awaitStreaming learns the outcome.
    bool connect(std::uint32_t node) {
        auto consumed = std::make_unique<Consumed>();
        consumed->loop = loop;
        consumed->stream =
            pw_stream_new(core, "pokelet pointer",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (consumed->stream == nullptr) {
            return false;
        }
        pw_stream_add_listener(consumed->stream, &consumed->listener, &kStreamEvents,
                               consumed.get());
        // Backs the format pod, which points into this array, so it has to stay in scope until
        // pw_stream_connect has returned.
        std::uint8_t buffer[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer, sizeof(buffer));
        const spa_pod* params[] = {videoFormat(&builder)};
        Consumed* raw = consumed.get();
        // Stored before connecting, so that the destructor cleans up the stream even when the
        // connection fails. The heap allocation keeps the address given to the listener valid
        // while the vector grows.
        streams.push_back(std::move(consumed));
        return pw_stream_connect(raw->stream, PW_DIRECTION_INPUT, node,
                                 static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                              PW_STREAM_FLAG_MAP_BUFFERS),
                                 params, 1) >= 0;
    }

    // Waits, with the loop locked, until every stream streams.
    bool awaitStreaming() {
        // One deadline covers all streams together, not five seconds for each.
        const auto deadline = std::chrono::steady_clock::now() + kNegotiationLimit;
        for (;;) {
            bool all = true;
            for (const auto& consumed : streams) {
                if (consumed->failed) {
                    return false;
                }
                all = all && consumed->streaming;
            }
            // With no streams at all this holds on the first pass, so an empty node list succeeds
            // without waiting.
            if (all) {
                return true;
            }
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::seconds(0)) {
                return false;
            }
            timespec abstime{};
            pw_thread_loop_get_time(
                loop, &abstime, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
            // Gives up the lock while it waits, which lets the callbacks run, and holds it again
            // on return. Waking proves nothing by itself, as another stream may have signalled or
            // the time may be up, so the loop checks everything again.
            pw_thread_loop_timed_wait_full(loop, &abstime);
        }
    }
};

// Runs setup on the calling thread while the loop's own thread serves PipeWire. The lock is held
// from connecting the core until the streams are made inactive, so callbacks get in only while
// awaitStreaming waits.
std::unique_ptr<StreamConsumer> StreamConsumer::negotiate(const std::vector<std::uint32_t>& nodes) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    auto p = std::make_unique<Private>();
    p->loop = pw_thread_loop_new("pokelet-streams", nullptr);
    if (p->loop == nullptr) {
        return nullptr;
    }
    p->context = pw_context_new(pw_thread_loop_get_loop(p->loop), nullptr, 0);
    if (p->context == nullptr || pw_thread_loop_start(p->loop) < 0) {
        return nullptr;
    }
    pw_thread_loop_lock(p->loop);
    p->core = pw_context_connect(p->context, nullptr, 0);
    bool ok = p->core != nullptr;
    for (std::uint32_t node : nodes) {
        // After the first failure the remaining nodes are skipped, and so is the wait.
        ok = ok && p->connect(node);
    }
    ok = ok && p->awaitStreaming();
    // Negotiated: Mutter keeps the stream's configuration, and an inactive
    // consumer makes it stop recording frames.
    for (const auto& consumed : p->streams) {
        if (ok) {
            pw_stream_set_active(consumed->stream, false);
        }
    }
    // Has to come before the failure return, which destroys `p` and thereby stops the loop.
    pw_thread_loop_unlock(p->loop);
    if (!ok) {
        return nullptr;
    }
    return std::unique_ptr<StreamConsumer>(new StreamConsumer(std::move(p)));
}

StreamConsumer::StreamConsumer(std::unique_ptr<Private> p) : p_(std::move(p)) {}

// Defaulted here and not in the header, because deleting Private needs its complete type.
StreamConsumer::~StreamConsumer() = default;

}  // namespace pokelet::gnome
