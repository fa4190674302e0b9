// The whole video pipeline on the lab's screen: desktop_namager with the fast grabber
// (desktop_dxgicapture) and the software encoder (FFEncoder) sends to a receiver at 30 fps,
// beside ffmpeg's x11grab + libx264 with the same x264 settings, size and thread count sending
// raw H.264 to a TCP socket. Both sides in the same run, in alternating rounds.
//
// Two scenes: full-screen motion, and a still desktop where only a clock and a typing cursor
// change. Each figure is taken the same way on both sides, over the same window of each run
// (after a warm-up): CPU per frame (user + system of the process, from /proc, and the X server's
// CPU spent for it: its CPU over the window less what the scene's own drawing costs it, measured
// alone), latency from the moment the picture is read from the screen to the receiver's last byte
// of that frame, and frames late against the configured rate.
//
// Where our time goes is read from inside the running pipeline (hooks.h): the grab split into the
// wait for a change, the server's copy and the pointer; libyuv's conversion and x264 as FFEncoder
// calls them; the send; the loop's own work between frames.
//
// The picture is drawn by a child process (this program with --animate) and the receivers are
// child processes too (--receive, --receive-raw), so what is counted for each side is its own.
//
// Then the real client: the cast controller as bench/app starts it, in a process of its own,
// casting 60 Hz content to the fake receiver beside ffmpeg doing the same, with the latency taken
// from a change painted to the receiver holding a frame that shows it (../common/castrun.h).
// Each scene's cost to the X server is measured before each round; each verdict is on the median
// of the rounds, printed with their range.
#include "mirror/video/desktop_dccapture.h"
#include "mirror/video/desktop_dxgicapture.h"
#include "mirror/video/desktop_namager.h"
#include "mirror/video/ffencoder.h"
#include "mirror/video/iscreengrabber.h"

#include "bench/common/castrun.h"
#include "bench/common/measure.h"
#include "bench/common/x264args.h"
#include "hooks.h"

#include "foundation/settings.h"
#include "platform/screen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTime>
#include <QTimer>
#include <QWidget>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kFps = 30;
constexpr double kWarmupMs = 1500;  // start-up, the first key frame: before the window
constexpr double kWindowMs = 9000;  // what is measured
constexpr int kRounds = 5;          // per side and scene, alternating with the reference
const char *const kAddress = "127.0.14.1";
constexpr int kReferencePort = 51031;
const double kPeriodMs = 1000.0 / kFps;

double realtimeMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// ---- the picture (child process) ------------------------------------------------------------

class Scene : public QWidget
{
public:
    explicit Scene(bool motion)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint),
          motion(motion)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        QImage tile(256, 256, QImage::Format_RGB32);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                tile.setPixel(x, y, qRgb((x * 3 + y) & 255, ((x ^ y) & 127) + 60, ((x / 32 + y / 32) & 1) ? 200 : 60));
        texture = QPixmap::fromImage(tile);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            ++tick;
            if (this->motion) {
                update();
            } else {
                // A clock in the corner and a typing cursor: two small regions.
                update(QRect(width() - 160, height() - 36, 150, 30));
                update(QRect(330 + (tick / 15 % 80) * 9 - 9, 600, 30, 18));
            }
        });
        timer.start(1000 / kFps);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        if (motion) {
            const int ox = (tick * 17) % 256, oy = (tick * 9) % 256;
            p.drawTiledPixmap(rect(), texture, QPoint(ox, oy));
            p.setPen(Qt::white);
            p.setFont(QFont(QStringLiteral("Sans"), 40));
            p.drawText(QRect(0, 0, width(), height()), Qt::AlignCenter, QString::number(tick));
            return;
        }
        const QRect r = event->rect();
        p.fillRect(r, QColor(40, 70, 120));
        p.fillRect(QRect(300, 150, 1200, 750) & r, QColor(245, 245, 245));
        p.setPen(QColor(25, 25, 25));
        p.setFont(QFont(QStringLiteral("Monospace"), 11));
        for (int line = 0; line < 20; ++line)
            p.drawText(330, 200 + line * 22,
                       QStringLiteral("The quick brown fox jumps over the lazy dog, line %1").arg(line));
        const int col = tick / 15 % 80;
        p.drawText(330, 614, QString(col, QLatin1Char('x')));
        if ((tick / 8) % 2 == 0)
            p.fillRect(330 + col * 9, 600, 2, 16, QColor(25, 25, 25));
        p.fillRect(QRect(0, height() - 40, width(), 40) & r, QColor(40, 45, 50));
        p.setPen(Qt::white);
        p.drawText(QRect(width() - 160, height() - 36, 150, 30), Qt::AlignCenter,
                   QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).left(10));
    }

private:
    bool motion;
    int tick = 0;
    QPixmap texture;
    QTimer timer;
};

int animate(int argc, char **argv, bool motion)
{
    QApplication app(argc, argv);
    Scene scene(motion);
    scene.setGeometry(platform::primaryMonitorRect());
    scene.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// ---- the receivers (child processes) ----------------------------------------------------------

// Reads the stream and notes when the last byte of each frame arrived. Ours: the pipeline's
// messages, "us type length" per message, on the monotonic clock (the pipeline's own). Raw: the
// reference's H.264, "us 257 length" per frame on the real-time clock (ffmpeg's frame times).
int receive(const char *address, int port, const char *out, bool raw)
{
    const int server = castrun::listenOn(QString::fromLatin1(address), port);
    if (server < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    const int fd = accept(server, nullptr, nullptr);
    if (fd < 0)
        return 1;
    FILE *f = std::fopen(out, "w");
    if (raw) {
        std::vector<uint8_t> stream;
        std::vector<std::pair<size_t, int64_t>> chunks;  // end offset, arrival (us, real time)
        stream.reserve(64 << 20);
        uint8_t buf[1 << 16];
        ssize_t r;
        while ((r = read(fd, buf, sizeof buf)) > 0) {
            stream.insert(stream.end(), buf, buf + r);
            chunks.emplace_back(stream.size(), int64_t(realtimeMs() * 1000.0));
        }
        const std::vector<size_t> starts = castrun::frameStarts(stream);
        size_t chunk = 0;
        for (size_t k = 0; k < starts.size(); ++k) {
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
            while (chunk < chunks.size() && chunks[chunk].first < end)
                ++chunk;
            if (chunk < chunks.size())
                std::fprintf(f, "%lld 257 %zu\n", static_cast<long long>(chunks[chunk].second), end - starts[k]);
        }
    } else {
        std::vector<char> payload(16 << 20);
        char header[128];
        while (castrun::readFully(fd, header, sizeof header)) {
            uint32_t length = 0;
            uint16_t type = 0;
            std::memcpy(&length, header, 4);
            std::memcpy(&type, header + 4, 2);
            if (length > payload.size() || !castrun::readFully(fd, payload.data(), length))
                break;
            std::fprintf(f, "%lld %u %u\n", static_cast<long long>(bench::nowMs() * 1000.0), type, length);
        }
    }
    std::fclose(f);
    close(fd);
    close(server);
    return 0;
}

struct Arrival
{
    double ms;
    int type;
    qint64 length;
};

std::vector<Arrival> readArrivals(const QString &path, int type)
{
    std::vector<Arrival> list;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(QLatin1Char(' '));
        if (parts.size() == 3 && parts[1].toInt() == type)
            list.push_back({parts[0].toLongLong() / 1000.0, parts[1].toInt(), parts[2].toLongLong()});
    }
    return list;
}

struct Child
{
    QProcess process;
    bool start(const QString &program, const QStringList &args)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (process.canReadLine() && process.readLine().startsWith("ready"))
                return true;
            process.waitForReadyRead(200);
        }
        return false;
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    ~Child() { stop(); }
};

// ---- what one run gives -------------------------------------------------------------------------

long g_xpid = 0;

double xCpuMs()
{
    return g_xpid ? bench::serverCpuMs(g_xpid) : -1;
}

// One moment of a run: the clocks, and the CPU so far of a process, of one of its threads and of
// the X server.
struct Sample
{
    double ms = 0, realMs = 0;  // monotonic, and the same moment on the real-time clock
    double cpu = -1, x = -1, thread = -1;
    static Sample take(long pid, long tid)
    {
        Sample s;
        s.ms = bench::nowMs();
        s.realMs = realtimeMs();
        s.cpu = bench::pidCpuMs(pid);
        s.x = xCpuMs();
        s.thread = tid ? bench::threadCpuMsOf(pid, tid) : -1;
        return s;
    }
};

// CPU of a process and of the X server over a window of a run.
struct Window
{
    Sample start, end;
    void open(long pid, long tid) { start = Sample::take(pid, tid); }
    void close(long pid, long tid) { end = Sample::take(pid, tid); }
};

// Our frame, as the hooks saw it on the pipeline thread (ms).
struct FrameRecord
{
    double readAtMs = 0;   // the picture is read: the server's copy is asked for
    double grabMs = 0;     // the whole grab() call
    double waitMs = 0;     // grab start -> the copy is asked for (the wait for the change)
    double asleepMs = 0;   //   of which asleep, nothing having changed
    double copyMs = 0;     // asked -> done (the server's copy, with the round trip)
    double pointerMs = 0;  // copy done -> grab end (pointer position, shape, painting)
    double shapeMs = 0;    //   of which reading a new shape
    double grabCpuMs = 0;
    double grabEndMs = 0;
    double encodeStartMs = 0, encodeEndMs = 0, encodeCpuMs = 0;
    double convertMs = 0, convertCpuMs = 0, x264Ms = 0, x264CpuMs = 0;
    double loopMs = -1;  // before this frame's grab: last write of the frame before -> grab, less the nap
    double napMs = 0;
    double askMs = 0;  //   of which asking the server for the screen's size
    int writes = 0;    // writes since the grab before (the frame before's send)
};

struct Recorder
{
    std::mutex mutex;
    std::vector<FrameRecord> frames;  // every encode that gave output, in order
    FrameRecord pending;              // the last grab, waiting for its encode
    double lastGrabEndMs = 0;
};

class TimedGrabber : public IScreenGrabber
{
public:
    TimedGrabber(IScreenGrabber *inner, Recorder *r) : inner(inner), r(r) {}
    ~TimedGrabber() override { delete inner; }
    unsigned char *grab() override
    {
        pipehooks::begin(pipehooks::Grab);
        pipehooks::Counters &c = pipehooks::counters();
        const double start = pipehooks::nowMs();
        FrameRecord f;
        if (c.lastWriteEndMs > r->lastGrabEndMs)
            f.loopMs = std::max(0.0, start - c.lastWriteEndMs - c.napMs);
        f.napMs = c.napMs;
        f.askMs = c.askMs;
        f.writes = c.writes;
        c.copyStartMs = c.copyEndMs = -1;
        c.asleepMs = c.shapeMs = c.napMs = c.askMs = 0;
        c.writes = 0;
        const double cpu = pipehooks::threadCpuMs();
        unsigned char *frame = inner->grab();
        const double end = pipehooks::nowMs();
        f.grabCpuMs = pipehooks::threadCpuMs() - cpu;
        pipehooks::begin(pipehooks::Idle);
        f.grabMs = end - start;
        f.grabEndMs = end;
        f.asleepMs = c.asleepMs;
        f.shapeMs = c.shapeMs;
        if (c.copyStartMs >= 0 && c.copyEndMs >= c.copyStartMs) {
            f.readAtMs = c.copyStartMs;
            f.waitMs = c.copyStartMs - start;
            f.copyMs = c.copyEndMs - c.copyStartMs;
            f.pointerMs = end - c.copyEndMs;
        } else {
            // No server copy in this grab: the wait timed out and the picture before is handed
            // out again as it is.
            f.readAtMs = end;
            f.waitMs = f.grabMs;
        }
        std::lock_guard<std::mutex> l(r->mutex);
        r->pending = f;
        r->lastGrabEndMs = end;
        return frame;
    }
    unsigned char *getBuffer() override { return inner->getBuffer(); }
    int getBufferSize() override { return inner->getBufferSize(); }
    void setDrawCursor(int d) override { inner->setDrawCursor(d); }
    IScreenGrabber *inner;
    Recorder *r;
};

class TimedEncoder : public FFEncoder
{
public:
    explicit TimedEncoder(Recorder *r) : r(r) {}
    int encode(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) override
    {
        pipehooks::begin(pipehooks::Encode);
        pipehooks::Counters &c = pipehooks::counters();
        c.convertMs = c.convertCpuMs = c.x264Ms = c.x264CpuMs = 0;
        const double t0 = pipehooks::nowMs(), cpu = pipehooks::threadCpuMs();
        const int result = FFEncoder::encode(bgra, out, outLen, sendHeader);
        const double t1 = pipehooks::nowMs();
        const double used = pipehooks::threadCpuMs() - cpu;
        pipehooks::begin(pipehooks::Idle);
        if (result >= 0 && *outLen > 0) {
            std::lock_guard<std::mutex> l(r->mutex);
            FrameRecord f = r->pending;
            f.encodeStartMs = t0;
            f.encodeEndMs = t1;
            f.encodeCpuMs = used;
            f.convertMs = c.convertMs;
            f.convertCpuMs = c.convertCpuMs;
            f.x264Ms = c.x264Ms;
            f.x264CpuMs = c.x264CpuMs;
            r->frames.push_back(f);
        }
        return result;
    }
    Recorder *r;
};

// One run of one side: the figures over its window.
struct Run
{
    bool ok = false;
    QString note;
    int frames = 0;     // read from the screen within the window
    double cpuMs = -1;  // process CPU per frame
    double xMs = -1;    // X server CPU per frame, the scene's own drawing taken out
    std::vector<double> latency;
    int late = 0;
    double kbitPerSecond = -1;  // what the receiver got of the window's frames
    // Ours only: the window's frames as the hooks saw them, and their send times.
    std::vector<FrameRecord> records;
    std::vector<double> sendMs;
    double threadCpuMs = -1;  // the pipeline thread's CPU per frame
    double totalCpu() const { return cpuMs < 0 ? -1 : cpuMs + std::max(0.0, xMs); }
    double p(double q) const { return bench::percentile(latency, q); }
    double lateShare() const { return frames > 1 ? double(late) / double(frames - 1) : 0; }
};

void finishWindow(Run *run, const Window &w, double sceneXRate)
{
    if (run->frames <= 0)
        return;
    run->cpuMs = (w.end.cpu - w.start.cpu) / run->frames;
    if (w.start.x >= 0 && w.end.x >= 0)
        run->xMs = std::max(0.0, (w.end.x - w.start.x) - sceneXRate * (w.end.ms - w.start.ms)) / run->frames;
}

// Late: a frame read more than half a period after its slot (1.5 periods after the frame before),
// the time the screen had nothing new to send not counted.
int countLate(const std::vector<double> &readAt, const std::vector<double> &idle)
{
    int late = 0;
    for (size_t i = 1; i < readAt.size(); ++i)
        if (readAt[i] - readAt[i - 1] - (i < idle.size() ? idle[i] : 0.0) > kPeriodMs * 1.5)
            ++late;
    return late;
}

Run runOurs(const QString &self, const QString &tmp, double sceneXRate)
{
    Run run;
    const QString arrivals = tmp + QStringLiteral("/ours.txt");
    QFile::remove(arrivals);
    Child receiver;
    if (!receiver.start(self, {QStringLiteral("--receive"), QString::fromLatin1(kAddress),
                               QString::number(desktop_namager::kVideoPort), arrivals})) {
        run.note = QStringLiteral("receiver did not start");
        return run;
    }
    Recorder recorder;
    desktop_namager pipeline(QString::fromLatin1(kAddress));
    desktop_namager::Parts parts;
    parts.hardwareAvailable = [] { return false; };
    parts.makeEncoder = [&recorder](desktop_namager::EncoderKind) -> IScreenEncoder * {
        return new TimedEncoder(&recorder);
    };
    parts.makeGrabber = [&recorder](desktop_namager::GrabberKind kind, unsigned long window) -> IScreenGrabber * {
        // The plain grabber is made only for the stream's first frame; it is not timed.
        if (kind != desktop_namager::GrabberKind::Duplication)
            return new desktop_dccapture(window);
        return new TimedGrabber(new desktop_dxgicapture(window), &recorder);
    };
    pipeline.setParts(parts);
    pipeline.setDrawCursor(true);

    const long pid = getpid();
    const double t0 = bench::nowMs();
    pipeline.startMirror();
    Window w;
    while (bench::nowMs() - t0 < kWarmupMs && pipeline.getErrorCode() == 0)
        usleep(10000);
    w.open(pid, pipehooks::pipelineTid());
    while (bench::nowMs() - w.start.ms < kWindowMs && pipeline.getErrorCode() == 0)
        usleep(10000);
    w.close(pid, pipehooks::pipelineTid());
    pipeline.stopMirror();
    if (pipeline.getErrorCode() != 0) {
        run.note = QStringLiteral("pipeline error %1").arg(pipeline.getErrorCode());
        return run;
    }
    // The receiver writes its notes when the connection ends (the pipeline's socket is gone).
    receiver.process.waitForFinished(10000);
    const std::vector<Arrival> got = readArrivals(arrivals, 257);

    std::lock_guard<std::mutex> l(recorder.mutex);
    // Frames and arrivals are paired in order: every encoded frame is sent, one message each, but
    // for the last one, which the stop may cut short.
    if (got.size() > recorder.frames.size() || recorder.frames.size() > got.size() + 1) {
        run.note = QStringLiteral("%1 frames encoded, %2 received").arg(recorder.frames.size()).arg(got.size());
        return run;
    }
    const size_t n = got.size();
    std::vector<double> readAt, idle;
    double bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        const FrameRecord &f = recorder.frames[i];
        if (f.readAtMs < w.start.ms || f.readAtMs > w.end.ms)
            continue;
        run.records.push_back(f);
        bytes += double(got[i].length);
        run.latency.push_back(got[i].ms - f.readAtMs);
        run.sendMs.push_back(got[i].ms - f.encodeEndMs);
        readAt.push_back(f.readAtMs);
        idle.push_back(f.asleepMs);
    }
    run.frames = int(readAt.size());
    run.kbitPerSecond = bytes * 8.0 / (w.end.ms - w.start.ms);
    run.late = countLate(readAt, idle);
    finishWindow(&run, w, sceneXRate);
    if (run.frames > 0 && w.start.thread >= 0 && w.end.thread >= 0)
        run.threadCpuMs = (w.end.thread - w.start.thread) / run.frames;
    run.ok = run.frames > 0 && pipehooks::installed();
    if (!run.ok)
        run.note = QStringLiteral("no frames measured");
    return run;
}

Run runReference(const QString &self, const QString &tmp, const QString &ffmpeg, const bench::X264Reference &settings,
                 double sceneXRate)
{
    Run run;
    if (ffmpeg.isEmpty()) {
        run.note = QStringLiteral("ffmpeg not found");
        return run;
    }
    const QString arrivals = tmp + QStringLiteral("/reference.txt");
    const QString log = tmp + QStringLiteral("/ffmpeg.log");
    QFile::remove(arrivals);
    Child receiver;
    if (!receiver.start(self, {QStringLiteral("--receive-raw"), QString::fromLatin1(kAddress),
                               QString::number(kReferencePort), arrivals})) {
        run.note = QStringLiteral("receiver did not start");
        return run;
    }
    const QRect screen = platform::primaryMonitorRect();
    // A little longer than our run, so that the window ends before ffmpeg does.
    const int frames = int((kWarmupMs + kWindowMs + 1000) / kPeriodMs);
    // -copyts -debug_ts: every frame's time as x11grab took it (the real-time clock, just before
    // its read), printed as the demuxer hands it on; no frame is dropped or repeated on the way.
    QStringList args{"-hide_banner",
                     "-nostdin",
                     "-nostats",
                     "-loglevel",
                     "info",
                     "-copyts",
                     "-debug_ts",
                     "-f",
                     "x11grab",
                     "-draw_mouse",
                     "1",
                     "-framerate",
                     QString::number(kFps),
                     "-video_size",
                     QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()),
                     "-i",
                     qEnvironmentVariable("DISPLAY") + QStringLiteral("+%1,%2").arg(screen.x()).arg(screen.y()),
                     "-frames:v",
                     QString::number(frames),
                     "-fps_mode",
                     "passthrough",
                     "-pix_fmt",
                     "yuv420p"};
    args += settings.args;
    args += QStringList{"-flush_packets", "1", "-f", "h264",
                        QStringLiteral("tcp://%1:%2").arg(QString::fromLatin1(kAddress)).arg(kReferencePort)};
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(log);
    p.start(ffmpeg, args);
    if (!p.waitForStarted(10000)) {
        run.note = QStringLiteral("ffmpeg did not start");
        return run;
    }
    const long pid = long(p.processId());
    const double t0 = bench::nowMs();
    Window w;
    while (bench::nowMs() - t0 < kWarmupMs && p.state() == QProcess::Running)
        usleep(10000);
    w.open(pid, 0);
    while (bench::nowMs() - w.start.ms < kWindowMs && p.state() == QProcess::Running)
        usleep(10000);
    w.close(pid, 0);
    const bool wholeWindow = p.state() == QProcess::Running;
    if (!p.waitForFinished(60000) || p.exitCode() != 0 || !wholeWindow) {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        run.note = QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(f.readAll().right(400));
        return run;
    }
    receiver.process.waitForFinished(10000);

    std::vector<double> pts;  // ms, real time
    {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        const QRegularExpression line(QStringLiteral("^demuxer -> ist_index:0 type:video .* pkt_pts:(\\d+) "));
        while (!f.atEnd()) {
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(f.readLine()));
            if (m.hasMatch())
                pts.push_back(m.captured(1).toDouble() / 1000.0);
        }
    }
    const std::vector<Arrival> got = readArrivals(arrivals, 257);
    // Paired in order too: ffmpeg drops and repeats nothing (passthrough), x264 gives one packet
    // per frame; the demuxer may have read a frame or two more than were encoded.
    if (got.size() > pts.size() || pts.size() > got.size() + 2) {
        run.note = QStringLiteral("%1 frame times, %2 frames received").arg(pts.size()).arg(got.size());
        return run;
    }
    const size_t n = got.size();
    std::vector<double> readAt;
    double bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        if (pts[i] < w.start.realMs || pts[i] > w.end.realMs)
            continue;
        run.latency.push_back(got[i].ms - pts[i]);
        bytes += double(got[i].length);
        readAt.push_back(pts[i]);
    }
    run.frames = int(readAt.size());
    run.kbitPerSecond = bytes * 8.0 / (w.end.ms - w.start.ms);
    run.late = countLate(readAt, {});
    finishWindow(&run, w, sceneXRate);
    run.ok = run.frames > 0;
    if (!run.ok)
        run.note =
            QStringLiteral("no frames measured (%1 frame times, %2 frames received)").arg(pts.size()).arg(got.size());
    return run;
}

// The X server's CPU per ms while the scene draws and nothing reads it.
double sceneXRate()
{
    if (!g_xpid)
        return 0;
    usleep(300000);
    const double x0 = xCpuMs(), t0 = bench::nowMs();
    usleep(1500000);
    return std::max(0.0, xCpuMs() - x0) / (bench::nowMs() - t0);
}

// What the pipeline's loop asks before every grab, each call timed alone on this thread as the
// loop makes it: the extend-screen setting (twice: the loop's own check and the capture size's),
// the primary monitor's rectangle (the capture size), and the secure-desktop flag (a shared
// memory block looked up by key).
void loopChecks()
{
    const int rounds = 300;
    const auto time = [&](auto call, double *wall, double *cpu) {
        call();
        const double t0 = bench::nowMs(), c0 = bench::threadCpuMs();
        for (int i = 0; i < rounds; ++i)
            call();
        *wall = (bench::nowMs() - t0) / rounds;
        *cpu = (bench::threadCpuMs() - c0) / rounds;
    };
    double settingWall = 0, settingCpu = 0, rectWall = 0, rectCpu = 0, flagWall = 0, flagCpu = 0;
    time([] { return getExtendScreenEnable(); }, &settingWall, &settingCpu);
    time([] { return platform::primaryMonitorRect(); }, &rectWall, &rectCpu);
    QSharedMemory flag(QStringLiteral("quorix_desktop_uac_visible"));
    time(
        [&] {
            if (flag.attach(QSharedMemory::ReadWrite))
                flag.detach();
        },
        &flagWall, &flagCpu);
    std::printf("the loop's own work before each grab, each call timed alone (wall / cpu ms): the "
                "extend-screen setting read twice (the settings file opened and parsed each time) "
                "2 x %.3f / %.3f, the primary monitor's rectangle (two requests with their answers) "
                "%.3f / %.3f, the secure-desktop flag looked up %.3f / %.3f: %.3f / %.3f in all\n",
                settingWall, settingCpu, rectWall, rectCpu, flagWall, flagCpu, 2 * settingWall + rectWall + flagWall,
                2 * settingCpu + rectCpu + flagCpu);
}

// The run whose figure is the median of the rounds.
const Run *medianBy(const std::vector<Run> &runs, double (*key)(const Run &))
{
    std::vector<const Run *> ok;
    for (const Run &r : runs)
        if (r.ok)
            ok.push_back(&r);
    if (ok.empty())
        return nullptr;
    std::sort(ok.begin(), ok.end(), [key](const Run *a, const Run *b) { return key(*a) < key(*b); });
    return ok[(ok.size() - 1) / 2];
}

double medianOf(const std::vector<Run> &runs, double (*key)(const Run &))
{
    const Run *r = medianBy(runs, key);
    return r ? key(*r) : NAN;
}

QByteArray num(double v, int precision = 2)
{
    return std::isnan(v) || v < 0 ? QByteArray("-") : QByteArray::number(v, 'f', precision);
}

// The parts of our frames' latency, as means over a set of frames (ms).
struct LatencyParts
{
    double read = 0, copy = 0, pointer = 0, toEncoder = 0, encode = 0, convert = 0, x264 = 0, send = 0;
    double total() const { return read + toEncoder + encode + send; }
    // The largest part, named.
    QByteArray largest() const
    {
        const std::pair<double, const char *> parts[] = {{read, "the read (the server's copy and the pointer)"},
                                                         {convert, "the libyuv conversion"},
                                                         {x264, "x264"},
                                                         {send, "the send"},
                                                         {encode - convert - x264, "the rest of the encode"},
                                                         {toEncoder, "grab to encode"}};
        const auto *m = std::max_element(std::begin(parts), std::end(parts));
        return QByteArray(m->second) + " " + num(m->first) + " ms";
    }
};

LatencyParts latencyParts(const Run &r, double fromLatency)
{
    LatencyParts p;
    int n = 0;
    for (size_t i = 0; i < r.records.size(); ++i) {
        if (r.latency[i] < fromLatency)
            continue;
        const FrameRecord &f = r.records[i];
        p.copy += f.copyMs;
        p.pointer += f.pointerMs;
        p.read += f.grabEndMs - f.readAtMs;
        p.toEncoder += f.encodeStartMs - f.grabEndMs;
        p.encode += f.encodeEndMs - f.encodeStartMs;
        p.convert += f.convertMs;
        p.x264 += f.x264Ms;
        p.send += r.sendMs[i];
        ++n;
    }
    if (n > 0) {
        for (double *v : {&p.read, &p.copy, &p.pointer, &p.toEncoder, &p.encode, &p.convert, &p.x264, &p.send})
            *v /= n;
    }
    return p;
}

// Our process CPU per frame by where it is spent (ms).
struct CpuParts
{
    double grab = 0, convert = 0, x264Call = 0, encodeRest = 0, sendAndLoop = -1, otherThreads = -1;
    QByteArray largest() const
    {
        const double x264 = x264Call + std::max(0.0, otherThreads);
        const std::pair<double, const char *> parts[] = {{grab, "the grab"},
                                                         {convert, "the libyuv conversion"},
                                                         {x264, "x264 (its slice threads and the call)"},
                                                         {sendAndLoop, "the send and the loop"}};
        const auto *m = std::max_element(std::begin(parts), std::end(parts));
        return QByteArray(m->second) + " " + num(m->first) + " ms";
    }
};

template <typename F>
double meanOf(const std::vector<FrameRecord> &records, F field)
{
    std::vector<double> v;
    for (const FrameRecord &f : records)
        v.push_back(field(f));
    return bench::mean(v);
}

CpuParts cpuParts(const Run &r)
{
    CpuParts c;
    const std::vector<FrameRecord> &f = r.records;
    c.grab = meanOf(f, [](const FrameRecord &x) { return x.grabCpuMs; });
    c.convert = meanOf(f, [](const FrameRecord &x) { return x.convertCpuMs; });
    c.x264Call = meanOf(f, [](const FrameRecord &x) { return x.x264CpuMs; });
    const double encode = meanOf(f, [](const FrameRecord &x) { return x.encodeCpuMs; });
    c.encodeRest = std::max(0.0, encode - c.convert - c.x264Call);
    if (r.threadCpuMs >= 0) {
        c.sendAndLoop = std::max(0.0, r.threadCpuMs - c.grab - encode);
        c.otherThreads = std::max(0.0, r.cpuMs - r.threadCpuMs);
    }
    return c;
}

// Where our time goes, from one round's frames.
void whereTheTimeGoes(const char *scene, const Run &r)
{
    const std::vector<FrameRecord> &f = r.records;
    if (f.empty())
        return;
    std::vector<double> loops, asks;
    for (const FrameRecord &x : f) {
        if (x.loopMs >= 0) {
            loops.push_back(x.loopMs);
            asks.push_back(x.askMs);
        }
    }
    const LatencyParts all = latencyParts(r, -1);
    const LatencyParts slow = latencyParts(r, r.p(95));
    const double grab = meanOf(f, [](const FrameRecord &x) { return x.grabMs; });
    const double wait = meanOf(f, [](const FrameRecord &x) { return x.waitMs; });
    const double asleep = meanOf(f, [](const FrameRecord &x) { return x.asleepMs; });
    const double shape = meanOf(f, [](const FrameRecord &x) { return x.shapeMs; });
    const double nap = meanOf(f, [](const FrameRecord &x) { return x.napMs; });
    const double writes = meanOf(f, [](const FrameRecord &x) { return double(x.writes); });
    const CpuParts c = cpuParts(r);
    std::printf("%s, ours (the round with the median p50, %d frames), per frame:\n", scene, r.frames);
    const auto latencyLine = [](const char *what, const LatencyParts &p) {
        std::printf("  %s %.2f ms = read %.2f (the server's copy %.2f + pointer %.2f) + to the encoder "
                    "%.2f + encode %.2f (libyuv conversion %.2f, x264 %.2f, the rest %.2f) + send to the "
                    "receiver's last byte %.2f\n",
                    what, p.total(), p.read, p.copy, p.pointer, p.toEncoder, p.encode, p.convert, p.x264,
                    std::max(0.0, p.encode - p.convert - p.x264), p.send);
    };
    latencyLine("latency, mean:", all);
    latencyLine("latency, the slowest 5% (from p95), mean:", slow);
    std::printf("  pipeline thread, wall: grab %.2f = wait for the change %.2f (of it asleep with "
                "nothing new %.2f) + the server's copy %.2f + pointer %.2f (of it reading a new shape "
                "%.2f); encode %.2f; send %.2f (%.0f writes); the loop's own work before the grab %.2f "
                "(of it asking the server for the screen's size %.2f); paced asleep %.2f\n",
                grab, wait, asleep, all.copy, all.pointer, shape, all.encode, all.send, writes, bench::mean(loops),
                bench::mean(asks), nap);
    std::printf("  cpu %.2f = pipeline thread %s (grab %.2f, libyuv conversion %.2f, x264 call %.2f, "
                "encode rest %.2f, send and loop %s) + other threads (x264's slices) %s; the X server "
                "%s for it\n",
                r.cpuMs, num(r.threadCpuMs).constData(), c.grab, c.convert, c.x264Call, c.encodeRest,
                num(c.sendAndLoop).constData(), num(c.otherThreads).constData(), num(r.xMs).constData());
}

// The real client casting (as bench/app starts it: the cast controller in a process of its own, to
// the fake receiver) beside ffmpeg, on the lab's screen with 60 Hz content: latency from a change
// painted to the receiver holding a frame that shows it (castrun.h says how).
void clientRows(const QString &ffmpeg, QList<QByteArray> *verdicts)
{
    // The client runs only inside the lab's namespaces.
    if (!qEnvironmentVariableIsSet("NORVALT_LAB_DIR")) {
        std::printf("\nthe whole client casting: skipped (needs the lab: ./dev bench pipeline)\n");
        return;
    }
    castrun::Options o;
    o.display = qEnvironmentVariable("DISPLAY");
    o.xPid = g_xpid;
    o.screen = platform::primaryMonitorRect().size();
    o.address = QString::fromLatin1(kAddress);
    o.fps = kFps;
    castrun::Painter painter(o);
    if (!painter.running()) {
        std::printf("client  | the painter did not start\n");
        return;
    }
    std::vector<castrun::Result> ours, refs;
    for (int round = 0; round < kRounds; ++round) {
        const double rate = castrun::serverRate(o);
        if (round % 2 == 0) {
            ours.push_back(castrun::runClient(o, &painter, rate));
            refs.push_back(castrun::runFfmpeg(o, &painter, rate, ffmpeg));
        } else {
            refs.push_back(castrun::runFfmpeg(o, &painter, rate, ffmpeg));
            ours.push_back(castrun::runClient(o, &painter, rate));
        }
    }
    std::printf("\nthe whole client casting (60 Hz content; latency from the change painted to the receiver "
                "holding a frame that shows it)\n");
    std::printf("%-7s %-6s | %6s %7s | %8s %8s %8s | %7s %7s\n", "scene", "side", "fps", "kbit/s", "cpu ms/s", "X ms/s",
                "cpu+X", "p50 ms", "p99 ms");
    const auto row = [](const char *side, const std::vector<castrun::Result> &runs) {
        const auto med = [&](double (*f)(const castrun::Result &)) {
            std::vector<double> v;
            for (const castrun::Result &r : runs)
                if (r.ok)
                    v.push_back(f(r));
            return bench::spreadOf(v).median;
        };
        std::printf("%-7s %-6s | %6.1f %7.0f | %8.1f %8.1f %8.1f | %7.1f %7.1f\n", "client", side,
                    med([](const castrun::Result &r) { return r.framesPerS; }),
                    med([](const castrun::Result &r) { return r.kbitPerS; }),
                    med([](const castrun::Result &r) { return r.cpuPerS; }),
                    med([](const castrun::Result &r) { return r.xPerS; }),
                    med([](const castrun::Result &r) { return r.total(); }),
                    med([](const castrun::Result &r) { return bench::percentile(r.latency, 50); }),
                    med([](const castrun::Result &r) { return bench::percentile(r.latency, 99); }));
    };
    row("ours", ours);
    row("ffmpeg", refs);
    for (size_t i = 0; i < ours.size(); ++i) {
        if (!ours[i].ok)
            std::printf("  (round %zu, ours failed: %s)\n", i + 1, qPrintable(ours[i].note));
        if (!refs[i].ok)
            std::printf("  (round %zu, ffmpeg failed: %s)\n", i + 1, qPrintable(refs[i].note));
    }
    std::vector<double> cpu, p50, p99;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (!ours[i].ok || !refs[i].ok)
            continue;
        cpu.push_back(ours[i].total() / refs[i].total());
        p50.push_back(bench::percentile(ours[i].latency, 50) / bench::percentile(refs[i].latency, 50));
        p99.push_back(bench::percentile(ours[i].latency, 99) / bench::percentile(refs[i].latency, 99));
    }
    const bench::Spread c = bench::spreadOf(cpu), l50 = bench::spreadOf(p50), l99 = bench::spreadOf(p99);
    const auto held = [](const bench::Spread &s, double limit) {
        return s.rounds ? bench::verdict(s.median <= limit) : "no reference";
    };
    *verdicts << "client: cpu+X " + bench::spreadText(c) + " ffmpeg (<= 0.80x): " + held(c, 0.8) + "; latency p50 "
                     + bench::spreadText(l50) + " ffmpeg's (<= 1.00x): " + held(l50, 1.0) + "; p99 "
                     + bench::spreadText(l99) + " ffmpeg's (<= 1.00x): " + held(l99, 1.0);
}

}  // namespace

int main(int argc, char **argv)
{
    const int child = castrun::childMain(argc, argv);
    if (child >= 0)
        return child;
    if (argc >= 3 && std::strcmp(argv[1], "--animate") == 0)
        return animate(argc, argv, std::strcmp(argv[2], "motion") == 0);
    if (argc >= 5 && std::strcmp(argv[1], "--receive") == 0)
        return receive(argv[2], std::atoi(argv[3]), argv[4], false);
    if (argc >= 5 && std::strcmp(argv[1], "--receive-raw") == 0)
        return receive(argv[2], std::atoi(argv[3]), argv[4], true);

    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        std::printf("needs an X display (run through ./dev bench pipeline)\n");
        return 1;
    }
    setExtendScreenEnable(0);
    QTemporaryDir tmp;
    QDir::setCurrent(tmp.path());
    {
        QFile ini(QStringLiteral("Quorix.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QByteArray("[Video]\nfps=") + QByteArray::number(kFps) + "\n");
    }
    g_xpid = bench::xServerPid();
    const QString self = QCoreApplication::applicationFilePath();
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QRect screen = platform::primaryMonitorRect();
    const bench::X264Reference settings = bench::x264Reference(screen.width(), screen.height(), kFps);

    std::printf("Video pipeline, %dx%d at %d fps to a receiver over TCP (loopback); %d rounds per side "
                "and scene, alternating; each run %.1f s of start-up, then a %.0f s window measured (%s)\n",
                screen.width(), screen.height(), kFps, kRounds, kWarmupMs / 1000, kWindowMs / 1000,
                bench::machineLoad().constData());
    std::printf("ours: desktop_namager, fast grabber (shared pixmap, the server copies what changed, "
                "pointer painted in) and FFEncoder (libyuv BGRA->I420 on the pipeline thread, then x264)\n");
    std::printf("reference: %s -f x11grab -draw_mouse 1 -> BGRA->yuv420p by libswscale with its default "
                "(bicubic), one thread in its filter graph -> %s -> raw H.264 to a TCP socket\n",
                ffmpeg.isEmpty() ? "(ffmpeg not found)" : qPrintable(ffmpeg), qPrintable(settings.text));
    std::printf("cpu: user+system of the process over the window; X: the X server's over the window, "
                "less the scene's own drawing measured alone (%s); latency: the picture read from the "
                "screen (ours: the server's copy asked for; ffmpeg: its frame time, just before its "
                "read) -> the receiver's last byte of the frame; late: read more than half a period "
                "after its slot (time with nothing new on the screen not counted)\n",
                g_xpid ? "the lab's Xvfb" : "not measured outside the lab");
    std::printf("targets: cpu+X <= 0.8x the reference, p50 <= 12 ms, p99 <= 25 ms, late <= 1%%\n\n");
    std::printf("%-7s %-5s | %6s %7s | %8s %8s %8s | %7s %7s %6s\n", "scene", "side", "frames", "kbit/s", "cpu ms/f",
                "X ms/f", "cpu+X", "p50 ms", "p99 ms", "late");
    std::printf("---------------------------------------------------------------------------------------\n");

    int rc = 0;
    std::vector<std::pair<QByteArray, Run>> breakdowns;
    QList<QByteArray> verdicts;
    for (const char *scene : {"motion", "still"}) {
        Child animator;
        if (!animator.start(self, {QStringLiteral("--animate"), QString::fromLatin1(scene)})) {
            std::printf("%-7s | animator did not start\n", scene);
            rc = 1;
            continue;
        }
        std::vector<Run> ours, refs;
        std::vector<double> xRates;
        for (int round = 0; round < kRounds; ++round) {
            // The scene's cost to the server drifts with the machine: measured before each round,
            // for both sides of it.
            const double xRate = sceneXRate();
            xRates.push_back(xRate);
            // Alternating which side goes first, so a burst of other load hits both alike.
            if (round % 2 == 0) {
                ours.push_back(runOurs(self, tmp.path(), xRate));
                refs.push_back(runReference(self, tmp.path(), ffmpeg, settings, xRate));
            } else {
                refs.push_back(runReference(self, tmp.path(), ffmpeg, settings, xRate));
                ours.push_back(runOurs(self, tmp.path(), xRate));
            }
        }
        animator.stop();
        const auto cpuKey = [](const Run &r) { return r.totalCpu(); };
        const auto procKey = [](const Run &r) { return r.cpuMs; };
        const auto xKey = [](const Run &r) { return r.xMs; };
        const auto p50Key = [](const Run &r) { return r.p(50); };
        const auto p99Key = [](const Run &r) { return r.p(99); };
        const auto lateKey = [](const Run &r) { return r.lateShare(); };
        const auto framesKey = [](const Run &r) { return double(r.frames); };
        const auto kbitKey = [](const Run &r) { return r.kbitPerSecond; };
        const auto row = [&](const char *side, const std::vector<Run> &runs) {
            if (!medianBy(runs, cpuKey)) {
                std::printf("%-7s %-5s | failed: %s\n", scene, side,
                            qPrintable(runs.empty() ? QString() : runs.back().note));
                return false;
            }
            std::printf("%-7s %-5s | %6.0f %7.0f | %8s %8s %8s | %7.1f %7.1f %5.1f%%\n", scene, side,
                        medianOf(runs, framesKey), medianOf(runs, kbitKey), num(medianOf(runs, procKey)).constData(),
                        num(medianOf(runs, xKey)).constData(), num(medianOf(runs, cpuKey)).constData(),
                        medianOf(runs, p50Key), medianOf(runs, p99Key), medianOf(runs, lateKey) * 100.0);
            return true;
        };
        const bool haveOurs = row("ours", ours);
        const bool haveRef = row("ref", refs);
        if (!haveOurs) {
            rc = 1;
            continue;
        }
        // Each verdict on the median of the rounds, with their range; the ratios round by round.
        std::vector<double> cpuRatios, procRatios;
        for (size_t i = 0; i < ours.size() && i < refs.size(); ++i) {
            if (!ours[i].ok || !refs[i].ok)
                continue;
            cpuRatios.push_back(ours[i].totalCpu() / refs[i].totalCpu());
            procRatios.push_back(ours[i].cpuMs / refs[i].cpuMs);
        }
        const auto spreadBy = [&](double (*key)(const Run &)) {
            std::vector<double> v;
            for (const Run &r : ours)
                if (r.ok)
                    v.push_back(key(r));
            return bench::spreadOf(v);
        };
        const bench::Spread cpuSpread = bench::spreadOf(cpuRatios), p50Spread = spreadBy(p50Key),
                            p99Spread = spreadBy(p99Key), lateSpread = spreadBy(lateKey);
        const double cpuRatio = haveRef ? cpuSpread.median : NAN;
        const double procRatio = haveRef ? bench::spreadOf(procRatios).median : NAN;
        const double p50 = p50Spread.median, p99 = p99Spread.median, late = lateSpread.median;
        // Where a target is missed, the largest part of that figure is named beside it.
        const Run *median = medianBy(ours, p50Key);
        const Run *cpuMedian = medianBy(ours, cpuKey);
        const bool cpuHeld = haveRef && cpuRatio <= 0.8;
        QByteArray v = QByteArray(scene) + ": cpu+X " + num(medianOf(ours, cpuKey)) + " ms/f, "
                       + (haveRef ? bench::spreadText(cpuSpread) : QByteArray("- (no reference)"))
                       + " the reference (process alone " + (haveRef ? num(procRatio) + "x" : QByteArray("-"))
                       + "): " + (haveRef ? bench::verdict(cpuHeld) : "no reference");
        if (!cpuHeld && cpuMedian)
            v += " (largest: " + cpuParts(*cpuMedian).largest() + ")";
        v += "; p50 " + bench::spreadText(p50Spread, " ms", 1) + ": " + bench::verdict(p50 <= 12);
        if (p50 > 12 && median)
            v += " (largest: " + latencyParts(*median, -1).largest() + ")";
        v += "; p99 " + bench::spreadText(p99Spread, " ms", 1) + ": " + bench::verdict(p99 <= 25);
        if (p99 > 25 && median)
            v += " (largest in the slowest 5%: " + latencyParts(*median, median->p(95)).largest() + ")";
        v += "; late " + num(late * 100.0, 1) + "% (" + num(lateSpread.low * 100.0, 1) + "-"
             + num(lateSpread.high * 100.0, 1) + "%): " + bench::verdict(late <= 0.01);
        verdicts << v;
        const bench::Spread rates = bench::spreadOf(xRates);
        std::printf("%-7s (the scene's own drawing, measured before each round: %.3f ms of X server CPU "
                    "per ms, from %.3f to %.3f)\n",
                    scene, rates.median, rates.low, rates.high);
        if (median)
            breakdowns.emplace_back(QByteArray(scene), *median);
    }
    clientRows(ffmpeg, &verdicts);
    std::printf("\n");
    for (const QByteArray &v : verdicts)
        std::printf("verdict %s\n", v.constData());
    std::printf("\nwhere the time goes\n");
    for (const auto &b : breakdowns)
        whereTheTimeGoes(b.first.constData(), b.second);
    loopChecks();
    std::printf("(%s at the end)\n", bench::machineLoad().constData());
    return rc;
}
