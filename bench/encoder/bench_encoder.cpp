// Cost of the software encoder per 1920x1080 frame (BGRA in, H.264 out, colour conversion
// included) and the bit rate its settings give, beside the ffmpeg command line doing the same
// encode in the same run.
#include "ffencoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/cpu.h>
}

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 20;
constexpr int kDistinct = 12;  // pictures generated; the run cycles through them
constexpr int kFrames = 120;   // frames encoded per measurement

using Frame = std::vector<uint8_t>;

// Mostly still: a desktop with a window of text; a line is being typed and the pointer moves.
std::vector<Frame> desktopContent()
{
    std::vector<Frame> frames;
    for (int t = 0; t < kDistinct; ++t) {
        Frame f(size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t *row = f.data() + size_t(y) * kWidth * 4;
            for (int x = 0; x < kWidth; ++x) {
                uint8_t b = uint8_t(120 + x * 60 / kWidth), g = uint8_t(70 + y * 50 / kHeight),
                        r = 40;
                const bool window = x > 300 && x < 1500 && y > 150 && y < 900;
                if (window) {
                    b = g = r = 245;
                    const int line = (y - 180) / 22, col = (x - 330) / 9;
                    const bool typed = line < 20 || (line == 20 && col < 10 + t * 6);
                    if (y > 180 && (y - 180) % 22 < 14 && x > 330 && x < 1450 && typed
                        && ((col * 7 + line * 13 + (y % 22) * 3 + x % 9) % 5) < 2)
                        b = g = r = 25;
                }
                if (y > 1040)
                    b = 50, g = 45, r = 40; // task bar
                const int px = 800 + t * 15, py = 600 + t * 4;
                if (x >= px && x < px + 12 && y >= py && y < py + 18 && x - px <= y - py)
                    b = g = r = 255;
                row[x * 4] = b;
                row[x * 4 + 1] = g;
                row[x * 4 + 2] = r;
                row[x * 4 + 3] = 255;
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Every pixel changes: a textured scene panning diagonally with a little grain.
std::vector<Frame> motionContent()
{
    std::vector<Frame> frames;
    uint32_t seed = 12345;
    for (int t = 0; t < kDistinct; ++t) {
        Frame f(size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t *row = f.data() + size_t(y) * kWidth * 4;
            const int sy = y + t * 9;
            for (int x = 0; x < kWidth; ++x) {
                const int sx = x + t * 17;
                seed = seed * 1664525u + 1013904223u;
                const int grain = int(seed >> 28) - 8;
                const int v = ((sx / 48 + sy / 48) & 1) ? 160 : 70;
                const int wave = ((sx * 3 + sy * 5) & 255) / 4;
                row[x * 4] = uint8_t(std::clamp(v + wave + grain, 0, 255));
                row[x * 4 + 1] = uint8_t(std::clamp(((sx ^ sy) & 127) + 60 + grain, 0, 255));
                row[x * 4 + 2] = uint8_t(std::clamp(v / 2 + ((sy * 2) & 127) + grain, 0, 255));
                row[x * 4 + 3] = 255;
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

struct Result
{
    double msPerFrame = 0;
    double kbitPerSecond = 0;
    bool ok = false;
};

Result runOurs(const std::vector<Frame> &content, int threads)
{
    av_cpu_force_count(threads);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    FFEncoder enc;
    Result r;
    if (enc.init(kWidth, kHeight, 0, kFps, kWidth, kHeight) != 0)
        return r;
    for (int i = 0; i < kFrames; ++i) {
        int len = 0;
        enc.encode(content[i % content.size()].data(), out.data(), &len, 0);
        bytes += uint64_t(len);
    }
    enc.close();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    av_cpu_force_count(0);
    r.msPerFrame = seconds * 1000.0 / kFrames;
    r.kbitPerSecond = double(bytes) * 8.0 * kFps / kFrames / 1000.0;
    r.ok = true;
    return r;
}

// The same encode through the ffmpeg command line, timed by its own -benchmark clock (real time
// of the transcode, start-up of the program excluded).
Result runFfmpeg(const QString &ffmpeg, const QString &input, const QString &output, int threads)
{
    const qint64 rate = FFEncoder::bitRateFor(kWidth, kHeight);
    const QStringList args = {
        "-hide_banner", "-nostdin", "-y", "-benchmark",
        "-f", "rawvideo", "-pix_fmt", "bgra", "-s", QString("%1x%2").arg(kWidth).arg(kHeight),
        "-framerate", QString::number(kFps), "-stream_loop", "-1", "-i", input,
        "-frames:v", QString::number(kFrames),
        "-sws_flags", "fast_bilinear", "-pix_fmt", "yuv420p",
        "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency",
        "-b:v", QString::number(rate), "-maxrate", QString::number(qint64(rate * 0.7)),
        "-bufsize", QString::number(qint64(rate * 0.5)),
        "-g", QString::number(kFps * 43200), "-keyint_min", QString::number(kFps),
        "-bf", "0", "-refs", "1", "-qcomp", "0.5", "-qblur", "0.5",
        "-threads", QString::number(threads), "-thread_type", "slice", "-flags", "+low_delay",
        "-f", "h264", output};
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg, args);
    Result r;
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().right(800).constData());
        return r;
    }
    const QString log = QString::fromLocal8Bit(p.readAll());
    const QRegularExpressionMatch m = QRegularExpression("rtime=([0-9.]+)s").match(log);
    if (!m.hasMatch())
        return r;
    r.msPerFrame = m.captured(1).toDouble() * 1000.0 / kFrames;
    r.kbitPerSecond = double(QFileInfo(output).size()) * 8.0 * kFps / kFrames / 1000.0;
    r.ok = true;
    return r;
}

} // namespace

int main()
{
    const int cores = av_cpu_count();
    std::vector<int> threadCounts{2};
    if (cores != 2)
        threadCounts.push_back(cores);

    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    QTemporaryDir dir;
    const qint64 rate = FFEncoder::bitRateFor(kWidth, kHeight);

    std::printf("Software H.264 encode of %dx%d BGRA at %d fps, %d frames per run; target %lld "
                "bit/s, max rate %lld, buffer %lld (the encoder's own settings)\n",
                kWidth, kHeight, kFps, kFrames, static_cast<long long>(rate),
                static_cast<long long>(rate * 0.7), static_cast<long long>(rate * 0.5));
    std::printf("reference: %s (libx264 superfast zerolatency, same rates, reading the same "
                "frames from a file)\n\n",
                ffmpeg.isEmpty() ? "ffmpeg not found" : qPrintable(ffmpeg));
    std::printf("%-8s %7s | %12s %12s | %12s %12s | %10s\n", "content", "threads", "ms/frame",
                "kbit/s", "ffmpeg ms", "ffmpeg kbit", "cost ratio");
    std::printf("---------------------------------------------------------------------------"
                "-------------\n");

    int rc = 0;
    const struct
    {
        const char *name;
        std::vector<Frame> (*make)();
    } scenes[] = {{"desktop", desktopContent}, {"motion", motionContent}};
    for (const auto &scene : scenes) {
        const std::vector<Frame> content = scene.make();
        const QString input = dir.filePath(QString("%1.bgra").arg(scene.name));
        {
            QFile f(input);
            if (f.open(QIODevice::WriteOnly)) {
                for (const Frame &fr : content)
                    f.write(reinterpret_cast<const char *>(fr.data()), qint64(fr.size()));
            }
        }
        for (int threads : threadCounts) {
            // Best of two alternating runs each, so a burst of other load hits both sides alike.
            Result ours, ref;
            for (int round = 0; round < 2; ++round) {
                const Result o = runOurs(content, threads);
                if (o.ok && (!ours.ok || o.msPerFrame < ours.msPerFrame))
                    ours = o;
                if (ffmpeg.isEmpty())
                    continue;
                const Result f = runFfmpeg(ffmpeg, input, dir.filePath("out.h264"), threads);
                if (f.ok && (!ref.ok || f.msPerFrame < ref.msPerFrame))
                    ref = f;
            }
            if (!ours.ok)
                rc = 1;
            char ratio[32] = "n/a";
            if (ours.ok && ref.ok && ref.msPerFrame > 0)
                std::snprintf(ratio, sizeof ratio, "%.2f", ours.msPerFrame / ref.msPerFrame);
            std::printf("%-8s %7d | %12.2f %12.0f | %12.2f %12.0f | %10s\n", scene.name, threads,
                        ours.msPerFrame, ours.kbitPerSecond, ref.msPerFrame, ref.kbitPerSecond,
                        ratio);
        }
        QFile::remove(input);
    }
    std::printf("\ncost ratio = our ms/frame / ffmpeg ms/frame (below 1: cheaper than the "
                "command line)\n");
    return rc;
}
