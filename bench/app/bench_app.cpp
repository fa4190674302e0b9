// The client's engine while it casts: the cast controller as the main window drives it (keep-alive,
// control session, video, audio, pointer and input channels) casting the lab's 1920x1080 screen,
// where a window keeps changing, to the fake receiver running in a child process (so that its
// decoders are not counted). Reported: this process's resident memory before the cast, during it
// (median and peak over the run) and the time from Stop to the end of every pipeline (stopMirror
// returned and the receiver saw its video and control connections close).
//   bench_app            the benchmark
//   bench_app --receive  the child: fake receiver on kAddress plus the changing window
#include "cast.h"
#include "fakereceiver.h"

#include "platform/windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *const kAddress = "127.0.16.1";
constexpr int kCastSeconds = 12;

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Moving squares over the whole screen, so that every frame differs.
class Motion : public QWidget
{
public:
    Motion()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(0, 0, 1920, 1080);
        connect(&timer, &QTimer::timeout, this, [this] { ++tick; update(); });
        timer.start(33);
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
    // The parent reads the state of the video and control connections and the frame count.
    QTimer report;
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

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--receive") == 0)
        return receive(argc, argv);
    QApplication app(argc, argv);
    std::printf("Engine while casting: the lab's 1920x1080 screen (a changing picture) for %d s to the fake "
                "receiver in another process\n",
                kCastSeconds);
    std::printf("targets: resident memory during the cast <= 150 MB; Stop to every pipeline down <= 300 ms\n\n");

    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--receive")});
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(20000) || !child.readLine().startsWith("ready")) {
        std::printf("the receiver did not start\n");
        return 1;
    }
    const double idleMb = rssKb() / 1024.0;

    cast caster;
    caster.initValue(QString::fromLatin1(kAddress));
    caster.setHwnd(platform::windows::desktopWindow());
    caster.startMirror();
    if (!waitFor(child, [](const ReceiverState &s) { return s.frames > 0; }, 30000)) {
        std::printf("no frame reached the receiver\n");
        return 1;
    }
    std::vector<double> samples;
    QElapsedTimer run;
    run.start();
    const int framesAtStart = readState(child).frames;
    while (run.elapsed() < kCastSeconds * 1000) {
        waitFor(child, [](const ReceiverState &) { return false; }, 250);
        samples.push_back(rssKb() / 1024.0);
    }
    const int frames = readState(child).frames - framesAtStart;

    QElapsedTimer stop;
    stop.start();
    caster.stopMirror();
    const double returnedMs = stop.nsecsElapsed() / 1e6;
    const bool closed = waitFor(child, [](const ReceiverState &s) { return s.video == 0 && s.control == 0; }, 10000);
    const double downMs = stop.nsecsElapsed() / 1e6;

    const double peak = samples.empty() ? -1 : *std::max_element(samples.begin(), samples.end());
    const double med = median(samples);
    std::printf("%-34s | %10s | %s\n", "measure", "value", "target");
    std::printf("--------------------------------------------------------------------\n");
    std::printf("%-34s | %7.1f MB | -\n", "resident memory before the cast", idleMb);
    std::printf("%-34s | %7.1f MB | <= 150 MB %s\n", "resident memory casting (median)", med, med <= 150 ? "met" : "missed");
    std::printf("%-34s | %7.1f MB | <= 150 MB %s\n", "resident memory casting (peak)", peak, peak <= 150 ? "met" : "missed");
    std::printf("%-34s | %7.1f /s | -\n", "frames decoded by the receiver", frames / double(kCastSeconds));
    std::printf("%-34s | %7.1f ms | -\n", "stopMirror returned after", returnedMs);
    if (closed)
        std::printf("%-34s | %7.1f ms | <= 300 ms %s\n", "Stop to every pipeline down", downMs, downMs <= 300 ? "met" : "missed");
    else
        std::printf("%-34s | the receiver still saw open connections after 10 s\n", "Stop to every pipeline down");
    child.kill();
    child.waitForFinished(5000);
    return 0;
}
