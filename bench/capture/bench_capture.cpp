// Cost of one frame of the primary monitor through each capture path against a reference doing the
// same job in the same run:
//   - the shared-memory grabber (desktop_dxgicapture) against ffmpeg's x11grab;
//   - the XGetImage grabber (desktop_dccapture) against a bare XGetImage loop reading into one
//     buffer kept for the whole loop, as the grabber does;
// each as wall time and CPU time per frame (ours: the grabbing thread; ffmpeg: the whole process,
// its start-up taken out by a short and a long run) plus the X server's CPU time spent for it.
// Three scenes: part of the screen moving (a thread repaints a 960 x 540 area, waits for the
// server to have done it, pauses a millisecond and repaints again; the server's cost per repaint
// is measured with nobody reading before each round and taken out by the number of repaints
// made; our grabber reads only that area, so its reference is x11grab reading that area, with
// x11grab reading the whole screen shown beside it), the whole screen moving (the same, repainting all of it; a bare XShmGetImage loop timed
// as ours shows the floor), and still (only the pointer steps by one pixel per frame).
// Each target's verdict is the median of the rounds' ratios, with their range. Where the whole
// screen changes, the server's full-screen copy is the floor: the target is that floor.
// Then the change wait: how long after a drawing reached the server the grabber's wait ends.
//   bench_capture [frames]
#include "mirror/video/desktop_dccapture.h"
#include "mirror/video/desktop_dxgicapture.h"

#include "bench/common/measure.h"

#include "platform/capture.h"
#include "platform/screen.h"
#include "platform/x11.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using bench::nowMs;

long g_xpid = 0;
QRect g_screen;  // the primary monitor, on the root window
const int kRounds = 5;
const int kFewFrames = 20;

double xCpuMs()
{
    return g_xpid ? bench::serverCpuMs(g_xpid) : -1;
}

// Repaints made by the running animator so far.
std::atomic<long> g_repaints{0};

// Repaints an area with a new colour on a connection of its own: each repaint waited for, then a
// millisecond's pause.
class Animator
{
public:
    explicit Animator(QRect area = QRect(100, 100, 960, 540)) : area(area) {}
    void start()
    {
        stopFlag = false;
        worker = std::thread([this] {
            Display *dpy = platform::x11::openDisplay();
            if (!dpy)
                return;
            const Window root = DefaultRootWindow(dpy);
            GC gc = XCreateGC(dpy, root, 0, nullptr);
            XGCValues v;
            v.subwindow_mode = IncludeInferiors;
            XChangeGC(dpy, gc, GCSubwindowMode, &v);
            unsigned long colour = 0x203040;
            while (!stopFlag) {
                colour = (colour * 1103515245u + 12345u) & 0xFFFFFF;
                XSetForeground(dpy, gc, colour);
                XFillRectangle(dpy, root, gc, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()));
                XSync(dpy, False);
                ++g_repaints;
                std::this_thread::sleep_for(std::chrono::microseconds(1000));
            }
            XFreeGC(dpy, gc);
            XCloseDisplay(dpy);
        });
    }
    void stop()
    {
        stopFlag = true;
        if (worker.joinable())
            worker.join();
    }
    ~Animator() { stop(); }

private:
    QRect area;
    std::thread worker;
    std::atomic<bool> stopFlag{false};
};

// The X server's CPU for one pointer step (the still scene's only change; the server paints
// its pointer itself), measured alone.
double nudgeXCost(Display *dpy, int steps);

// The X server's CPU per repaint of the running scene with nobody reading the screen, measured
// just before each round: the cost of a repaint drifts with the machine from round to round.
double sceneCost()
{
    if (!g_xpid)
        return 0;
    const double x0 = xCpuMs();
    const long r0 = g_repaints;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double x1 = xCpuMs();
    const long r1 = g_repaints;
    return r1 > r0 ? (x1 - x0) / double(r1 - r0) : 0;
}

// Returns once the scene has finished a repaint counted after readFrom (at most 200 ms).
void waitForRepaintAfter(long readFrom)
{
    const double until = nowMs() + 200;
    while (g_repaints <= readFrom && nowMs() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

struct Figures
{
    bool ok = false;
    double wallMean = -1, wallP50 = -1, wallP99 = -1;
    double cpu = -1;   // ms per frame, our thread or the reference process
    double xcpu = -1;  // ms per frame of the X server, the scene's own drawing taken out
};

// A loop of frames on this thread: per-frame wall times, this thread's CPU and the server's.
template <typename Grab, typename Between>
Figures timeLoop(int frames, double repaintCost, Grab grab, Between between)
{
    Figures f;
    std::vector<double> wall;
    wall.reserve(size_t(frames));
    double inCalls = 0;
    const double x0 = xCpuMs();
    const long r0 = g_repaints;
    double cpu0 = bench::threadCpuMs(), cpuBetween = 0;
    for (int i = 0; i < frames; ++i) {
        const double b0 = bench::threadCpuMs();
        between(i);
        cpuBetween += bench::threadCpuMs() - b0;
        const double t = nowMs();
        if (!grab())
            return f;
        wall.push_back(nowMs() - t);
        inCalls += wall.back();
    }
    const double cpu = bench::threadCpuMs() - cpu0 - cpuBetween;
    const double x = xCpuMs() - x0;
    const long repaints = g_repaints - r0;
    f.ok = true;
    f.wallMean = inCalls / frames;
    f.wallP50 = bench::percentile(wall, 50);
    f.wallP99 = bench::percentile(wall, 99);
    f.cpu = cpu / frames;
    if (x0 >= 0)
        f.xcpu = qMax(0.0, x - repaintCost * double(repaints)) / frames;
    return f;
}

// ffmpeg reading the same screen. One round is a short and a long run; over several rounds the
// medians of each length are taken, and their difference per frame leaves its start-up out.
struct RefRuns
{
    std::vector<double> shortWall, longWall, shortCpu, longCpu, shortX, longX;
};

bool ffmpegRound(const QString &ffmpeg, int frames, bool pointer, const QRect &area, double repaintCost, RefRuns *runs)
{
    const auto run = [&](int n, double *x) {
        const QStringList args{"-hide_banner",
                               "-nostdin",
                               "-loglevel",
                               "error",
                               "-f",
                               "x11grab",
                               "-draw_mouse",
                               pointer ? "1" : "0",
                               "-framerate",
                               "10000",
                               "-video_size",
                               QStringLiteral("%1x%2").arg(area.width()).arg(area.height()),
                               "-i",
                               qEnvironmentVariable("DISPLAY") + QStringLiteral("+%1,%2").arg(area.x()).arg(area.y()),
                               "-frames:v",
                               QString::number(n),
                               "-f",
                               "null",
                               "-"};
        const double x0 = xCpuMs();
        const long r0 = g_repaints;
        bench::ChildRun r = bench::runChild(ffmpeg, args);
        const double xs = xCpuMs() - x0;
        *x = x0 >= 0 ? qMax(0.0, xs - repaintCost * double(g_repaints - r0)) : -1;
        return r;
    };
    double xs = 0, xl = 0;
    const bench::ChildRun s = run(kFewFrames, &xs);
    const bench::ChildRun l = run(kFewFrames + frames, &xl);
    if (!s.ok || !l.ok)
        return false;
    runs->shortWall.push_back(s.wallMs);
    runs->longWall.push_back(l.wallMs);
    runs->shortCpu.push_back(s.cpuMs);
    runs->longCpu.push_back(l.cpuMs);
    runs->shortX.push_back(xs);
    runs->longX.push_back(xl);
    return true;
}

// One round's reference figures: that round's long run less its short run.
Figures ffmpegRoundFigures(const RefRuns &r, size_t i, int frames)
{
    Figures f;
    if (i >= r.longWall.size())
        return f;
    f.ok = true;
    f.wallMean = qMax(0.0, r.longWall[i] - r.shortWall[i]) / frames;
    f.cpu = qMax(0.0, r.longCpu[i] - r.shortCpu[i]) / frames;
    f.xcpu = g_xpid ? qMax(0.0, r.longX[i] - r.shortX[i]) / frames : -1;
    return f;
}

Figures ffmpegFigures(const RefRuns &r, int frames)
{
    Figures f;
    if (r.longWall.empty())
        return f;
    const auto diff = [&](const std::vector<double> &l, const std::vector<double> &s) {
        return qMax(0.0, bench::percentile(l, 50) - bench::percentile(s, 50)) / frames;
    };
    f.ok = true;
    f.wallMean = diff(r.longWall, r.shortWall);
    f.cpu = diff(r.longCpu, r.shortCpu);
    f.xcpu = g_xpid ? diff(r.longX, r.shortX) : -1;
    return f;
}

// Each figure's median over our runs, as the reference's figures are medians over its runs.
Figures medianRun(std::vector<Figures> runs)
{
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Figures &f) { return !f.ok; }), runs.end());
    if (runs.empty())
        return Figures();
    const auto median = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures &f : runs)
            v.push_back(f.*field);
        return bench::percentile(v, 50);
    };
    Figures m;
    m.ok = true;
    m.wallMean = median(&Figures::wallMean);
    m.wallP50 = median(&Figures::wallP50);
    m.wallP99 = median(&Figures::wallP99);
    m.cpu = median(&Figures::cpu);
    m.xcpu = median(&Figures::xcpu);
    return m;
}

void printHeader()
{
    std::printf("%-30s %8s %8s %8s %9s %9s %9s | %7s %7s %7s\n", "path", "wall", "p50", "p99", "cpu", "X cpu", "cpu+X",
                "wall", "cpu", "cpu+X");
    std::printf("%-30s %8s %8s %8s %9s %9s %9s | %23s\n", "", "ms", "ms", "ms", "ms", "ms", "ms",
                "ratio to the reference");
}

QByteArray cell(double v, int width, int precision = 2)
{
    QByteArray s = v >= 0 ? QByteArray::number(v, 'f', precision) : QByteArray("-");
    return s.rightJustified(width);
}

void printRow(const char *name, const Figures &f, const Figures *ref)
{
    if (!f.ok) {
        std::printf("%-30s failed\n", name);
        return;
    }
    const double total = f.cpu + qMax(0.0, f.xcpu);
    std::printf("%-30s %s %s %s %s %s %s", name, cell(f.wallMean, 8).constData(), cell(f.wallP50, 8).constData(),
                cell(f.wallP99, 8).constData(), cell(f.cpu, 9, 3).constData(), cell(f.xcpu, 9, 3).constData(),
                cell(total, 9, 3).constData());
    if (ref && ref->ok) {
        const double refTotal = ref->cpu + qMax(0.0, ref->xcpu);
        std::printf(" | %7s %7s %7s", bench::ratio(f.wallMean, ref->wallMean).constData(),
                    bench::ratio(f.cpu, ref->cpu).constData(), bench::ratio(total, refTotal).constData());
    }
    std::printf("\n");
}

void nudgePointer(Display *dpy, int i)
{
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, 1500 + (i & 1), 900);
    XSync(dpy, False);
}

double nudgeXCost(Display *dpy, int steps)
{
    if (!g_xpid)
        return 0;
    const double x0 = xCpuMs();
    for (int i = 0; i < steps; ++i)
        nudgePointer(dpy, i);
    return qMax(0.0, xCpuMs() - x0) / steps;
}

Figures oursShm(int frames, bool pointer, bool still, double repaintCost, Display *dpy)
{
    desktop_dxgicapture g(0);
    g.setDrawCursor(pointer ? 1 : 0);
    g.grab();  // the first frame after the grabber is made is never handed out
    if (g.getBufferSize() == 0)
        return Figures();
    // Warm-up, ending on the other pointer position than the timed loop's first step, so that
    // its first frame has a change to wait for like every other.
    for (int i = 1; i <= 5; ++i) {
        nudgePointer(dpy, i);
        g.grab();
    }
    // Our grabber reads only once something changed; x11grab reads at once, changed or not. While
    // a scene moves, each frame is therefore timed from the moment a repaint made after the
    // previous read began is done (outside the timing, at no cost to the server): the time the
    // picture stood still is not ours to count. How soon a change is announced is the change wait
    // measured below.
    long readFrom = g_repaints;
    Figures f = timeLoop(
        frames, repaintCost,
        [&] {
            readFrom = g_repaints;
            return g.grab() != nullptr;
        },
        [&](int i) {
            if (still) {
                nudgePointer(dpy, i);
                return;
            }
            waitForRepaintAfter(readFrom);
        });
    if (still && f.xcpu >= 0)
        f.xcpu = qMax(0.0, f.xcpu - nudgeXCost(dpy, 1000));
    return f;
}

Figures oursPlain(int frames, bool pointer, double repaintCost)
{
    desktop_dccapture g(0);
    g.setDrawCursor(pointer ? 1 : 0);
    if (g.getBufferSize() == 0 || !g.grab())
        return Figures();
    return timeLoop(
        frames, repaintCost, [&] { return g.grab() != nullptr; }, [](int) {});
}

// XGetImage's request for the whole screen with its reply read into one buffer kept for the whole
// loop (XGetImage itself would allocate 8 MB per frame and fault fresh pages in each time; the
// grabber keeps its buffer too).
bool getImageInto(Display *dpy, Window root, const QRect &area, std::vector<char> *buffer)
{
    LockDisplay(dpy);
    xGetImageReq *req;
    GetReq(GetImage, req);
    req->drawable = root;
    req->x = INT16(area.x());
    req->y = INT16(area.y());
    req->width = CARD16(area.width());
    req->height = CARD16(area.height());
    req->planeMask = 0xFFFFFFFFu;  // all planes
    req->format = ZPixmap;
    xGetImageReply rep;
    bool ok = _XReply(dpy, reinterpret_cast<xReply *>(&rep), 0, xFalse) != 0;
    if (ok) {
        const size_t size = size_t(rep.length) << 2;
        if (buffer->size() < size)
            buffer->resize(size);
        _XReadPad(dpy, buffer->data(), long(size));
    }
    UnlockDisplay(dpy);
    SyncHandle();
    return ok;
}

// The fallback's reference: the whole screen read by XGetImage's request and nothing else.
Figures bareXGetImage(int frames, double repaintCost)
{
    Display *dpy = platform::x11::openDisplay();
    if (!dpy)
        return Figures();
    const Window root = DefaultRootWindow(dpy);
    std::vector<char> buffer;
    getImageInto(dpy, root, g_screen, &buffer);  // the buffer is made and touched before the loop
    const Figures f = timeLoop(
        frames, repaintCost, [&] { return getImageInto(dpy, root, g_screen, &buffer); }, [](int) {});
    XCloseDisplay(dpy);
    return f;
}

// XShmGetImage of the whole screen into a segment, timed like our grabber while a scene moves
// (from the end of a repaint made after the previous read).
Figures bareShmGetImage(int frames, double repaintCost)
{
    Display *dpy = platform::x11::openDisplay();
    if (!dpy)
        return Figures();
    const Window root = DefaultRootWindow(dpy);
    const int screen = DefaultScreen(dpy);
    XShmSegmentInfo info;
    XImage *image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap,
                                    nullptr, &info, unsigned(g_screen.width()), unsigned(g_screen.height()));
    info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(g_screen.height()), IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char *>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(dpy, &info);
    XSync(dpy, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    long readFrom = g_repaints;
    const Figures f = timeLoop(
        frames, repaintCost,
        [&] {
            readFrom = g_repaints;
            return XShmGetImage(dpy, root, image, g_screen.x(), g_screen.y(), AllPlanes) != 0;
        },
        [&](int) { waitForRepaintAfter(readFrom); });
    XShmDetach(dpy, &info);
    XDestroyImage(image);
    shmdt(info.shmaddr);
    XCloseDisplay(dpy);
    return f;
}

// Our frame split while a scene moves: the wait for the next change to be announced, and the read.
void motionSplit(int frames)
{
    platform::capture::FastCapture c;
    if (!c.open())
        return;
    std::vector<double> wait, read;
    uint32_t *pixels = nullptr;
    int pitch = 0;
    QRect grabbed;
    c.waitForChange(0);
    for (int i = 0; i < frames; ++i) {
        double t = nowMs();
        if (c.waitForChange(200) != platform::capture::FastCapture::WaitResult::Changed)
            continue;
        wait.push_back(nowMs() - t);
        t = nowMs();
        c.grab(0, g_screen, &pixels, &pitch, &grabbed);
        read.push_back(nowMs() - t);
    }
    const auto mean = [](const std::vector<double> &v) {
        double s = 0;
        for (double x : v)
            s += x;
        return v.empty() ? 0.0 : s / double(v.size());
    };
    std::printf("  our frame here, mean / p50 / p99 ms: waiting for the next change to be announced "
                "%.3f / %.3f / %.3f, reading it %.3f / %.3f / %.3f (the server announces a change "
                "once the drawing is done; x11grab reads at once, changed or not)\n",
                mean(wait), bench::percentile(wait, 50), bench::percentile(wait, 99), mean(read),
                bench::percentile(read, 50), bench::percentile(read, 99));
}

// Where the shared-memory grabber's time goes: the wait with a change already there, the
// read of what changed (here the pointer's step), the read of the whole screen, and the pointer.
void breakdown(int frames, Display *dpy)
{
    platform::capture::FastCapture c;
    if (!c.open())
        return;
    std::vector<double> wait, read, whole, pointer;
    uint32_t *pixels = nullptr;
    int pitch = 0;
    QRect grabbed;
    c.waitForChange(0);
    for (int i = 0; i < frames; ++i) {
        nudgePointer(dpy, i);
        double t = nowMs();
        c.waitForChange(200);
        wait.push_back(nowMs() - t);
        t = nowMs();
        c.grab(0, g_screen, &pixels, &pitch, &grabbed);
        read.push_back(nowMs() - t);
        // The same read when everything changed (the first frame, or motion all over).
        c.markChanged(0, g_screen);
        t = nowMs();
        c.grab(0, g_screen, &pixels, &pitch, &grabbed);
        whole.push_back(nowMs() - t);
        t = nowMs();
        platform::capture::CursorImage image;
        bool changed = false;
        c.cursor(&image, &changed);
        pointer.push_back(nowMs() - t);
    }
    // Per frame the grabber also reads the monitor layout (one request with its answer) and asks
    // where the pointer is (another); without the pointer ffmpeg makes only the image request.
    std::vector<double> layout, roundTrip;
    for (int i = 0; i < frames; ++i) {
        double t = nowMs();
        platform::monitors();
        layout.push_back(nowMs() - t);
        t = nowMs();
        XSync(dpy, False);
        roundTrip.push_back(nowMs() - t);
    }
    std::printf("  where the shared-memory frame's time goes (p50 / p99 ms): wait with a change "
                "pending (one pointer query) %.3f / %.3f, screen read (the server copies what "
                "changed into the shared pixmap) %.3f / %.3f, the same read when the whole screen "
                "changed %.3f / %.3f, pointer %.3f / %.3f, monitor layout %.3f / %.3f; one bare "
                "request with its answer %.3f / %.3f\n",
                bench::percentile(wait, 50), bench::percentile(wait, 99), bench::percentile(read, 50),
                bench::percentile(read, 99), bench::percentile(whole, 50), bench::percentile(whole, 99),
                bench::percentile(pointer, 50), bench::percentile(pointer, 99), bench::percentile(layout, 50),
                bench::percentile(layout, 99), bench::percentile(roundTrip, 50), bench::percentile(roundTrip, 99));
}

// The change wait: a drawing is sent to the server at t0 while the capture waits; the latency
// is when the wait ends. The pointer is asked for all the while, which is what
// pulls events into Xlib's queue behind the poll's back.
std::vector<double> changeWait(int samples)
{
    std::vector<double> out;
    platform::capture::FastCapture c;
    if (!c.open())
        return out;
    Display *dpy = platform::x11::openDisplay();
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    c.waitForChange(0);
    while (c.waitForChange(50) == platform::capture::FastCapture::WaitResult::Changed) {
    }
    std::atomic<double> drawnAt{0};
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        unsigned seed = 7;
        for (int i = 0; i < samples && !stop; ++i) {
            seed = seed * 1103515245u + 12345u;
            std::this_thread::sleep_for(std::chrono::microseconds(15000 + (seed >> 8) % 10000));
            // The time is taken as the drawing is sent: a wait can end before XSync returns.
            drawnAt = nowMs();
            XSetForeground(dpy, gc, (i & 1) ? 0xFF8000 : 0x0080FF);
            XFillRectangle(dpy, root, gc, 1700, 50, 16, 16);
            XSync(dpy, False);
        }
        stop = true;
    });
    double last = 0;
    while (!stop) {
        if (c.waitForChange(200) != platform::capture::FastCapture::WaitResult::Changed)
            continue;
        const double now = nowMs(), t0 = drawnAt;
        if (t0 > last) {
            out.push_back(qMax(0.0, now - t0));
            last = t0;
        }
    }
    drawer.join();
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
    return out;
}

// A target row: each round's ratio of ours to its reference (wall and cpu+X), the verdict on the
// median of the rounds, printed with their range.
struct TargetRow
{
    QByteArray name, reference;
    double limit = 1.0;
    std::vector<double> wall, total;
    void add(const Figures &ours, const Figures &ref)
    {
        if (!ours.ok || !ref.ok || !(ref.wallMean > 0))
            return;
        wall.push_back(ours.wallMean / ref.wallMean);
        const double refTotal = ref.cpu + qMax(0.0, ref.xcpu);
        if (refTotal > 0)
            total.push_back((ours.cpu + qMax(0.0, ours.xcpu)) / refTotal);
    }
    bool print() const
    {
        const bench::Spread w = bench::spreadOf(wall), t = bench::spreadOf(total);
        const bool held = w.rounds > 0 && t.rounds > 0 && w.median <= limit && t.median <= limit;
        std::printf("  target %s <= %.2fx %s, wall and cpu+X: wall %s, cpu+X %s: %s\n", name.constData(), limit,
                    reference.constData(), bench::spreadText(w).constData(), bench::spreadText(t).constData(),
                    w.rounds ? bench::verdict(held) : "no reference");
        return held || w.rounds == 0;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? qMax(20, atoi(argv[1])) : 300;
    Display *dpy = platform::x11::openDisplay();
    if (!dpy) {
        std::fprintf(stderr, "bench_capture: no X display\n");
        return 1;
    }
    g_xpid = bench::xServerPid();
    g_screen = platform::primaryMonitorRect();
    std::printf("capture per %dx%d frame of the primary monitor, %d frames per run (%s); X server CPU %s\n",
                g_screen.width(), g_screen.height(), frames, bench::machineLoad().constData(),
                g_xpid ? "from the lab's Xvfb" : "not measured (run inside the lab: ./dev bench)");
    std::printf("ours: the grabbing thread's CPU and the wall time of each grab (while a scene moves, "
                "from the moment a repaint is done: our grabber reads only changed pictures); ffmpeg: "
                "the whole process, the difference of a %d-frame and a %d-frame run; %d alternating "
                "rounds, each figure the median of its rounds on both sides; each target the median "
                "of the rounds' ratios, with their range\n",
                kFewFrames, kFewFrames + frames, kRounds);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        std::printf("(ffmpeg not found: no reference for the shared-memory path)\n");

    const QRect partArea(g_screen.x() + 100, g_screen.y() + 100, 960, 540);
    std::printf("while a scene moves, its own drawing is taken out of the X server's CPU: before each "
                "round, the server's CPU per repaint with nobody reading the screen, times the "
                "repaints made during each run of the round\n\n");

    bool held = true;
    for (int scene = 0; scene < 3; ++scene) {
        const bool part = scene == 0, whole = scene == 1, still = scene == 2;
        Animator anim(whole ? g_screen : partArea);
        if (!still) {
            anim.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::vector<double> sceneCosts;
        const auto roundCost = [&] {
            if (still)
                return 0.0;
            sceneCosts.push_back(sceneCost());
            return sceneCosts.back();
        };
        std::printf("== %s\n", part    ? "part of the screen moving (a 960x540 area repainted, a 1 ms "
                                         "pause, repainted...)"
                               : whole ? "the whole screen moving (repainted, a 1 ms pause, "
                                         "repainted...)"
                                       : "still screen (the pointer steps one pixel per frame; "
                                         "the server's cost of the steps measured alone, taken out)");
        printHeader();
        for (int pointer = 0; pointer < 2; ++pointer) {
            // Rounds of the reference's short and long run and then ours, so that a burst of
            // other load hits both sides alike; medians over the rounds on both sides.
            RefRuns refRuns, areaRuns;
            std::vector<Figures> ourRuns, bareRuns;
            for (int i = 0; i < kRounds; ++i) {
                const double cost = roundCost();
                if (!ffmpeg.isEmpty()) {
                    ffmpegRound(ffmpeg, frames, pointer, g_screen, cost, &refRuns);
                    // What our grabber reads while part of the screen moves: that part.
                    if (part)
                        ffmpegRound(ffmpeg, frames, pointer, partArea, cost, &areaRuns);
                }
                ourRuns.push_back(oursShm(frames, pointer, still, cost, dpy));
                // Where the whole screen changes, any reader copies all of it: the bare copy
                // into shared memory, timed as ours, is the floor.
                if (whole && !pointer)
                    bareRuns.push_back(bareShmGetImage(frames, cost));
            }
            const Figures ref = ffmpegFigures(refRuns, frames);
            const Figures ours = medianRun(ourRuns);
            TargetRow target;
            target.name = QByteArray(part    ? "part moving"
                                     : whole ? "whole screen moving"
                                             : "still")
                          + (pointer ? ", pointer" : "");
            if (part) {
                const Figures area = ffmpegFigures(areaRuns, frames);
                printRow(pointer ? "ffmpeg, whole screen, pointer" : "ffmpeg x11grab, whole screen", ref, nullptr);
                printRow(pointer ? "ffmpeg, 960x540 area, pointer" : "ffmpeg x11grab, 960x540 area", area, nullptr);
                printRow(pointer ? "shared memory, pointer" : "shared memory", ours, &area);
                std::printf("  (ours reads the 960x540 area that changed and hands out the whole "
                            "screen; x11grab's whole-screen run reads all of it, so the reference is "
                            "x11grab reading that area: the same copy by the server)\n");
                target.reference = "x11grab reading the moving area";
                for (size_t i = 0; i < ourRuns.size(); ++i)
                    target.add(ourRuns[i], ffmpegRoundFigures(areaRuns, i, frames));
            } else {
                printRow(pointer ? "ffmpeg x11grab, pointer (ref)" : "ffmpeg x11grab (ref)", ref, nullptr);
                printRow(pointer ? "shared memory, pointer" : "shared memory", ours, &ref);
            }
            if (whole && !pointer) {
                const Figures floor = medianRun(bareRuns);
                printRow("bare XShmGetImage (floor)", floor, &ref);
                // When everything changed, the server's full-screen copy is what every reader
                // pays: the target is that floor, not a peer.
                target.reference = "the bare XShmGetImage (the floor)";
                target.limit = 1.05;
                for (size_t i = 0; i < ourRuns.size() && i < bareRuns.size(); ++i)
                    target.add(ourRuns[i], bareRuns[i]);
            } else if (!part) {
                target.reference = pointer ? "x11grab with the pointer" : "x11grab";
                for (size_t i = 0; i < ourRuns.size(); ++i)
                    target.add(ourRuns[i], ffmpegRoundFigures(refRuns, i, frames));
            }
            held = target.print() && held;
        }
        if (!still)
            motionSplit(frames);
        if (part) {
            // Alternating runs, the median of each: the fallback's cost swings with the machine.
            std::vector<Figures> bareRuns, plainRuns, pointerRuns;
            for (int i = 0; i < kRounds; ++i) {
                const double cost = roundCost();
                bareRuns.push_back(bareXGetImage(frames / 6, cost));
                plainRuns.push_back(oursPlain(frames / 6, false, cost));
                pointerRuns.push_back(oursPlain(frames / 6, true, cost));
            }
            const Figures bare = medianRun(bareRuns), plain = medianRun(plainRuns),
                          plainPointer = medianRun(pointerRuns);
            printRow("bare XGetImage loop (ref)", bare, nullptr);
            printRow("XGetImage grabber", plain, &bare);
            printRow("XGetImage grabber, pointer", plainPointer, &bare);
            std::printf("  (both read the whole screen with XGetImage's request into a buffer they "
                        "keep)\n");
        }
        anim.stop();
        if (!sceneCosts.empty())
            std::printf("  the scene's own drawing: %.3f ms of X server CPU per repaint (the median of "
                        "%zu measurements from %.3f to %.3f)\n",
                        bench::percentile(sceneCosts, 50), sceneCosts.size(),
                        *std::min_element(sceneCosts.begin(), sceneCosts.end()),
                        *std::max_element(sceneCosts.begin(), sceneCosts.end()));
        std::printf("\n");
    }
    breakdown(frames, dpy);

    const std::vector<double> waits = changeWait(400);
    const double p99 = bench::percentile(waits, 99);
    std::printf("\nchange wait: drawing sent to the server -> the wait ends, %zu changes: p50 %.2f ms, "
                "p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                waits.size(), bench::percentile(waits, 50), bench::percentile(waits, 90), p99,
                bench::percentile(waits, 100));

    std::printf("\ntargets: every capture row above (%s); change-wait p99 <= 3 ms (%s)\n",
                ffmpeg.isEmpty() ? "no reference" : bench::verdict(held), bench::verdict(p99 <= 3.0));
    XCloseDisplay(dpy);
    return 0;
}
