// The client's engine as the main window drives it: the cast controller (keep-alive, control
// session, video, audio, pointer and input channels) casting the lab's 1920x1080 screen to the
// fake receiver running in a child process (so that its decoders are not counted). The child also
// shows a window that keeps changing, or holds it still on request.
//
// Reported, in this order:
//   - connected and not casting (the keep-alive alone, the screen still): CPU of this process and
//     the X server's share, ms per second;
//   - ten casts one after the other, each started and stopped as the window does: resident memory
//     after each cast has stopped, resident memory while casting, the time from Stop to the end of
//     every pipeline;
//   - a cast of a still screen: CPU of this process and the X server's share, ms per second.
//   bench_app            the benchmark
//   bench_app --receive  the child: fake receiver on kAddress plus the window
#include "mirror/session/cast.h"
#include "tests/peers/fakereceiver/fakereceiver.h"

#include "bench/common/measure.h"
#include "platform/memory.h"
#include "platform/windows.h"

#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *const kAddress = "127.0.16.1";
constexpr int kCasts = 10;
constexpr int kCastSeconds = 4;
constexpr int kIdleSeconds = 6;
constexpr int kStillSeconds = 6;
constexpr double kGrowthTargetMb = 5;
constexpr double kIdleTargetMsPerS = 3;

double rssMb()
{
    return bench::pidRssMb(long(getpid()));
}

// Moving squares over the whole screen, so that every frame differs; held still on request.
class Motion : public QWidget
{
public:
    Motion() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(0, 0, 1920, 1080);
        connect(&timer, &QTimer::timeout, this, [this] {
            ++tick;
            update();
        });
        timer.start(33);
    }
    void setMoving(bool moving)
    {
        if (moving)
            timer.start(33);
        else
            timer.stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 30, 60));
        for (int i = 0; i < 40; ++i) {
            const int x = (i * 97 + tick * (3 + i % 7)) % width();
            const int y = (i * 53 + tick * (2 + i % 5)) % height();
            p.fillRect(x, y, 120, 80, QColor::fromHsv((i * 37) % 360, 200, 230));
        }
    }

private:
    QTimer timer;
    int tick = 0;
};

int receive(int argc, char **argv)
{
    QApplication app(argc, argv);
    fakereceiver::FakeReceiver rx{QString::fromLatin1(kAddress)};
    if (!rx.start()) {
        std::printf("error %s\n", qPrintable(rx.errorString()));
        return 1;
    }
    Motion motion;
    motion.show();
    QTextStream out(stdout);
    out << "ready" << Qt::endl;
    // Orders from the parent, one a line: "still" or "move" (the window), "quiet" or "report"
    // (the state lines below).
    QTimer report;
    QSocketNotifier orders(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&orders, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            orders.setEnabled(false);
            return;
        }
        const QByteArray text(line, int(n));
        if (text.contains("still"))
            motion.setMoving(false);
        if (text.contains("move"))
            motion.setMoving(true);
        if (text.contains("quiet"))
            report.stop();
        if (text.contains("report"))
            report.start(20);
    });
    // The parent reads the state of the video and control connections and the frame count.
    QObject::connect(&report, &QTimer::timeout, [&] {
        out << "frames " << rx.decodedFrames().size() << " video " << rx.openConnections(fakereceiver::Port::Video)
            << " control " << rx.openConnections(fakereceiver::Port::Control) << Qt::endl;
    });
    report.start(20);
    return QApplication::exec();
}

struct ReceiverState
{
    int frames = -1;
    int video = -1;
    int control = -1;
};

ReceiverState readState(QProcess &child)
{
    static ReceiverState last;
    while (child.canReadLine()) {
        const QList<QByteArray> f = child.readLine().trimmed().split(' ');
        if (f.size() == 6 && f[0] == "frames")
            last = ReceiverState{f[1].toInt(), f[3].toInt(), f[5].toInt()};
    }
    return last;
}

template <typename Pred>
bool waitFor(QProcess &child, Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        child.waitForReadyRead(5);
        if (pred(readState(child)))
            return true;
    }
    return false;
}

void pass(QProcess &child, int ms)
{
    waitFor(
        child, [](const ReceiverState &) { return false; }, ms);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU of this process and of the X server over a span of event processing, ms per second.
struct CpuRate
{
    double own = -1;
    double server = -1;
};

// Runs the event loop for ms without looking at anything (no polling of our own).
void sleepInLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The engine's CPU over a span in which the rest of this process does nothing: the receiver
// stops reporting and the event loop sleeps until the time is up.
CpuRate cpuRate(QProcess &child, long xpid, int seconds)
{
    child.write("quiet\n");
    child.waitForBytesWritten(1000);
    sleepInLoop(300);
    const double t0 = bench::nowMs(), c0 = bench::processCpuMs(), x0 = bench::serverCpuMs(xpid);
    sleepInLoop(seconds * 1000);
    const double s = (bench::nowMs() - t0) / 1000.0;
    CpuRate r;
    r.own = (bench::processCpuMs() - c0) / s;
    if (xpid > 0)
        r.server = (bench::serverCpuMs(xpid) - x0) / s;
    child.write("report\n");
    child.waitForBytesWritten(1000);
    return r;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--receive") == 0)
        return receive(argc, argv);
    // What the client's start-up does for its memory before any thread runs.
    platform::returnLargeBlocksToSystem();
    QApplication app(argc, argv);
    std::printf("Engine as the window drives it: the lab's 1920x1080 screen to the fake receiver in another "
                "process (%s)\n",
                bench::machineLoad().constData());
    std::printf("targets: resident memory after the tenth cast within %.0f MB of the first; connected and "
                "idle <= %.0f ms/s; Stop to every pipeline down <= 300 ms\n\n",
                kGrowthTargetMb, kIdleTargetMsPerS);

    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--receive")});
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(20000) || !child.readLine().startsWith("ready")) {
        std::printf("the receiver did not start\n");
        return 1;
    }
    const long xpid = bench::xServerPid();
    const double startMb = rssMb();

    cast caster;
    caster.setHwnd(platform::windows::desktopWindow());

    // Connected, not casting: the keep-alive alone, the screen still.
    child.write("still\n");
    caster.initValue(QString::fromLatin1(kAddress));
    pass(child, 1000);
    const CpuRate idle = cpuRate(child, xpid, kIdleSeconds);
    child.write("move\n");

    std::vector<double> afterCast, casting, downMs, frameRates;
    bool allClosed = true;
    for (int i = 0; i < kCasts; ++i) {
        if (i > 0)
            caster.initValue(QString::fromLatin1(kAddress));
        const int framesBefore = readState(child).frames;
        caster.startMirror();
        if (!waitFor(
                child, [framesBefore](const ReceiverState &s) { return s.frames > framesBefore; }, 30000)) {
            std::printf("no frame reached the receiver in cast %d\n", i + 1);
            return 1;
        }
        const int framesAtStart = readState(child).frames;
        QElapsedTimer run;
        run.start();
        std::vector<double> samples;
        while (run.elapsed() < kCastSeconds * 1000) {
            pass(child, 250);
            samples.push_back(rssMb());
        }
        casting.push_back(median(samples));
        frameRates.push_back((readState(child).frames - framesAtStart) * 1000.0 / double(run.elapsed()));

        QElapsedTimer stop;
        stop.start();
        caster.stopMirror();
        const bool closed = waitFor(
            child, [](const ReceiverState &s) { return s.video == 0 && s.control == 0; }, 10000);
        allClosed = allClosed && closed;
        downMs.push_back(stop.nsecsElapsed() / 1e6);
        pass(child, 1000);
        afterCast.push_back(rssMb());
    }

    // A still screen: the window stops changing, the cast goes on.
    child.write("still\n");
    caster.initValue(QString::fromLatin1(kAddress));
    caster.startMirror();
    if (!waitFor(
            child, [](const ReceiverState &s) { return s.video > 0; }, 30000)) {
        std::printf("the still-screen cast did not start\n");
        return 1;
    }
    pass(child, 1500);
    const CpuRate still = cpuRate(child, xpid, kStillSeconds);
    caster.stopMirror();
    child.write("move\n");

    std::printf("resident memory (MB) before anything: %.1f\n", startMb);
    std::printf("%-6s | %14s | %14s | %14s | %s\n", "cast", "after it (MB)", "casting (MB)", "frames/s",
                "Stop to down (ms)");
    for (int i = 0; i < kCasts; ++i)
        std::printf("%-6d | %14.1f | %14.1f | %14.1f | %.1f\n", i + 1, afterCast[size_t(i)], casting[size_t(i)],
                    frameRates[size_t(i)], downMs[size_t(i)]);
    std::printf("\n%-44s | %12s | %s\n", "measure", "value", "target");
    std::printf("------------------------------------------------------------------------------------\n");
    const double growth = afterCast.back() - afterCast.front();
    std::printf("%-44s | %9.1f MB | <= %.0f MB %s\n", "tenth cast's memory after it minus the first's", growth,
                kGrowthTargetMb, bench::verdict(growth <= kGrowthTargetMb));
    const double castingGrowth = casting.back() - casting.front();
    std::printf("%-44s | %9.1f MB | -\n", "tenth cast's memory while casting minus first", castingGrowth);
    std::printf("%-44s | %9.1f ms/s | <= %.0f ms/s %s\n", "connected and idle, this process", idle.own,
                kIdleTargetMsPerS, bench::verdict(idle.own <= kIdleTargetMsPerS));
    std::printf("%-44s | %9.1f ms/s | -\n", "connected and idle, the X server", idle.server);
    std::printf("%-44s | %9.1f ms/s | -\n", "still screen casting, this process", still.own);
    std::printf("%-44s | %9.1f ms/s | -\n", "still screen casting, the X server", still.server);
    const double down = median(downMs);
    if (allClosed)
        std::printf("%-44s | %9.1f ms | <= 300 ms %s\n", "Stop to every pipeline down (median)", down,
                    bench::verdict(down <= 300));
    else
        std::printf("%-44s | the receiver still saw open connections after 10 s\n", "Stop to every pipeline down");
    child.kill();
    child.waitForFinished(5000);
    return 0;
}
