// The client's targets as a whole, each beside a reference in the same run (see castrun.h for how
// a run is measured). Ours is the client program itself, NorvaltClient, as a user runs it: started
// on the display (an X server of the row's size with a window manager), driven through its own
// window to the fake receiver on the lab's receiver side (the receiver found in the list,
// Connect, its PIN, Start casting), every thread of the process measured:
//   - casting 60 Hz content at 720p, 1080p, 1440p and 2160p, against ffmpeg's x11grab + libx264
//     with FFEncoder's settings and the same bits per frame: CPU (the process and the X server's
//     share), latency from a change painted to the receiver holding a frame that shows it (p50,
//     p99), resident memory while casting;
//   - a still screen at 1080p, against ffmpeg reading and encoding it all the same;
//   - connected and idle (the connected page, the keep-alive up, no cast): CPU per second;
//   - the audio: a tone's onset to the first datagram decoding to it, against a plain recorder of
//     the same monitor (bench_audio, run from here; it measures the audio path alone).
// Five alternating rounds per row; each verdict is on the median of the rounds' figures, printed
// with their range. Growth of memory over ten casts is bench/app's.
//   bench_client [rounds]   (or NORVALT_BENCH_ROUNDS; fewer than five only checks the bench)
// NORVALT_BENCH_ROWS=idle,still,720p,1080p,1440p,2160p,audio takes only the rows named.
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

constexpr int kFps = 30;

// The options every row shares: the program, its receiver on the lab's receiver side.
castrun::Options programOptions(const castrun::PrivateDisplay &display, QSize size)
{
    castrun::Options o;
    o.display = display.name;
    o.xPid = display.pid;
    o.screen = size;
    o.address = qEnvironmentVariable("NORVALT_LAB_RX_IP");
    o.fps = kFps;
    o.ours = castrun::Options::Ours::Program;
    return o;
}

struct Round
{
    castrun::Result ours, ref;
};

// A figure of each round (skipped where a side failed).
std::vector<double> perRound(const std::vector<Round> &rounds, const std::function<double(const Round &)> &figure)
{
    std::vector<double> v;
    for (const Round &r : rounds)
        if (r.ours.ok && r.ref.ok)
            v.push_back(figure(r));
    return v;
}

std::vector<Round> rounds(const castrun::Options &o, const castrun::Painter *painter, int count, const QString &ffmpeg)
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

// Whether a row is to be taken (NORVALT_BENCH_ROWS names the rows; unset, every row).
bool wanted(const QByteArray &row)
{
    const QByteArray rows = qgetenv("NORVALT_BENCH_ROWS");
    return rows.isEmpty() || rows.split(',').contains(row);
}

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

}  // namespace

int main(int argc, char **argv)
{
    const int child = castrun::childMain(argc, argv);
    if (child >= 0)
        return child;
    QCoreApplication app(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);  // a long run: each line as it comes
    const QByteArray roundsAsked = argc > 1 ? QByteArray(argv[1]) : qgetenv("NORVALT_BENCH_ROUNDS");
    const int count = roundsAsked.isEmpty() ? 5 : qMax(1, roundsAsked.toInt());
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The client runs only inside the lab's namespaces, and finds its receiver on the lab's
    // receiver side.
    if (!qEnvironmentVariableIsSet("NORVALT_LAB_DIR") || !qEnvironmentVariableIsSet("NORVALT_LAB_RX_IP")) {
        std::printf("needs the lab: run through ./dev bench client\n");
        return 1;
    }
    std::printf("The client program (NorvaltClient, started as a user starts it and walked through its "
                "window: the receiver in the list, Connect, PIN, Start casting) casting to the fake "
                "receiver on the lab's receiver side, beside %s -f x11grab -draw_mouse 1 ... -c:v libx264 "
                "(FFEncoder's settings, the same bits per frame) to a TCP socket there; %d fps, %d "
                "alternating rounds per row, each run %.1f s after the cast started (or the program "
                "connected) then %.1f s measured (%s)\n",
                ffmpeg.isEmpty() ? "ffmpeg (not found)" : qPrintable(ffmpeg), kFps, count,
                castrun::Options().warmupMs / 1000, castrun::Options().windowMs / 1000,
                bench::machineLoad().constData());
    if (count < 5)
        std::printf("(fewer than five rounds: a check of the bench, not figures)\n");
    std::printf("cpu: the process (every thread) and the X server's share, less the painting's cost "
                "to the server with nobody reading (measured before each round), ms per second; "
                "latency: a change painted (done by the server) -> the receiver holding a frame that "
                "shows it or a later one (its last byte plus its decode); rss: median over the "
                "window\n");
    std::printf("(figures on a shared machine are noisy: read the ranges)\n\n");
    std::printf("%-6s %-6s | %8s %8s %8s | %7s %7s | %7s | %6s %7s\n", "size", "side", "cpu ms/s", "X ms/s", "cpu+X",
                "p50 ms", "p99 ms", "rss MB", "fps", "kbit/s");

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
        if (!wanted(name))
            continue;
        castrun::PrivateDisplay display;
        if (!display.start(size, true)) {
            std::printf("%-6s | no X server of this size\n", name.constData());
            continue;
        }
        const castrun::Options o = programOptions(display, size);
        castrun::Painter painter(o);
        if (!painter.running()) {
            std::printf("%-6s | the painter did not start\n", name.constData());
            continue;
        }
        const std::vector<Round> rs = rounds(o, &painter, count, ffmpeg);
        row(name.constData(), "ours", rs, true);
        row(name.constData(), "ffmpeg", rs, false);
        verdict(name + " cpu+X ours/ffmpeg",
                bench::spreadOf(perRound(rs, [](const Round &r) { return r.ours.total() / r.ref.total(); })), "x", 0.8,
                "<= 0.80x");
        // Where a side could not keep the frame rate (a busy machine at 2160p), the same per frame.
        const bench::Spread perFrame = bench::spreadOf(perRound(rs, [](const Round &r) {
            return (r.ours.total() / r.ours.framesPerS) / (r.ref.total() / r.ref.framesPerS);
        }));
        g_verdicts.last() += " (per frame delivered: " + bench::spreadText(perFrame) + ")";
        verdict(name + " latency p50 ours/ffmpeg",
                bench::spreadOf(perRound(rs, [](const Round &r) { return p(r.ours, 50) / p(r.ref, 50); })), "x", 1.0,
                "<= 1.00x");
        verdict(name + " latency p99 ours/ffmpeg",
                bench::spreadOf(perRound(rs, [](const Round &r) { return p(r.ours, 99) / p(r.ref, 99); })), "x", 1.0,
                "<= 1.00x");
        verdict(name + " resident memory casting ours - ffmpeg",
                bench::spreadOf(perRound(rs, [](const Round &r) { return r.ours.rssMb - r.ref.rssMb; })), " MB", 40,
                "<= 40 MB");
    }

    // A still screen and connected-and-idle, at 1080p.
    if (wanted("still") || wanted("idle")) {
        castrun::PrivateDisplay display;
        if (display.start(QSize(1920, 1080), true)) {
            castrun::Options o = programOptions(display, QSize(1920, 1080));
            if (wanted("still")) {
                const std::vector<Round> rs = rounds(o, nullptr, count, ffmpeg);
                row("still", "ours", rs, true);
                row("still", "ffmpeg", rs, false);
                verdict("1080p still screen cpu+X ours/ffmpeg",
                        bench::spreadOf(perRound(rs, [](const Round &r) { return r.ours.total() / r.ref.total(); })),
                        "x", 0.15, "<= 0.15x");
            }
            o.casting = false;
            o.windowMs = 10000;
            std::vector<double> idle, idleProcess, idleServer, idleRss, idleGui, idleGuiWakes;
            for (int i = 0; i < count && wanted("idle"); ++i) {
                const double rate = castrun::serverRate(o);
                const castrun::Result r = castrun::runClient(o, nullptr, rate);
                if (!r.ok) {
                    std::printf("  (idle round %d failed: %s)\n", i + 1, qPrintable(r.note));
                    continue;
                }
                idle.push_back(r.total());
                idleProcess.push_back(r.cpuPerS);
                idleServer.push_back(r.xPerS);
                idleRss.push_back(r.rssMb);
                idleGui.push_back(r.mainThreadPerS);
                idleGuiWakes.push_back(r.mainThreadWakesPerS);
            }
            if (wanted("idle")) {
                std::printf("%-6s %-6s | %8.2f %8.2f %8.2f | %7s %7s | %7.1f | (the connected page, keep-alive "
                            "up, no cast; 10 s windows, every thread's on-CPU time)\n",
                            "idle", "ours", bench::spreadOf(idleProcess).median, bench::spreadOf(idleServer).median,
                            bench::spreadOf(idle).median, "-", "-", bench::spreadOf(idleRss).median);
                std::printf("%-6s %-6s | %8.2f ms/s and %.1f wakes a second of it the GUI thread's (what wakes it: "
                            "bench/README.md)\n",
                            "", "", bench::spreadOf(idleGui).median, bench::spreadOf(idleGuiWakes).median);
                verdict("connected and idle cpu+X", bench::spreadOf(idle), " ms/s", 3.0, "<= 3 ms/s");
            }
        } else {
            std::printf("still  | no X server of 1920x1080\n");
        }
    }

    // The audio, measured by bench_audio (its rounds, its verdict).
    if (wanted("audio")) {
        const QString audio =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../audio/bench_audio"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(audio, {QStringLiteral("--latency")});
        QByteArray line = "audio onset -> decodable datagram: bench_audio did not run";
        if (p.waitForFinished(300000)) {
            for (const QByteArray &l : p.readAll().split('\n'))
                if (l.startsWith("target onset"))
                    line = l.mid(7) + " [the sound capture and encoder alone, in bench_audio's process]";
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
