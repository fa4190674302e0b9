#pragma once

// Helpers shared by the audio suites: tone making, pitch finding and an AAC-ELD decoder.

#include <fdk-aac/aacdecoder_lib.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>
#include <QVector>

#include <cmath>
#include <cstdint>
#include <vector>

namespace audiotestkit {

// The decoder configuration of the stream: AAC-ELD, 44.1 kHz, stereo, 480 samples, no SBR.
inline QByteArray streamConfig()
{
    return QByteArray::fromHex("f8e85000");
}

// Interleaved float tone.
inline std::vector<float> tone(double freq, int rate, int channels, int frames, double amplitude = 0.5,
                               long startFrame = 0)
{
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        const float v = float(amplitude * std::sin(2.0 * M_PI * freq * double(startFrame + f) / rate));
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * channels + c] = v;
    }
    return out;
}

// Power of one frequency in a block (Goertzel).
inline double powerAt(const std::vector<double> &x, double freq, int rate)
{
    const double w = 2.0 * M_PI * freq / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The strongest frequency between lo and hi Hz (in 5 Hz steps) in a mono block.
inline double dominantFrequency(const std::vector<double> &x, int rate, double lo = 100, double hi = 5000)
{
    double best = 0, bestPower = -1;
    for (double f = lo; f <= hi; f += 5) {
        const double p = powerAt(x, f, rate);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

inline double rms(const std::vector<double> &x)
{
    double s = 0;
    for (double v : x)
        s += v * v;
    return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

// Decodes raw AAC-ELD access units; keeps the left channel as doubles in [-1, 1].
class EldDecoder
{
public:
    EldDecoder()
    {
        handle = aacDecoder_Open(TT_MP4_RAW, 1);
        QByteArray asc = streamConfig();
        UCHAR *conf = reinterpret_cast<UCHAR *>(asc.data());
        UINT len = UINT(asc.size());
        configured = handle && aacDecoder_ConfigRaw(handle, &conf, &len) == AAC_DEC_OK;
    }
    ~EldDecoder()
    {
        if (handle)
            aacDecoder_Close(handle);
    }
    EldDecoder(const EldDecoder &) = delete;
    EldDecoder &operator=(const EldDecoder &) = delete;

    bool ok() const { return configured; }

    // Decodes one unit; returns the samples per channel it gave (0 on failure).
    int decode(const uint8_t *unit, int size)
    {
        UCHAR *buf = const_cast<UCHAR *>(unit);
        UINT len = UINT(size), valid = UINT(size);
        if (aacDecoder_Fill(handle, &buf, &len, &valid) != AAC_DEC_OK)
            return 0;
        INT_PCM pcm[4096];
        if (aacDecoder_DecodeFrame(handle, pcm, 4096, 0) != AAC_DEC_OK)
            return 0;
        const CStreamInfo *info = aacDecoder_GetStreamInfo(handle);
        if (!info || info->frameSize <= 0)
            return 0;
        lastFrameSize = info->frameSize;
        lastChannels = info->numChannels;
        lastRate = info->sampleRate;
        for (int i = 0; i < info->frameSize; ++i)
            left.push_back(double(pcm[i * info->numChannels]) / 32768.0);
        return info->frameSize;
    }

    std::vector<double> left;
    int lastFrameSize = 0;
    int lastChannels = 0;
    int lastRate = 0;

private:
    HANDLE_AACDECODER handle = nullptr;
    bool configured = false;
};

// Runs a sound-server command line tool (pactl) and gives its standard output.
inline QByteArray pactl(const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    const bool done = p.waitForFinished(10000);
    if (ok)
        *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

// The server's own account of one kind of object (`pactl -f json list <what>`); empty on failure.
inline QJsonArray pactlList(const QString &what)
{
    bool ok = false;
    const QByteArray out = pactl({QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"), what}, &ok);
    return ok ? QJsonDocument::fromJson(out).array() : QJsonArray();
}

inline QString defaultSink()
{
    return QString::fromUtf8(pactl({QStringLiteral("get-default-sink")})).trimmed();
}

// 1 muted, 0 not, -1 no such sink.
inline int sinkMuted(const QString &sink)
{
    bool ok = false;
    const QByteArray out = pactl({QStringLiteral("get-sink-mute"), sink}, &ok);
    if (!ok)
        return -1;
    return out.contains("yes") ? 1 : 0;
}

// Sink names by number.
inline QMap<int, QString> sinkNames()
{
    QMap<int, QString> names;
    for (const QJsonValue &v : pactlList(QStringLiteral("sinks")))
        names.insert(v.toObject().value(QStringLiteral("index")).toInt(),
                     v.toObject().value(QStringLiteral("name")).toString());
    return names;
}

inline bool sinkExists(const QString &name)
{
    return sinkNames().values().contains(name);
}

// The sinks whose name starts with `prefix`.
inline QStringList sinksStartingWith(const QString &prefix)
{
    return sinkNames().values().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
}

// The sink that a process's playback stream plays into; empty when it has none.
inline QString sinkOfProcess(qint64 pid)
{
    const QMap<int, QString> sinks = sinkNames();
    for (const QJsonValue &v : pactlList(QStringLiteral("sink-inputs"))) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("properties")).toObject().value(QStringLiteral("application.process.id")).toString()
            == QString::number(pid))
            return sinks.value(o.value(QStringLiteral("sink")).toInt());
    }
    return QString();
}

// The playback streams that play into a sink.
inline int streamsOn(const QString &sink)
{
    const QMap<int, QString> sinks = sinkNames();
    int n = 0;
    for (const QJsonValue &v : pactlList(QStringLiteral("sink-inputs")))
        n += sinks.value(v.toObject().value(QStringLiteral("sink")).toInt()) == sink ? 1 : 0;
    return n;
}

// Whether this process's loopback capture is paused: 1 paused, 0 running, -1 there is none.
inline int loopbackCorked()
{
    int state = -1;
    for (const QJsonValue &v : pactlList(QStringLiteral("source-outputs"))) {
        const QJsonObject o = v.toObject();
        const QJsonObject props = o.value(QStringLiteral("properties")).toObject();
        if (props.value(QStringLiteral("media.name")).toString() == QLatin1String("loopback")
            && props.value(QStringLiteral("application.process.id")).toString()
                   == QString::number(QCoreApplication::applicationPid()))
            state = o.value(QStringLiteral("corked")).toBool() ? 1 : 0;
    }
    return state;
}

// Records what a sink plays from its monitor (left channel, 44100 Hz float) through parec.
class MonitorRecording
{
public:
    ~MonitorRecording() { stop(); }
    bool start(const QString &sink)
    {
        proc.start(QStringLiteral("parec"),
                   {QStringLiteral("--raw"), QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"),
                    QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"),
                    QStringLiteral("--device=%1.monitor").arg(sink)});
        return proc.waitForStarted(10000);
    }
    // What came so far; forgets it.
    std::vector<double> take()
    {
        // parec writes every few milliseconds: one short wait, then what has come.
        proc.waitForReadyRead(20);
        bytes += proc.readAllStandardOutput();
        std::vector<double> out;
        const int n = bytes.size() / 4;
        const float *f = reinterpret_cast<const float *>(bytes.constData());
        for (int i = 0; i < n; ++i)
            out.push_back(f[i]);
        bytes.remove(0, n * 4);
        return out;
    }
    void stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }

private:
    QProcess proc;
    QByteArray bytes;
};

// Plays interleaved float samples into a sink through pacat; the caller waits or kills it.
class TonePlayer
{
public:
    ~TonePlayer() { stop(); }
    // latencyMs: the stream's buffer; a larger one keeps a busy machine from starving the stream
    // (the server then plays silence in its place, and the rest late or not at all).
    bool start(const QString &sink, const std::vector<float> &samples, int rate, int channels, int latencyMs = 20)
    {
        // From a file: a pipe would need the caller's event loop to keep it fed.
        if (!file.open())
            return false;
        file.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(float)));
        file.flush();
        proc.start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                    QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=%1").arg(channels),
                    QStringLiteral("--latency-msec=%1").arg(latencyMs), QStringLiteral("--device=%1").arg(sink),
                    file.fileName()});
        return proc.waitForStarted(10000);
    }
    void stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    bool finished(int ms) { return proc.waitForFinished(ms); }
    qint64 pid() const { return proc.processId(); }

private:
    QTemporaryFile file;
    QProcess proc;
};

// Plays a tone, or silence at 0 Hz, into a sink for as long as it runs, however long a case
// takes on a busy machine (a player of a fixed length can end before the case has looked at its
// stream); through ffmpeg's output to the sound server.
class EndlessPlayer
{
public:
    ~EndlessPlayer() { stop(); }
    bool start(const QString &sink, double freq, int rate)
    {
        const QString source = freq > 0 ? QStringLiteral("sine=frequency=%1:sample_rate=%2").arg(freq).arg(rate)
                                        : QStringLiteral("anullsrc=r=%1:cl=stereo").arg(rate);
        proc.start(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                    QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-f"), QStringLiteral("pulse"),
                    QStringLiteral("-buffer_duration"), QStringLiteral("100"), QStringLiteral("-device"), sink,
                    QStringLiteral("endless player")});
        return proc.waitForStarted(10000);
    }
    void stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    bool running() const { return proc.state() == QProcess::Running; }
    qint64 pid() const { return proc.processId(); }

private:
    QProcess proc;
};

}  // namespace audiotestkit
