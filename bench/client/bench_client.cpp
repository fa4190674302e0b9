// The client's targets as a whole, each beside a reference in the same run (see castrun.h for how
// a run is measured):
//   - casting 60 Hz content at 720p, 1080p, 1440p and 2160p (an X server of that size started for
//     it), against ffmpeg's x11grab + libx264 with FFEncoder's settings and the same bits per
//     frame: CPU (the process and the X server's share), latency from a change painted to the
//     receiver holding a frame that shows it (p50, p99), resident memory while casting;
//   - a still screen at 1080p, against ffmpeg reading and encoding it all the same;
//   - connected and idle (the keep-alive up, no cast): CPU per second;
//   - the audio: a tone's onset to the first datagram decoding to it, against a plain recorder of
//     the same monitor (bench_audio, run from here).
// Five alternating rounds per row; each verdict is on the median of the rounds' figures, printed
// with their range. Growth of memory over ten casts is bench/app's.
//   bench_client [rounds]
#include "bench/common/castrun.h"
#include "bench/common/measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char *const kAddress = "127.0.17.1";
constexpr int kFps = 30;

struct Round {
    castrun::Result ours, ref;
};

// A figure of each round (skipped where a side failed).
std::vector<double> perRound(const std::vector<Round> &rounds,
                             const std::function<double(const Round &)> &figure)
{
    std::vector<double> v;
    for (const Round &r : rounds)
        if (r.ours.ok && r.ref.ok)
            v.push_back(figure(r));
    return v;
}

std::vector<Round> rounds(const castrun::Options &o, const castrun::Painter *painter, int count,
                          const QString &ffmpeg)
{
    std::vector<Round> out;
    for (int i = 0; i < count; ++i) {
        // The server's cost of the picture with nobody reading, once per round for both sides;
        // the sides alternate which goes first, so a burst of other load hits both alike.
        const double rate = castrun::serverRate(o);
        Round r;
        if (i % 2 == 0) {
            r.ours = castrun::runClient(o, painter, rate);
            r.ref = castrun::runFfmpeg(o, painter, rate, ffmpeg);
        } else {
            r.ref = castrun::runFfmpeg(o, painter, rate, ffmpeg);
            r.ours = castrun::runClient(o, painter, rate);
        }
        if (!r.ours.ok)
            std::printf("  (round %d, ours failed: %s)\n", i + 1, qPrintable(r.ours.note));
        if (!r.ref.ok)
            std::printf("  (round %d, ffmpeg failed: %s)\n", i + 1, qPrintable(r.ref.note));
        out.push_back(r);
    }
    return out;
}

QByteArray sizeName(QSize s)
{
    return QByteArray::number(s.height()) + "p";
}

QList<QByteArray> g_verdicts;

void verdict(const QByteArray &what, const bench::Spread &s, const char *unit, double limit,
             const QByteArray &limitText)
{
    const bool held = s.rounds > 0 && s.median <= limit;
    g_verdicts << what + ": " + bench::spreadText(s, unit) + " " + limitText + ": "
                      + (s.rounds ? bench::verdict(held) : "no figure");
}

double p(const castrun::Result &r, double q)
{
    return bench::percentile(r.latency, q);
}

} // namespace

int main(int argc, char **argv)
{
    const int child = castrun::childMain(argc, argv);
    if (child >= 0)
        return child;
    QCoreApplication app(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);  // a long run: each line as it comes
    const int count = argc > 1 ? qMax(5, atoi(argv[1])) : 5;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The client runs only inside the lab's namespaces.
    if (!qEnvironmentVariableIsSet("NORVALT_LAB_DIR")) {
        std::printf("needs the lab: run through ./dev bench client\n");
        return 1;
    }
    std::printf("The whole client casting to the fake receiver (another process) beside %s -f x11grab "
                "-draw_mouse 1 ... -c:v libx264 (FFEncoder's settings, the same bits per frame) to a "
                "TCP socket; %d fps, %d alternating rounds per row, each run %.1f s of start-up then "
                "%.1f s measured (%s)\n",
                ffmpeg.isEmpty() ? "ffmpeg (not found)" : qPrintable(ffmpeg), kFps, count,
                castrun::Options().warmupMs / 1000, castrun::Options().windowMs / 1000,
                bench::machineLoad().constData());
    std::printf("cpu: the process (every thread) and the X server's share, less the painting's cost "
                "to the server with nobody reading (measured before each round), ms per second; "
                "latency: a change painted (done by the server) -> the receiver holding a frame that "
                "shows it or a later one (its last byte plus its decode); rss: median over the "
                "window\n");
    std::printf("(figures on a shared machine are noisy: read the ranges)\n\n");
    std::printf("%-6s %-6s | %8s %8s %8s | %7s %7s | %7s | %6s %7s\n", "size", "side", "cpu ms/s", "X ms/s",
                "cpu+X", "p50 ms", "p99 ms", "rss MB", "fps", "kbit/s");

    const auto row = [](const char *name, const char *side, const std::vector<Round> &rs, bool ours) {
        const auto med = [&](const std::function<double(const castrun::Result &)> &f) {
            std::vector<double> v;
            for (const Round &r : rs) {
                const castrun::Result &x = ours ? r.ours : r.ref;
                if (x.ok)
                    v.push_back(f(x));
            }
            return bench::spreadOf(v).median;
        };
        const auto cell = [](double v, int width, int precision = 1) {
            return (std::isfinite(v) ? QByteArray::number(v, 'f', precision) : QByteArray("-")).rightJustified(width);
        };
        std::printf("%-6s %-6s | %s %s %s | %s %s | %s | %s %s\n", name, side,
                    cell(med([](const castrun::Result &r) { return r.cpuPerS; }), 8).constData(),
                    cell(med([](const castrun::Result &r) { return r.xPerS; }), 8).constData(),
                    cell(med([](const castrun::Result &r) { return r.total(); }), 8).constData(),
                    cell(med([](const castrun::Result &r) { return p(r, 50); }), 7).constData(),
                    cell(med([](const castrun::Result &r) { return p(r, 99); }), 7).constData(),
                    cell(med([](const castrun::Result &r) { return r.rssMb; }), 7).constData(),
                    cell(med([](const castrun::Result &r) { return r.framesPerS; }), 6).constData(),
                    cell(med([](const castrun::Result &r) { return r.kbitPerS; }), 7, 0).constData());
    };

    // Casting 60 Hz content at each size.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(2560, 1440), QSize(3840, 2160)}) {
        const QByteArray name = sizeName(size);
        castrun::PrivateDisplay display;
        if (!display.start(size)) {
            std::printf("%-6s | no X server of this size\n", name.constData());
            continue;
        }
        castrun::Options o;
        o.display = display.name;
        o.xPid = display.pid;
        o.screen = size;
        o.address = QString::fromLatin1(kAddress);
        o.fps = kFps;
        castrun::Painter painter(o);
        if (!painter.running()) {
            std::printf("%-6s | the painter did not start\n", name.constData());
            continue;
        }
        const std::vector<Round> rs = rounds(o, &painter, count, ffmpeg);
        row(name.constData(), "ours", rs, true);
        row(name.constData(), "ffmpeg", rs, false);
        verdict(name + " cpu+X ours/ffmpeg",
                bench::spreadOf(perRound(rs, [](const Round &r) { return r.ours.total() / r.ref.total(); })), "x",
                0.8, "<= 0.80x");
        // Where a side could not keep the frame rate (a busy machine at 2160p), the same per frame.
        const bench::Spread perFrame = bench::spreadOf(perRound(rs, [](const Round &r) {
            return (r.ours.total() / r.ours.framesPerS) / (r.ref.total() / r.ref.framesPerS);
        }));
        g_verdicts.last() += " (per frame delivered: " + bench::spreadText(perFrame) + ")";
        verdict(name + " latency p50 ours/ffmpeg",
                bench::spreadOf(perRound(rs, [](const Round &r) { return p(r.ours, 50) / p(r.ref, 50); })), "x",
                1.0, "<= 1.00x");
        verdict(name + " latency p99 ours/ffmpeg",
                bench::spreadOf(perRound(rs, [](const Round &r) { return p(r.ours, 99) / p(r.ref, 99); })), "x",
                1.0, "<= 1.00x");
        verdict(name + " resident memory casting ours - ffmpeg",
                bench::spreadOf(perRound(rs, [](const Round &r) { return r.ours.rssMb - r.ref.rssMb; })),
                " MB", 40, "<= 40 MB");
    }

    // A still screen and connected-and-idle, at 1080p.
    {
        castrun::PrivateDisplay display;
        if (display.start(QSize(1920, 1080))) {
            castrun::Options o;
            o.display = display.name;
            o.xPid = display.pid;
            o.screen = QSize(1920, 1080);
            o.address = QString::fromLatin1(kAddress);
            o.fps = kFps;
            const std::vector<Round> rs = rounds(o, nullptr, count, ffmpeg);
            row("still", "ours", rs, true);
            row("still", "ffmpeg", rs, false);
            verdict("1080p still screen cpu+X ours/ffmpeg",
                    bench::spreadOf(perRound(rs, [](const Round &r) { return r.ours.total() / r.ref.total(); })),
                    "x", 0.15, "<= 0.15x");

            o.casting = false;
            o.windowMs = 10000;
            std::vector<double> idle, idleProcess;
            for (int i = 0; i < count; ++i) {
                const double rate = castrun::serverRate(o);
                const castrun::Result r = castrun::runClient(o, nullptr, rate);
                if (!r.ok) {
                    std::printf("  (idle round %d failed: %s)\n", i + 1, qPrintable(r.note));
                    continue;
                }
                idle.push_back(r.total());
                idleProcess.push_back(r.cpuPerS);
            }
            std::printf("%-6s %-6s | %8.2f %8s %8.2f | %7s %7s | %7s | (keep-alive up, no cast; 10 s "
                        "windows, every thread's on-CPU time)\n",
                        "idle", "ours", bench::spreadOf(idleProcess).median, "", bench::spreadOf(idle).median, "-",
                        "-", "-");
            verdict("connected and idle cpu+X", bench::spreadOf(idle), " ms/s", 3.0, "<= 3 ms/s");
        } else {
            std::printf("still  | no X server of 1920x1080\n");
        }
    }

    // The audio, measured by bench_audio (its rounds, its verdict).
    {
        const QString audio = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../audio/bench_audio"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(audio, {QStringLiteral("--latency")});
        QByteArray line = "audio onset -> decodable datagram: bench_audio did not run";
        if (p.waitForFinished(300000)) {
            for (const QByteArray &l : p.readAll().split('\n'))
                if (l.startsWith("target onset"))
                    line = l.mid(7);
        } else {
            p.kill();
            p.waitForFinished(5000);
        }
        g_verdicts << line;
    }

    std::printf("\n");
    for (const QByteArray &v : g_verdicts)
        std::printf("target %s\n", v.constData());
    std::printf("(%s at the end)\n", bench::machineLoad().constData());
    return 0;
}
