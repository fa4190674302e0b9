#pragma once

// A program's playback stream as a player makes one: it plays a buffer over and over into a sink
// and can be paused (corked) and resumed, which pacat cannot do. Runs on the sound library's own
// thread; every wait is a bounded poll.

#include <pulse/pulseaudio.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace audiotestkit {

class PausableStream
{
public:
    ~PausableStream() { stop(); }

    // Starts playing `loop` (interleaved float) into `sink`, paused from the start when asked.
    bool start(const QString &sink, const std::vector<float> &loop, int rate, int channels, bool paused)
    {
        samples = loop;
        if (samples.empty())
            return false;
        mainloop = pa_threaded_mainloop_new();
        if (!mainloop)
            return false;
        context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "pausable stream");
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || pa_threaded_mainloop_start(mainloop) < 0)
            return false;
        pa_threaded_mainloop_lock(mainloop);
        bool ok = waitFor([this] {
                      const pa_context_state_t st = pa_context_get_state(context);
                      return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
                  })
                  && pa_context_get_state(context) == PA_CONTEXT_READY;
        if (ok) {
            pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(rate), uint8_t(channels)};
            stream = pa_stream_new(context, "pausable", &spec, nullptr);
            pa_stream_set_write_callback(stream, &PausableStream::write, this);
            const QByteArray device = sink.toUtf8();
            // About 50 ms of buffer, as a player that keeps sound and picture together asks for.
            pa_buffer_attr attr;
            std::memset(&attr, 0xff, sizeof attr);
            attr.tlength = uint32_t(pa_usec_to_bytes(50000, &spec));
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY
                                                              | (paused ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS));
            ok = pa_stream_connect_playback(stream, device.constData(), &attr, flags, nullptr, nullptr) == 0
                 && waitFor([this] {
                        const pa_stream_state_t st = pa_stream_get_state(stream);
                        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
                    })
                 && pa_stream_get_state(stream) == PA_STREAM_READY;
        }
        pa_threaded_mainloop_unlock(mainloop);
        return ok;
    }

    // Pauses or resumes the stream; true once the server has done it.
    bool setPaused(bool paused)
    {
        if (!stream)
            return false;
        pa_threaded_mainloop_lock(mainloop);
        pa_operation *op = pa_stream_cork(stream, paused ? 1 : 0, nullptr, nullptr);
        const bool ok = op && waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        const bool done = ok && pa_operation_get_state(op) == PA_OPERATION_DONE;
        if (op)
            pa_operation_unref(op);
        pa_threaded_mainloop_unlock(mainloop);
        return done;
    }

    void stop()
    {
        if (!mainloop)
            return;
        pa_threaded_mainloop_lock(mainloop);
        if (stream) {
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock(mainloop);
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
        mainloop = nullptr;
    }

private:
    static void write(pa_stream *s, size_t bytes, void *user)
    {
        auto *self = static_cast<PausableStream *>(user);
        const size_t total = self->samples.size() * sizeof(float);
        while (bytes > 0) {
            const size_t n = std::min(bytes, total - self->offset);
            pa_stream_write(s, reinterpret_cast<const char *>(self->samples.data()) + self->offset, n, nullptr, 0,
                            PA_SEEK_RELATIVE);
            self->offset = (self->offset + n) % total;
            bytes -= n;
        }
    }

    // Under the loop's lock: waits for done() for at most ten seconds.
    template <typename Done>
    bool waitFor(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pa_threaded_mainloop_unlock(mainloop);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa_threaded_mainloop_lock(mainloop);
        }
        return true;
    }

    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    std::vector<float> samples;
    size_t offset = 0;
};

}  // namespace audiotestkit
