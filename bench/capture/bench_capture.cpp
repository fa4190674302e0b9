// Cost of one 1920 x 1080 frame through each capture path, with and without the pointer,
// against ffmpeg's own X11 grabber reading the same display in the same run.
//   bench_capture [frames]
#include "desktop_dccapture.h"
#include "duplicationengine.h"

#include "platform/capture.h"
#include "platform/screen.h"
#include "platform/x11.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

namespace {

// The shared-memory path only reads after a change; a pointer step is the cheapest change that
// makes every call deliver (it is not what is timed: it is taken out below).
void nudgePointer(Display *dpy, int i)
{
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, 700 + (i & 1), 500);
    XFlush(dpy);
}

double benchShm(int frames, bool pointer, Display *dpy)
{
    DuplicationEngine engine;
    engine.setOutputMode(1);
    engine.setDrawCursor(pointer ? 1 : 0);
    QRect rect;
    const int init = engine.getOutputRect(&rect);
    if (init < 0 || rect.isEmpty()) {
        std::fprintf(stderr, "bench_capture: no output (0x%08x)\n", unsigned(init));
        return -1;
    }
    std::vector<uint32_t> frame(size_t(rect.width()) * size_t(rect.height()));
    engine.getFrame(frame.data(), rect);
    int delivered = 0;
    qint64 ns = 0;
    for (int i = 0; i < frames; ++i) {
        nudgePointer(dpy, i);
        XSync(dpy, False);
        QElapsedTimer t;
        t.start();
        const int hr = engine.getFrame(frame.data(), rect);
        ns += t.nsecsElapsed();
        if (hr == 0)
            ++delivered;
        else if (hr != kDuplicationWaitTimeout) {
            std::fprintf(stderr, "bench_capture: frame failed (0x%08x)\n", unsigned(hr));
            return -1;
        }
    }
    return delivered ? double(ns) / 1e6 / delivered : -1;
}

double benchPlain(int frames, bool pointer)
{
    desktop_dccapture grabber(0);
    grabber.setDrawCursor(pointer ? 1 : 0);
    if (grabber.getBufferSize() == 0)
        return -1;
    if (!grabber.grab()) {
        std::fprintf(stderr, "bench_capture: plain grab failed\n");
        return -1;
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        if (!grabber.grab())
            return -1;
    return double(t.nsecsElapsed()) / 1e6 / frames;
}

// ffmpeg's start-up is taken out by timing two runs of different length.
double runFfmpeg(const QString &ffmpeg, int frames, bool pointer)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-f"), QStringLiteral("x11grab"),
                     QStringLiteral("-draw_mouse"), pointer ? QStringLiteral("1") : QStringLiteral("0"),
                     QStringLiteral("-framerate"), QStringLiteral("10000"),
                     QStringLiteral("-video_size"), QStringLiteral("1920x1080"),
                     QStringLiteral("-i"), display + QStringLiteral("+0,0"),
                     QStringLiteral("-frames:v"), QString::number(frames),
                     QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(ffmpeg, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

double benchFfmpeg(const QString &ffmpeg, int frames, bool pointer)
{
    // The best of three runs of each length: a loaded machine only ever adds time.
    const int few = 10;
    double shortRun = -1, longRun = -1;
    for (int i = 0; i < 3; ++i) {
        const double s = runFfmpeg(ffmpeg, few, pointer);
        const double l = runFfmpeg(ffmpeg, few + frames, pointer);
        if (s < 0 || l < 0)
            return -1;
        shortRun = shortRun < 0 ? s : qMin(shortRun, s);
        longRun = longRun < 0 ? l : qMin(longRun, l);
    }
    if (longRun <= shortRun)
        return -1;
    return (longRun - shortRun) / frames;
}

void row(const char *path, bool pointer, double ms, double reference)
{
    if (ms < 0) {
        std::printf("%-22s %-8s %12s %14s\n", path, pointer ? "yes" : "no", "failed", "-");
        return;
    }
    char ratio[32] = "-";
    if (reference > 0)
        std::snprintf(ratio, sizeof ratio, "%.2f", ms / reference);
    std::printf("%-22s %-8s %12.3f %14s\n", path, pointer ? "yes" : "no", ms, ratio);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? qMax(10, atoi(argv[1])) : 200;
    Display *dpy = platform::x11::openDisplay();
    if (!dpy) {
        std::fprintf(stderr, "bench_capture: no X display\n");
        return 1;
    }
    const QSize size = platform::primaryScreenSize();
    std::printf("capture cost per %dx%d frame, %d frames each; ratio = ms / ffmpeg x11grab ms\n",
                size.width(), size.height(), frames);
    if (size != QSize(1920, 1080))
        std::printf("(note: the primary monitor is not 1920x1080; ffmpeg reads 1920x1080)\n");

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    double refPlain = -1, refPointer = -1;
    if (!ffmpeg.isEmpty()) {
        refPlain = benchFfmpeg(ffmpeg, frames, false);
        refPointer = benchFfmpeg(ffmpeg, frames, true);
    }

    std::printf("%-22s %-8s %12s %14s\n", "path", "pointer", "ms/frame", "ratio");
    row("ffmpeg x11grab (ref)", false, refPlain, refPlain);
    row("ffmpeg x11grab (ref)", true, refPointer, refPointer);
    row("shared memory", false, benchShm(frames, false, dpy), refPlain);
    row("shared memory", true, benchShm(frames, true, dpy), refPointer);
    row("XGetImage", false, benchPlain(frames, false), refPlain);
    row("XGetImage", true, benchPlain(frames, true), refPointer);
    if (ffmpeg.isEmpty())
        std::printf("(ffmpeg not found: no reference)\n");
    XCloseDisplay(dpy);
    return 0;
}
