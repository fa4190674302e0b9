// Cost of the software encoder per 1920x1080 frame (BGRA in, H.264 out, colour conversion
// included) and the bit rate its settings give, beside the ffmpeg command line doing the same
// encode (x264's settings read from FFEncoder, its own default conversion) in the same run, at the
// encoder's own thread count. Five alternating rounds; the verdict is the median of the rounds'
// ratios, printed with their range.
//
// Ours: CPU of the whole process (x264's slice threads included) and wall time over the frames
// only, the encoder's open and close outside. ffmpeg: the difference of a short and a long run
// (one of each per round), so its start-up and the encoder's open and close drop out. That leaves
// out ffmpeg's first kLead frames (the IDR picture, x264 filling its frame pool, rate control
// settling), so ours are timed from the same frame on: the first kLead are encoded untimed. Both
// bit rates are those of the first kFrames frames. ffmpeg's reading of
// the raw frames from the file is measured alone (frames decoded and handed to the null muxer) and taken out
// of its CPU time.
#include "mirror/video/ffencoder.h"

#include "bench/common/measure.h"
#include "bench/common/x264args.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <libyuv/convert_from_argb.h>

#include <chrono>
#include <functional>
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
constexpr int kLead = 10;      // frames encoded before the measurement starts
constexpr int kRounds = 5;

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
                uint8_t b = uint8_t(120 + x * 60 / kWidth), g = uint8_t(70 + y * 50 / kHeight), r = 40;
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
                    b = 50, g = 45, r = 40;  // task bar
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
    bool ok = false;
    double wallMs = 0;  // per frame
    double cpuMs = 0;   // per frame
    double p50 = -1, p99 = -1;
    double kbitPerSecond = 0;
};

Result runOurs(const std::vector<Frame> &content)
{
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    uint64_t bytes = 0;
    FFEncoder enc;
    Result r;
    if (enc.init(kWidth, kHeight, 0, kFps, kWidth, kHeight) != 0)
        return r;
    std::vector<double> perFrame;
    double cpu0 = 0, wall0 = 0;
    for (int i = 0; i < kLead + kFrames; ++i) {
        if (i == kLead) {
            cpu0 = bench::processCpuMs();
            wall0 = bench::nowMs();
        }
        int len = 0;
        const double t = bench::nowMs();
        enc.encode(content[size_t(i) % content.size()].data(), out.data(), &len, 0);
        if (i >= kLead)
            perFrame.push_back(bench::nowMs() - t);
        if (i < kFrames)
            bytes += uint64_t(len);
    }
    const double wall = bench::nowMs() - wall0, cpu = bench::processCpuMs() - cpu0;
    enc.close();
    r.wallMs = wall / kFrames;
    r.cpuMs = cpu / kFrames;
    r.p50 = bench::percentile(perFrame, 50);
    r.p99 = bench::percentile(perFrame, 99);
    r.kbitPerSecond = double(bytes) * 8.0 * kFps / kFrames / 1000.0;
    r.ok = true;
    return r;
}

QStringList ffmpegInput(const QString &input)
{
    return {"-hide_banner",
            "-nostdin",
            "-y",
            "-loglevel",
            "error",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "bgra",
            "-s",
            QString("%1x%2").arg(kWidth).arg(kHeight),
            "-framerate",
            QString::number(kFps),
            "-stream_loop",
            "-1",
            "-i",
            input};
}

QStringList ffmpegEncode(const QString &input, const QString &output, int frames)
{
    return ffmpegInput(input) + QStringList{"-frames:v", QString::number(frames), "-pix_fmt", "yuv420p"}
           + bench::x264Reference(kWidth, kHeight, kFps).args + QStringList{"-f", "h264", output};
}

// The reading as the encode run reads: the raw frames demuxed, decoded (a reference to the packet)
// and handed on as frames, neither converted nor encoded. A stream copy would be no measure of it:
// each copied 8 MB packet is a fresh allocation whose pages fault in (about 25 ms a frame here),
// which the encode run, handing its packets back as it goes, does not pay.
QStringList ffmpegReadOnly(const QString &input, int frames)
{
    return ffmpegInput(input) + QStringList{"-frames:v", QString::number(frames), "-f", "null", "-"};
}

// Per-frame wall and CPU of a command line from a short and a long run, the best of tries each.
bool perFrame(const QString &ffmpeg, const std::function<QStringList(int)> &args, double *wall, double *cpu,
              int tries = 3)
{
    bench::ChildRun bestShort, bestLong;
    bestShort.wallMs = bestLong.wallMs = 1e18;
    for (int i = 0; i < tries; ++i) {
        const bench::ChildRun s = bench::runChild(ffmpeg, args(kLead), true);
        const bench::ChildRun l = bench::runChild(ffmpeg, args(kLead + kFrames), true);
        if (!s.ok || !l.ok) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", (s.ok ? l.err : s.err).right(800).constData());
            return false;
        }
        if (s.wallMs < bestShort.wallMs)
            bestShort = s;
        if (l.wallMs < bestLong.wallMs)
            bestLong = l;
    }
    *wall = qMax(0.0, bestLong.wallMs - bestShort.wallMs) / kFrames;
    *cpu = qMax(0.0, bestLong.cpuMs - bestShort.cpuMs) / kFrames;
    return true;
}

Result runFfmpeg(const QString &ffmpeg, const QString &input, const QString &output, double readCpu)
{
    Result r;
    double wall = 0, cpu = 0;
    if (!perFrame(
            ffmpeg, [&](int n) { return ffmpegEncode(input, output, n); }, &wall, &cpu, 1))
        return r;
    r.wallMs = wall;
    r.cpuMs = qMax(0.0, cpu - readCpu);
    // The bit rate of one full run of kFrames frames.
    const bench::ChildRun one = bench::runChild(ffmpeg, ffmpegEncode(input, output, kFrames), true);
    if (one.ok)
        r.kbitPerSecond = double(QFileInfo(output).size()) * 8.0 * kFps / kFrames / 1000.0;
    r.ok = true;
    return r;
}

}  // namespace

int main()
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    QTemporaryDir dir;
    const bench::X264Reference settings = bench::x264Reference(kWidth, kHeight, kFps);

    std::printf("Software H.264 encode of %dx%d BGRA at %d fps, %d frames per run, %d alternating "
                "rounds (%s)\n",
                kWidth, kHeight, kFps, kFrames, kRounds, bench::machineLoad().constData());
    std::printf("x264: %s\n", qPrintable(settings.text));
    std::printf("ours: libyuv conversion on the calling thread, then x264 with its slice threads; "
                "CPU of the whole process over the frames only, from frame %d on as for ffmpeg\n",
                kLead + 1);
    std::printf("reference: %s, libx264 with the same settings and thread count, converting "
                "with libswscale's default (bicubic) on one thread in its filter graph\n",
                ffmpeg.isEmpty() ? "ffmpeg not found" : qPrintable(ffmpeg));
    std::printf("each figure the median of the rounds; the ratios are the median of the rounds' "
                "ratios\n\n");
    std::printf("%-8s %3s | %8s %8s %8s %8s %7s | %8s %8s %7s | %6s %6s\n", "content", "N", "cpu ms", "wall ms", "p50",
                "p99", "kbit/s", "cpu ms", "wall ms", "kbit/s", "cpu", "wall");
    std::printf("%-8s %3s | %43s | %25s | %13s\n", "", "", "ours (per frame)", "ffmpeg (per frame)", "ratio");

    int rc = 0;
    bool held = true;
    struct Missed
    {
        const char *scene;
        double ours, ref;
    };
    std::vector<Missed> missed;
    QList<QByteArray> verdicts;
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
        // The reading alone swings from run to run (the page cache):
        // the median of five measurements.
        double readCpu = 0, readMin = 0, readMax = 0;
        bool haveRead = !ffmpeg.isEmpty();
        if (haveRead) {
            std::vector<double> reads;
            for (int i = 0; i < 5 && haveRead; ++i) {
                double wall = 0, cpu = 0;
                haveRead = perFrame(
                    ffmpeg, [&](int n) { return ffmpegReadOnly(input, n); }, &wall, &cpu);
                reads.push_back(cpu);
            }
            if (haveRead) {
                readCpu = bench::percentile(reads, 50);
                readMin = *std::min_element(reads.begin(), reads.end());
                readMax = *std::max_element(reads.begin(), reads.end());
            }
        }
        runOurs(content);  // warm-up: first touch of the frames, code pages
        // Alternating rounds, so a burst of other load hits both sides alike.
        std::vector<Result> ours, refs;
        std::vector<double> cpuRatios, wallRatios;
        for (int round = 0; round < kRounds; ++round) {
            const Result o = runOurs(content);
            if (o.ok)
                ours.push_back(o);
            if (!haveRead)
                continue;
            const Result f = runFfmpeg(ffmpeg, input, dir.filePath("out.h264"), readCpu);
            if (f.ok)
                refs.push_back(f);
            if (o.ok && f.ok && f.cpuMs > 0 && f.wallMs > 0) {
                cpuRatios.push_back(o.cpuMs / f.cpuMs);
                wallRatios.push_back(o.wallMs / f.wallMs);
            }
        }
        const auto median = [](const std::vector<Result> &runs, double Result::*field) {
            std::vector<double> v;
            for (const Result &r : runs)
                v.push_back(r.*field);
            return v.empty() ? -1.0 : bench::spreadOf(v).median;
        };
        if (ours.empty())
            rc = 1;
        const double ourCpu = median(ours, &Result::cpuMs), refCpu = median(refs, &Result::cpuMs);
        const bench::Spread cpuRatio = bench::spreadOf(cpuRatios), wallRatio = bench::spreadOf(wallRatios);
        const auto cell = [](const bench::Spread &r) {
            return r.rounds ? QByteArray::number(r.median, 'f', 2) + "x" : QByteArray("-");
        };
        std::printf("%-8s %3d | %8.2f %8.2f %8.2f %8.2f %7.0f | %8.2f %8.2f %7.0f | %6s %6s\n", scene.name,
                    settings.threads, ourCpu, median(ours, &Result::wallMs), median(ours, &Result::p50),
                    median(ours, &Result::p99), median(ours, &Result::kbitPerSecond), refCpu,
                    median(refs, &Result::wallMs), median(refs, &Result::kbitPerSecond), cell(cpuRatio).constData(),
                    cell(wallRatio).constData());
        if (cpuRatio.rounds > 0) {
            const bool rowHeld = cpuRatio.median <= 0.8 && wallRatio.median <= 1.0;
            held = held && rowHeld;
            if (!rowHeld)
                missed.push_back({scene.name, ourCpu, refCpu});
            verdicts << QByteArray(scene.name) + ": cpu " + bench::spreadText(cpuRatio) + " <= 0.80x, wall "
                            + bench::spreadText(wallRatio) + " <= 1.00x: " + bench::verdict(rowHeld);
        } else if (!ours.empty() && !refs.empty()) {
            held = false;
            verdicts << QByteArray(scene.name)
                            + ": no figure (ffmpeg's cpu less its own reading came to 0 "
                              "in every round: the machine is too busy to tell them apart)";
        }
        if (haveRead)
            std::printf("%-8s     (ffmpeg's own reading of the raw frames, taken out of its cpu: "
                        "%.2f ms per frame, the median of five measurements from %.2f to %.2f)\n",
                        scene.name, readCpu, readMin, readMax);
        QFile::remove(input);
    }

    // Where our time goes: the conversion alone.
    {
        const std::vector<Frame> content = desktopContent();
        std::vector<uint8_t> y(size_t(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4);
        const double t0 = bench::threadCpuMs();
        for (int i = 0; i < kFrames; ++i)
            libyuv::ARGBToI420(content[size_t(i) % content.size()].data(), kWidth * 4, y.data(), kWidth, u.data(),
                               kWidth / 2, v.data(), kWidth / 2, kWidth, kHeight);
        const double conversion = (bench::threadCpuMs() - t0) / kFrames;
        std::printf("\nof which the conversion (libyuv, one thread): %.2f ms CPU per frame\n", conversion);
        // Where a row missed: x264 does the same work on both sides, so what is left to compare
        // is each side's conversion and frame handling around it.
        for (const Missed &m : missed) {
            const double x264 = m.ours - conversion;
            std::printf("missed, %s: x264 and its frame handling %.2f ms on both sides; ours around "
                        "it %.2f ms, ffmpeg's (read off the totals) %.2f ms; with no conversion at "
                        "all ours would be %.2fx\n",
                        m.scene, x264, conversion, m.ref - x264, x264 / m.ref);
        }
    }
    for (const QByteArray &v : verdicts)
        std::printf("target %s\n", v.constData());
    std::printf("target: conversion + encode cpu <= 0.8x ffmpeg and wall <= 1.0x at the same "
                "settings and thread count: %s\n",
                ffmpeg.isEmpty() ? "no reference" : bench::verdict(held));
    return rc;
}
