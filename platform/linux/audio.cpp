#include "platform/audio.h"

#include "platform/clock.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

namespace platform {
namespace audio {

namespace {
// How long the monitor must have carried only zeros, with nothing playing into the output, before
// it is paused: what the output played last takes a while to come through.
constexpr uint64_t kCorkDelayMs = 1000;
} // namespace

// The library's own main loop, driven by the calling thread in bounded steps: the threaded loop
// offers no timed wait, and every call here must return within its time-out.
struct Session::Impl
{
    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_sample_spec streamSpec{};
    QString error;
    // Raised from any thread by interruptRead(); the next or current read gives up its wait.
    std::atomic<bool> readInterrupted{false};

    // An output with nothing playing into it plays silence: its monitor is paused meanwhile, so
    // that the capture does not wake for packets of zeros, and resumed as soon as a stream appears.
    uint32_t sinkIndex = PA_INVALID_INDEX;
    bool corked = false;
    int playing = -1;  // streams playing into the output, by the last count; -1 not counted yet
    int playingCount = 0;
    uint64_t quietSinceMs = 0;  // the first of the latest run of packets of zeros; 0 none yet

    Impl() : loop(pa_mainloop_new()) {}

    ~Impl()
    {
        closeStream();
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_mainloop_free(loop);
    }

    bool contextBroken() const
    {
        if (!context)
            return true;
        const pa_context_state_t s = pa_context_get_state(context);
        return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
    }

    // Runs the main loop until done() holds, the connection breaks or the time-out passes.
    bool iterateUntil(const std::function<bool()> &done, int timeoutMs)
    {
        const uint64_t deadline = monotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
        while (!done()) {
            if (contextBroken()) {
                if (context)
                    error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
                return false;
            }
            const uint64_t now = monotonicMs();
            if (now >= deadline)
                return false;
            // In microseconds for the poll; never more than a minute at a time.
            const uint64_t left = std::min<uint64_t>(deadline - now, 60000);
            if (pa_mainloop_prepare(loop, static_cast<int>(left * 1000u)) < 0
                || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return true;
    }

    // Waits for an operation; cancels it when it does not finish in time.
    bool finish(pa_operation *op, int timeoutMs)
    {
        if (!op) {
            error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            return false;
        }
        const bool ok = iterateUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                                     timeoutMs);
        if (!ok) {
            pa_operation_cancel(op);
            if (error.isEmpty())
                error = QStringLiteral("no answer from the sound server");
        }
        pa_operation_unref(op);
        return ok;
    }

    void setCorked(bool cork)
    {
        if (!stream || corked == cork)
            return;
        corked = cork;
        quietSinceMs = 0;
        if (pa_operation *op = pa_stream_cork(stream, cork ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
    }

    // After each packet: nothing plays into the output and nothing but zeros came for a while.
    void corkWhenQuiet(const float *samples, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (samples[i] != 0.0f) {
                quietSinceMs = 0;
                return;
            }
        const uint64_t now = monotonicMs();
        if (quietSinceMs == 0)
            quietSinceMs = now;
        if (playing == 0 && now - quietSinceMs >= kCorkDelayMs)
            setCorked(true);
    }

    static void countPlaying(pa_context *, const pa_sink_input_info *i, int eol, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        if (eol < 0) {
            self->playingCount = 0;
            return;  // no answer: the pause stays as it is
        }
        if (eol == 0) {
            if (i && i->sink == self->sinkIndex)
                ++self->playingCount;
            return;
        }
        // Counts asked for one after another are answered in turn: each starts from nothing.
        const int count = self->playingCount;
        self->playingCount = 0;
        if (!self->stream)
            return;
        self->playing = count;
        if (self->playing > 0)
            self->setCorked(false);
    }

    void countStreams()
    {
        if (pa_operation *op = pa_context_get_sink_input_info_list(context, countPlaying, this))
            pa_operation_unref(op);
    }

    static void streamsChanged(pa_context *, pa_subscription_event_type_t t, uint32_t, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        if (!self->stream || (t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        // Counted again at once: a new stream playing into this output resumes the capture within
        // a round trip, long before the stream has filled its buffer and its first sound plays.
        self->countStreams();
    }

    void watchStreams(uint32_t sink)
    {
        sinkIndex = sink;
        quietSinceMs = 0;
        pa_context_set_subscribe_callback(context, streamsChanged, this);
        if (pa_operation *op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(op);
        countStreams();
    }

    void unwatchStreams()
    {
        if (context && sinkIndex != PA_INVALID_INDEX && !contextBroken()) {
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            if (pa_operation *op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr))
                pa_operation_unref(op);
        }
        sinkIndex = PA_INVALID_INDEX;
        corked = false;
        playing = -1;
    }

    void closeStream()
    {
        if (!stream)
            return;
        unwatchStreams();
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) == PA_STREAM_READY || pa_stream_get_state(stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

namespace {

OutputDevice toDevice(const pa_sink_info *i)
{
    OutputDevice d;
    d.id = QString::fromUtf8(i->name);
    d.description = QString::fromUtf8(i->description ? i->description : i->name);
    d.muted = i->mute != 0;
    d.hardwareMute = (i->flags & PA_SINK_HW_MUTE_CTRL) != 0;
    d.sampleRate = static_cast<int>(i->sample_spec.rate);
    d.channels = i->sample_spec.channels;
    return d;
}

struct SinkQuery
{
    QVector<OutputDevice> devices;
    uint32_t index = PA_INVALID_INDEX;
    QString monitorSource;
    pa_channel_map map{};
    pa_sample_spec spec{};
};

void collectSink(pa_context *, const pa_sink_info *i, int eol, void *user)
{
    if (eol != 0 || !i)
        return;
    auto *q = static_cast<SinkQuery *>(user);
    q->devices.append(toDevice(i));
    if (q->devices.size() == 1) {
        q->index = i->index;
        q->monitorSource = QString::fromUtf8(i->monitor_source_name ? i->monitor_source_name : "");
        q->map = i->channel_map;
        q->spec = i->sample_spec;
    }
}

void collectServer(pa_context *, const pa_server_info *i, void *user)
{
    if (i && i->default_sink_name)
        *static_cast<QString *>(user) = QString::fromUtf8(i->default_sink_name);
}

void collectSuccess(pa_context *, int success, void *user)
{
    *static_cast<int *>(user) = success;
}

} // namespace

Session::Session() : d(new Impl) {}

Session::~Session() = default;

bool Session::open(int timeoutMs)
{
    if (isOpen())
        return true;
    d->error.clear();
    if (!d->loop)
        return false;
    if (d->context) {
        pa_context_unref(d->context);
        d->context = nullptr;
    }
    d->context = pa_context_new(pa_mainloop_get_api(d->loop), "NorvaltClient");
    if (!d->context)
        return false;
    if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        d->error = QString::fromUtf8(pa_strerror(pa_context_errno(d->context)));
        return false;
    }
    const bool ok = d->iterateUntil([this] { return pa_context_get_state(d->context) == PA_CONTEXT_READY; },
                                    timeoutMs);
    if (!ok && d->error.isEmpty())
        d->error = QStringLiteral("sound server did not answer");
    if (!ok)
        pa_context_disconnect(d->context);
    return ok;
}

bool Session::isOpen() const
{
    return d->context && pa_context_get_state(d->context) == PA_CONTEXT_READY;
}

QString Session::lastError() const
{
    return d->error;
}

QVector<OutputDevice> Session::outputs(int timeoutMs)
{
    SinkQuery q;
    if (!isOpen())
        return q.devices;
    if (!d->finish(pa_context_get_sink_info_list(d->context, collectSink, &q), timeoutMs))
        return {};
    return q.devices;
}

QString Session::defaultOutput(int timeoutMs)
{
    QString name;
    if (!isOpen())
        return name;
    if (!d->finish(pa_context_get_server_info(d->context, collectServer, &name), timeoutMs))
        return QString();
    return name;
}

bool Session::setDefaultOutput(const QString &id, int timeoutMs)
{
    int success = 0;
    if (!isOpen())
        return false;
    const QByteArray name = id.toUtf8();
    return d->finish(pa_context_set_default_sink(d->context, name.constData(), collectSuccess, &success), timeoutMs)
        && success;
}

int Session::isMuted(const QString &id, int timeoutMs)
{
    SinkQuery q;
    if (!isOpen())
        return -1;
    const QByteArray name = id.toUtf8();
    if (!d->finish(pa_context_get_sink_info_by_name(d->context, name.constData(), collectSink, &q), timeoutMs)
        || q.devices.isEmpty())
        return -1;
    return q.devices.first().muted ? 1 : 0;
}

bool Session::setMuted(const QString &id, bool mute, int timeoutMs)
{
    int success = 0;
    if (!isOpen())
        return false;
    const QByteArray name = id.toUtf8();
    return d->finish(pa_context_set_sink_mute_by_name(d->context, name.constData(), mute ? 1 : 0, collectSuccess,
                                                      &success),
                     timeoutMs)
        && success;
}

bool Session::startLoopback(const QString &outputId, int fragmentMs, int timeoutMs)
{
    stopLoopback();
    d->error.clear();
    if (!isOpen())
        return false;
    const uint64_t deadline = monotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    SinkQuery q;
    const QByteArray name = outputId.toUtf8();
    if (!d->finish(pa_context_get_sink_info_by_name(d->context, name.constData(), collectSink, &q), timeoutMs)
        || q.devices.isEmpty() || q.monitorSource.isEmpty()) {
        if (d->error.isEmpty())
            d->error = QStringLiteral("no such output");
        return false;
    }

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = q.spec.rate;
    spec.channels = q.spec.channels;
    if (!pa_sample_spec_valid(&spec)) {
        d->error = QStringLiteral("output has no usable format");
        return false;
    }
    pa_channel_map map = q.map;
    d->stream = pa_stream_new(d->context, "loopback", &spec, pa_channel_map_valid(&map) ? &map : nullptr);
    if (!d->stream) {
        d->error = QString::fromUtf8(pa_strerror(pa_context_errno(d->context)));
        return false;
    }
    d->streamSpec = spec;

    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(std::max(fragmentMs, 1)) * 1000u, &spec));
    const QByteArray source = q.monitorSource.toUtf8();
    // Never follow the sound to another source: a fallback would often be a microphone.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(d->stream, source.constData(), &attr, flags) < 0) {
        d->error = QString::fromUtf8(pa_strerror(pa_context_errno(d->context)));
        d->closeStream();
        return false;
    }
    const uint64_t now = monotonicMs();
    const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    pa_stream *s = d->stream;
    const bool ready = d->iterateUntil(
        [s] {
            const pa_stream_state_t st = pa_stream_get_state(s);
            return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
        },
        left);
    if (!ready || pa_stream_get_state(s) != PA_STREAM_READY) {
        if (d->error.isEmpty())
            d->error = QString::fromUtf8(pa_strerror(pa_context_errno(d->context)));
        d->closeStream();
        return false;
    }
    d->watchStreams(q.index);
    return true;
}

void Session::interruptRead()
{
    d->readInterrupted.store(true);
    if (d->loop)
        pa_mainloop_wakeup(d->loop);
}

int Session::readLoopback(LoopbackPacket &packet, int timeoutMs)
{
    pa_stream *s = d->stream;
    if (!s)
        return -1;
    auto broken = [s] {
        const pa_stream_state_t st = pa_stream_get_state(s);
        return st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
    };
    Impl *impl = d.get();
    d->iterateUntil(
        [s, &broken, impl] {
            return broken() || pa_stream_readable_size(s) > 0 || impl->readInterrupted.exchange(false);
        },
        timeoutMs);
    if (broken() || d->contextBroken())
        return -1;
    if (pa_stream_readable_size(s) == 0)
        return 0;

    const void *data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0)
        return -1;
    if (bytes == 0)
        return 0;
    const size_t frameBytes = pa_frame_size(&d->streamSpec);
    const size_t frames = frameBytes ? bytes / frameBytes : 0;
    if (!data || frames == 0) {
        // A hole in the capture (or a torn frame): nothing to hand on.
        pa_stream_drop(s);
        return 0;
    }
    packet.channels = d->streamSpec.channels;
    packet.sampleRate = static_cast<int>(d->streamSpec.rate);
    packet.frames = static_cast<int>(frames);
    packet.samples.resize(frames * d->streamSpec.channels);
    std::memcpy(packet.samples.data(), data, frames * frameBytes);
    pa_stream_drop(s);
    d->corkWhenQuiet(packet.samples.data(), packet.samples.size());
    return 1;
}

void Session::stopLoopback()
{
    d->closeStream();
}

} // namespace audio
} // namespace platform
