#include "platform/audio.h"

#include "platform/clock.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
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

// What the server says of itself: its name and its default output.
struct ServerQuery
{
    QString name;
    QString defaultOutput;
};

void collectServer(pa_context *, const pa_server_info *i, void *user)
{
    if (!i)
        return;
    auto *q = static_cast<ServerQuery *>(user);
    if (i->server_name)
        q->name = QString::fromUtf8(i->server_name);
    if (i->default_sink_name)
        q->defaultOutput = QString::fromUtf8(i->default_sink_name);
}
}  // namespace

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

    // An output with no stream playing into it plays silence: the capture is held back meanwhile,
    // so that it does not wake for packets of zeros, and let go as soon as a stream plays, from
    // the stream's first sound. A stream its program has paused (corked) plays nothing and does
    // not count. How depends on the server:
    // - PulseAudio runs an output's monitor whether or not anything plays: the capture is
    //   corked after a second of zeros. An output this session made is suspended with it, which
    //   holds a stream that starts (or resumes) there until the capture runs again; resumed after
    //   the capture, the output plays the stream from its start. Another output is only corked
    //   from (suspending it would hold its other listeners too), and there the first
    //   milliseconds of a stream can pass before the capture's resume reaches the server.
    // - PipeWire runs an output only while something that is not passive is linked to it: the
    //   capture is passive, so it gets exactly what plays and nothing while nothing plays. It is
    //   never corked: a corked capture would miss what plays before its resume arrived.
    uint32_t sinkIndex = PA_INVALID_INDEX;
    bool corked = false;
    int playing = -1;  // streams playing into the output, by the last count; -1 not counted yet
    int playingCount = 0;
    uint64_t quietSinceMs = 0;  // the first of the latest run of packets of zeros; 0 none yet
    // Bumped by every report of a playback stream made, changed or ended, on any output.
    uint32_t streamChanges = 0;
    // The modules of the null outputs this session made, and whether the capture is of one.
    QVector<uint32_t> madeModules;
    bool capturesMadeOutput = false;
    bool outputSuspended = false;  // the made output is held while the capture is corked
    // PipeWire's PulseAudio server (pipewire-pulse) rather than PulseAudio itself: it runs an
    // output only as far as its readers need, and a suspend drops what a null output has set up.
    bool pipewire = false;
    bool serverKnown = false;  // whether the server's name has been read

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
            if (pa_mainloop_prepare(loop, static_cast<int>(left * 1000u)) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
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
        const bool ok = iterateUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
        if (!ok) {
            pa_operation_cancel(op);
            if (error.isEmpty())
                error = QStringLiteral("no answer from the sound server");
        }
        pa_operation_unref(op);
        return ok;
    }

    // PipeWire's server names itself "PulseAudio (on PipeWire <version>)".
    bool learnServer(int timeoutMs)
    {
        if (serverKnown)
            return true;
        ServerQuery q;
        if (!finish(pa_context_get_server_info(context, collectServer, &q), timeoutMs) || q.name.isEmpty())
            return false;
        pipewire = q.name.contains(QLatin1String("PipeWire"));
        serverKnown = true;
        return true;
    }

    void setCorked(bool cork)
    {
        if (!stream || corked == cork || pipewire)
            return;
        corked = cork;
        quietSinceMs = 0;
        // In this order on the one connection, which the server follows: the made output is
        // suspended only once the capture is corked, and resumed only once it runs again.
        if (pa_operation *op = pa_stream_cork(stream, cork ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
        if (capturesMadeOutput)
            suspendOutput(cork);
    }

    void suspendOutput(bool suspend)
    {
        outputSuspended = suspend;
        if (pa_operation *op = pa_context_suspend_sink_by_index(context, sinkIndex, suspend ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
    }

    // On PulseAudio a null output that nobody asks for low latency renders ahead by as much as
    // two seconds, and a capture that starts is served only after that: the sound would reach
    // it a second or two late and then in a burst. Suspended and resumed at once, the output
    // starts afresh from now (a resume after a pause does the same). Only for an output this
    // session made: a real device would be closed and opened again.
    //
    // PipeWire renders no further ahead than one period, and suspending one of its null outputs
    // while a stream plays into it leaves the output carrying one channel of the stream or none
    // (0.3.65): never there.
    void restartMadeOutput()
    {
        if (!capturesMadeOutput || pipewire)
            return;
        suspendOutput(true);
        suspendOutput(false);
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
            if (i && i->sink == self->sinkIndex && !i->corked)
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
        ++self->streamChanges;
        // Counted again at once: a new stream playing into this output (or one its program
        // resumes) resumes the capture within a round trip, long before the stream has filled its
        // buffer and its first sound plays.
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
        // A made output is not left holding the streams that play into it.
        if (outputSuspended && context && !contextBroken())
            suspendOutput(false);
        outputSuspended = false;
        sinkIndex = PA_INVALID_INDEX;
        corked = false;
        capturesMadeOutput = false;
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
    // Of the first output:
    uint32_t index = PA_INVALID_INDEX;
    uint32_t ownerModule = PA_INVALID_INDEX;
    QString monitorSource;
    pa_channel_map map{};
    pa_sample_spec spec{};
    // Of every output: its number and the module that holds it.
    QVector<QPair<uint32_t, QString>> names;
    QVector<uint32_t> owners;
};

void collectSink(pa_context *, const pa_sink_info *i, int eol, void *user)
{
    if (eol != 0 || !i)
        return;
    auto *q = static_cast<SinkQuery *>(user);
    q->devices.append(toDevice(i));
    q->names.append({i->index, QString::fromUtf8(i->name)});
    q->owners.append(i->owner_module);
    if (q->devices.size() == 1) {
        q->index = i->index;
        q->ownerModule = i->owner_module;
        q->monitorSource = QString::fromUtf8(i->monitor_source_name ? i->monitor_source_name : "");
        q->map = i->channel_map;
        q->spec = i->sample_spec;
    }
}

// The module that makes null outputs, under the name both sound servers give it.
constexpr char kNullOutputModule[] = "module-null-sink";
// Taking back a module that was made in vain may take this long after the caller's time-out.
constexpr int kUnloadTimeoutMs = 1000;

struct ModuleQuery
{
    bool found = false;
    QString name;
};

void collectModule(pa_context *, const pa_module_info *i, int eol, void *user)
{
    if (eol != 0 || !i)
        return;
    auto *q = static_cast<ModuleQuery *>(user);
    q->found = true;
    q->name = QString::fromUtf8(i->name ? i->name : "");
}

void collectIndex(pa_context *, uint32_t index, void *user)
{
    *static_cast<uint32_t *>(user) = index;
}

struct StreamQuery
{
    QVector<QPair<uint32_t, uint32_t>> inputs;  // stream number, output number
    QVector<bool> corked;
};

void collectStream(pa_context *, const pa_sink_input_info *i, int eol, void *user)
{
    if (eol != 0 || !i)
        return;
    auto *q = static_cast<StreamQuery *>(user);
    q->inputs.append({i->index, i->sink});
    q->corked.append(i->corked != 0);
}

// What may go into a module's argument line unquoted.
bool plainName(const QString &s)
{
    if (s.isEmpty() || s.size() > 128)
        return false;
    for (const QChar c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-')
            && c != QLatin1Char('.'))
            return false;
    return true;
}

// What may go between the quotes of a property in a module's argument line.
bool quotableText(const QString &s)
{
    if (s.isEmpty() || s.size() > 128)
        return false;
    for (const QChar c : s)
        if (c.unicode() < 32 || c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\''))
            return false;
    return true;
}

void collectSuccess(pa_context *, int success, void *user)
{
    *static_cast<int *>(user) = success;
}

}  // namespace

Session::Session() : m_d(new Impl)
{
}

Session::~Session() = default;

bool Session::open(int timeoutMs)
{
    if (isOpen())
        return true;
    m_d->error.clear();
    if (!m_d->loop)
        return false;
    if (m_d->context) {
        pa_context_unref(m_d->context);
        m_d->context = nullptr;
    }
    const uint64_t deadline = monotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    m_d->context = pa_context_new(pa_mainloop_get_api(m_d->loop), "NorvaltClient");
    if (!m_d->context)
        return false;
    if (pa_context_connect(m_d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_d->error = QString::fromUtf8(pa_strerror(pa_context_errno(m_d->context)));
        return false;
    }
    const bool ok =
        m_d->iterateUntil([this] { return pa_context_get_state(m_d->context) == PA_CONTEXT_READY; }, timeoutMs);
    if (!ok && m_d->error.isEmpty())
        m_d->error = QStringLiteral("sound server did not answer");
    if (!ok) {
        pa_context_disconnect(m_d->context);
        return false;
    }
    // Read now when there is time left, else before the first capture.
    const uint64_t left = deadline > monotonicMs() ? deadline - monotonicMs() : 0;
    m_d->serverKnown = false;
    m_d->learnServer(static_cast<int>(left));
    return isOpen();
}

bool Session::isOpen() const
{
    return m_d->context && pa_context_get_state(m_d->context) == PA_CONTEXT_READY;
}

QString Session::lastError() const
{
    return m_d->error;
}

QVector<OutputDevice> Session::outputs(int timeoutMs)
{
    SinkQuery q;
    if (!isOpen())
        return q.devices;
    if (!m_d->finish(pa_context_get_sink_info_list(m_d->context, collectSink, &q), timeoutMs))
        return {};
    return q.devices;
}

QString Session::defaultOutput(int timeoutMs)
{
    ServerQuery q;
    if (!isOpen() || !m_d->finish(pa_context_get_server_info(m_d->context, collectServer, &q), timeoutMs))
        return QString();
    return q.defaultOutput;
}

bool Session::setDefaultOutput(const QString &id, int timeoutMs)
{
    int success = 0;
    if (!isOpen())
        return false;
    const QByteArray name = id.toUtf8();
    return m_d->finish(pa_context_set_default_sink(m_d->context, name.constData(), collectSuccess, &success), timeoutMs)
           && success;
}

int Session::isMuted(const QString &id, int timeoutMs)
{
    SinkQuery q;
    if (!isOpen())
        return -1;
    const QByteArray name = id.toUtf8();
    if (!m_d->finish(pa_context_get_sink_info_by_name(m_d->context, name.constData(), collectSink, &q), timeoutMs)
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
    return m_d->finish(
               pa_context_set_sink_mute_by_name(m_d->context, name.constData(), mute ? 1 : 0, collectSuccess, &success),
               timeoutMs)
           && success;
}

bool Session::startLoopback(const QString &outputId, int fragmentMs, int timeoutMs)
{
    stopLoopback();
    m_d->error.clear();
    if (!isOpen())
        return false;
    const uint64_t deadline = monotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    auto left = [deadline] {
        const uint64_t now = monotonicMs();
        return now >= deadline ? 0 : static_cast<int>(deadline - now);
    };
    // How the capture is held back depends on the server (see Impl).
    if (!m_d->learnServer(left())) {
        if (m_d->error.isEmpty())
            m_d->error = QStringLiteral("no answer from the sound server");
        return false;
    }
    SinkQuery q;
    const QByteArray name = outputId.toUtf8();
    if (!m_d->finish(pa_context_get_sink_info_by_name(m_d->context, name.constData(), collectSink, &q), left())
        || q.devices.isEmpty() || q.monitorSource.isEmpty()) {
        if (m_d->error.isEmpty())
            m_d->error = QStringLiteral("no such output");
        return false;
    }

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = q.spec.rate;
    spec.channels = q.spec.channels;
    if (!pa_sample_spec_valid(&spec)) {
        m_d->error = QStringLiteral("output has no usable format");
        return false;
    }
    pa_channel_map map = q.map;
    pa_proplist *props = pa_proplist_new();
    // On PipeWire: a capture that never keeps the output running (see Impl).
    if (m_d->pipewire)
        pa_proplist_sets(props, "node.passive", "true");
    m_d->stream = pa_stream_new_with_proplist(m_d->context, "loopback", &spec,
                                              pa_channel_map_valid(&map) ? &map : nullptr, props);
    pa_proplist_free(props);
    if (!m_d->stream) {
        m_d->error = QString::fromUtf8(pa_strerror(pa_context_errno(m_d->context)));
        return false;
    }
    m_d->streamSpec = spec;

    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize =
        static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(std::max(fragmentMs, 1)) * 1000u, &spec));
    const QByteArray source = q.monitorSource.toUtf8();
    // Never follow the sound to another source: a fallback would often be a microphone.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_d->stream, source.constData(), &attr, flags) < 0) {
        m_d->error = QString::fromUtf8(pa_strerror(pa_context_errno(m_d->context)));
        m_d->closeStream();
        return false;
    }
    pa_stream *s = m_d->stream;
    bool ready = false;
    if (m_d->pipewire) {
        // A passive capture is set up, and so reported ready, only once its output runs: the
        // capture stands once the server has taken the request without refusing it (it answers
        // in order, and refuses at once), and it becomes ready when a stream plays.
        ServerQuery ignored;
        ready = m_d->finish(pa_context_get_server_info(m_d->context, collectServer, &ignored), left())
                && pa_stream_get_state(s) != PA_STREAM_FAILED && pa_stream_get_state(s) != PA_STREAM_TERMINATED;
    } else {
        ready = m_d->iterateUntil(
                    [s] {
                        const pa_stream_state_t st = pa_stream_get_state(s);
                        return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
                    },
                    left())
                && pa_stream_get_state(s) == PA_STREAM_READY;
    }
    if (!ready) {
        if (m_d->error.isEmpty())
            m_d->error = QString::fromUtf8(pa_strerror(pa_context_errno(m_d->context)));
        m_d->closeStream();
        return false;
    }
    m_d->capturesMadeOutput = m_d->madeModules.contains(q.ownerModule);
    m_d->watchStreams(q.index);
    m_d->restartMadeOutput();
    return true;
}

int Session::createNullOutput(const QString &id, const QString &description, const QString &like, int timeoutMs)
{
    m_d->error.clear();
    if (!isOpen())
        return -1;
    if (!plainName(id) || !quotableText(description)) {
        m_d->error = QStringLiteral("unusable output name");
        return -1;
    }
    const uint64_t deadline = monotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    auto left = [deadline] {
        const uint64_t now = monotonicMs();
        return now >= deadline ? 0 : static_cast<int>(deadline - now);
    };
    // One server gives a taken name a suffix, the other makes a second output of the same name:
    // a taken name is refused here, so that the identifier names one output only.
    SinkQuery all;
    if (!m_d->finish(pa_context_get_sink_info_list(m_d->context, collectSink, &all), left()))
        return -1;
    for (const auto &sink : qAsConst(all.names))
        if (sink.second == id) {
            m_d->error = QStringLiteral("an output of that name exists");
            return -1;
        }
    SinkQuery q;
    const QByteArray likeName = like.toUtf8();
    if (!m_d->finish(pa_context_get_sink_info_by_name(m_d->context, likeName.constData(), collectSink, &q), left())
        || q.devices.isEmpty()) {
        if (m_d->error.isEmpty())
            m_d->error = QStringLiteral("no such output");
        return -1;
    }
    QString argument = QStringLiteral("sink_name=%1 sink_properties='device.description=\"%2\"'").arg(id, description);
    if (pa_sample_spec_valid(&q.spec))
        argument += QStringLiteral(" rate=%1 channels=%2").arg(q.spec.rate).arg(q.spec.channels);
    if (pa_channel_map_valid(&q.map) && q.map.channels == q.spec.channels) {
        char map[PA_CHANNEL_MAP_SNPRINT_MAX];
        pa_channel_map_snprint(map, sizeof map, &q.map);
        argument += QStringLiteral(" channel_map=") + QString::fromLatin1(map);
    }
    uint32_t module = PA_INVALID_INDEX;
    const QByteArray arg = argument.toUtf8();
    if (!m_d->finish(pa_context_load_module(m_d->context, kNullOutputModule, arg.constData(), collectIndex, &module),
                     left())
        || module == PA_INVALID_INDEX) {
        if (m_d->error.isEmpty())
            m_d->error = QString::fromUtf8(pa_strerror(pa_context_errno(m_d->context)));
        return -1;
    }
    // The module is loaded before its output exists on some servers: ready once it is listed.
    for (;;) {
        SinkQuery now;
        if (m_d->finish(pa_context_get_sink_info_list(m_d->context, collectSink, &now), left())
            && now.owners.contains(module))
            break;
        if (left() == 0 || !isOpen()) {
            if (isOpen())
                m_d->finish(pa_context_unload_module(m_d->context, module, nullptr, nullptr), kUnloadTimeoutMs);
            m_d->error = QStringLiteral("the made output did not appear");
            return -1;
        }
        m_d->iterateUntil([] { return false; }, std::min(left(), 20));
    }
    m_d->madeModules.append(module);
    return static_cast<int>(module);
}

QString Session::nullOutputOf(int module, int timeoutMs)
{
    if (!isOpen() || module < 0)
        return QString();
    ModuleQuery m;
    if (!m_d->finish(pa_context_get_module_info(m_d->context, static_cast<uint32_t>(module), collectModule, &m),
                     timeoutMs)
        || !m.found || m.name != QLatin1String(kNullOutputModule))
        return QString();
    SinkQuery q;
    if (!m_d->finish(pa_context_get_sink_info_list(m_d->context, collectSink, &q), timeoutMs))
        return QString();
    for (int i = 0; i < q.names.size(); ++i)
        if (q.owners.at(i) == static_cast<uint32_t>(module))
            return q.names.at(i).second;
    return QString();
}

int Session::nullOutputModule(const QString &id, int timeoutMs)
{
    if (!isOpen())
        return -1;
    SinkQuery q;
    const QByteArray name = id.toUtf8();
    if (!m_d->finish(pa_context_get_sink_info_by_name(m_d->context, name.constData(), collectSink, &q), timeoutMs)
        || q.devices.isEmpty() || q.ownerModule == PA_INVALID_INDEX)
        return -1;
    ModuleQuery m;
    if (!m_d->finish(pa_context_get_module_info(m_d->context, q.ownerModule, collectModule, &m), timeoutMs) || !m.found
        || m.name != QLatin1String(kNullOutputModule))
        return -1;
    return static_cast<int>(q.ownerModule);
}

bool Session::removeNullOutput(const QString &id, int module, int timeoutMs)
{
    m_d->error.clear();
    if (!isOpen() || id.isEmpty())
        return false;
    SinkQuery q;
    const QByteArray name = id.toUtf8();
    if (!m_d->finish(pa_context_get_sink_info_by_name(m_d->context, name.constData(), collectSink, &q), timeoutMs))
        return false;
    if (q.devices.isEmpty())
        return true;  // gone already
    const int owner = nullOutputModule(id, timeoutMs);
    if (owner < 0 || (module >= 0 && owner != module)) {
        m_d->error = QStringLiteral("output not held by that null output module");
        return false;
    }
    int success = 0;
    if (!m_d->finish(pa_context_unload_module(m_d->context, static_cast<uint32_t>(owner), collectSuccess, &success),
                     timeoutMs)
        || !success)
        return false;
    m_d->madeModules.removeAll(static_cast<uint32_t>(owner));
    return true;
}

QVector<PlaybackStream> Session::streams(int timeoutMs, bool *ok)
{
    QVector<PlaybackStream> out;
    if (ok)
        *ok = false;
    if (!isOpen())
        return out;
    const uint64_t deadline = monotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    StreamQuery streams;
    if (!m_d->finish(pa_context_get_sink_input_info_list(m_d->context, collectStream, &streams), timeoutMs))
        return out;
    SinkQuery sinks;
    const uint64_t now = monotonicMs();
    const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    if (!m_d->finish(pa_context_get_sink_info_list(m_d->context, collectSink, &sinks), left))
        return out;
    for (int i = 0; i < streams.inputs.size(); ++i) {
        PlaybackStream s;
        s.index = streams.inputs.at(i).first;
        s.corked = streams.corked.at(i);
        for (const auto &sink : qAsConst(sinks.names))
            if (sink.first == streams.inputs.at(i).second)
                s.output = sink.second;
        out.append(s);
    }
    if (ok)
        *ok = true;
    return out;
}

bool Session::moveStream(uint32_t index, const QString &outputId, int timeoutMs)
{
    int success = 0;
    if (!isOpen())
        return false;
    const QByteArray name = outputId.toUtf8();
    return m_d->finish(
               pa_context_move_sink_input_by_name(m_d->context, index, name.constData(), collectSuccess, &success),
               timeoutMs)
           && success;
}

void Session::interruptRead()
{
    m_d->readInterrupted.store(true);
    if (m_d->loop)
        pa_mainloop_wakeup(m_d->loop);
}

int Session::readLoopback(LoopbackPacket &packet, int timeoutMs)
{
    pa_stream *s = m_d->stream;
    if (!s)
        return -1;
    auto broken = [s] {
        const pa_stream_state_t st = pa_stream_get_state(s);
        return st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
    };
    // Nothing to read before the capture is ready (on PipeWire: until its output first runs).
    auto readable = [s] {
        if (pa_stream_get_state(s) != PA_STREAM_READY)
            return false;
        const size_t n = pa_stream_readable_size(s);
        return n > 0 && n != static_cast<size_t>(-1);
    };
    Impl *impl = m_d.get();
    const uint32_t changes = m_d->streamChanges;
    m_d->iterateUntil(
        [&broken, &readable, impl, changes] {
            return broken() || readable() || impl->readInterrupted.exchange(false) || impl->streamChanges != changes;
        },
        timeoutMs);
    if (broken() || m_d->contextBroken())
        return -1;
    if (!readable())
        return 0;

    const void *data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0)
        return -1;
    if (bytes == 0)
        return 0;
    const size_t frameBytes = pa_frame_size(&m_d->streamSpec);
    const size_t frames = frameBytes ? bytes / frameBytes : 0;
    if (!data || frames == 0) {
        // A hole in the capture (or a torn frame): nothing to hand on.
        pa_stream_drop(s);
        return 0;
    }
    packet.channels = m_d->streamSpec.channels;
    packet.sampleRate = static_cast<int>(m_d->streamSpec.rate);
    packet.frames = static_cast<int>(frames);
    packet.samples.resize(frames * m_d->streamSpec.channels);
    std::memcpy(packet.samples.data(), data, frames * frameBytes);
    pa_stream_drop(s);
    m_d->corkWhenQuiet(packet.samples.data(), packet.samples.size());
    return 1;
}

int Session::playingStreams() const
{
    return m_d->stream ? m_d->playing : -1;
}

uint32_t Session::streamChanges() const
{
    return m_d->streamChanges;
}

void Session::stopLoopback()
{
    m_d->closeStream();
}

}  // namespace audio
}  // namespace platform
