#pragma once

// Helpers shared by the audio suites: tone making, pitch finding and an AAC-ELD decoder.

#include <fdk-aac/aacdecoder_lib.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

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

// Plays interleaved float samples into a sink through pacat; the caller waits or kills it.
class TonePlayer
{
public:
    ~TonePlayer() { stop(); }
    bool start(const QString &sink, const std::vector<float> &samples, int rate, int channels)
    {
        // From a file: a pipe would need the caller's event loop to keep it fed.
        if (!file.open())
            return false;
        file.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(float)));
        file.flush();
        proc.start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                    QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=%1").arg(channels),
                    QStringLiteral("--latency-msec=20"), QStringLiteral("--device=%1").arg(sink), file.fileName()});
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

private:
    QTemporaryFile file;
    QProcess proc;
};

} // namespace audiotestkit
