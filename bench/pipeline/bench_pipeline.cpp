// The whole video pipeline on the lab's 1920x1080 screen: the real fast grabber and the software
// encoder send to a receiver at 30 fps for a fixed time, beside ffmpeg's x11grab + libx264 with
// the same preset, tune, thread count and size writing to a TCP socket, measured in the same run.
//
// Two scenes: full-screen motion, and a still desktop where a clock and a typing cursor change.
// Reported: CPU time per frame against the reference, capture-to-last-byte latency (p50, p99),
// frames late against the configured rate, and where the pipeline's time goes.
//
// The picture is drawn by a child process (this program with --animate) and the receiver is a
// child process too (--receive), so the CPU counted for the pipeline is this process's alone.
#include "desktop_dccapture.h"
#include "desktop_dxgicapture.h"
#include "desktop_namager.h"
#include "ffencoder.h"
#include "iscreengrabber.h"

#include "foundation/settings.h"
#include "platform/capture.h"
#include "platform/screen.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

extern "C" {
#include <libavutil/cpu.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 12;
constexpr int kWarmupFrames = 10;  // not counted: encoder start and the first replaced frame
const char *const kAddress = "127.0.14.1";
constexpr int kReferencePort = 51031;

int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- the picture (child process) ------------------------------------------------------------

class Scene : public QWidget
{
public:
    explicit Scene(bool motion)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
        , motion(motion)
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
            p.drawText(330, 200 + line * 22, QStringLiteral("The quick brown fox jumps over the lazy dog, line %1").arg(line));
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

// ---- the receiver (child process) -------------------------------------------------------------

int listenOn(const char *address, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        std::perror("receiver: bind");
        return -1;
    }
    return fd;
}

bool readFully(int fd, uint8_t *dst, size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, dst, n);
        if (r <= 0)
            return false;
        dst += r;
        n -= size_t(r);
    }
    return true;
}

// Reads the video stream's messages and notes when the last byte of each arrived; with `raw`
// only counts bytes (the reference's plain H.264). Writes "us type length" lines to `out`.
int receive(const char *address, int port, const char *out, bool raw)
{
    const int server = listenOn(address, port);
    if (server < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    const int fd = accept(server, nullptr, nullptr);
    if (fd < 0)
        return 1;
    std::vector<uint8_t> payload(16 << 20);
    FILE *f = std::fopen(out, "w");
    uint64_t total = 0;
    if (raw) {
        ssize_t r;
        while ((r = read(fd, payload.data(), payload.size())) > 0)
            total += uint64_t(r);
        std::fprintf(f, "%lld 0 %llu\n", static_cast<long long>(nowUs()), static_cast<unsigned long long>(total));
    } else {
        uint8_t header[128];
        while (readFully(fd, header, sizeof header)) {
            uint32_t length = 0;
            uint16_t type = 0;
            std::memcpy(&length, header, 4);
            std::memcpy(&type, header + 4, 2);
            if (length > payload.size() || !readFully(fd, payload.data(), length))
                break;
            std::fprintf(f, "%lld %u %u\n", static_cast<long long>(nowUs()), type, length);
        }
    }
    std::fclose(f);
    close(fd);
    close(server);
    return 0;
}

// ---- the measured pipeline ----------------------------------------------------------------------

struct Stamps {
    std::mutex mutex;
    int64_t lastGrabUs = 0;
    int64_t lastGrabCostUs = 0;
    std::vector<int64_t> grabUs;       // grab time of each frame that produced output
    std::vector<int64_t> encodedUs;    // when its encode returned
    int64_t grabTotalUs = 0;
    int64_t encodeTotalUs = 0;
    int grabs = 0;
    int encodes = 0;
};

class TimedGrabber : public IScreenGrabber
{
public:
    TimedGrabber(IScreenGrabber *inner, Stamps *s) : inner(inner), s(s) {}
    ~TimedGrabber() override { delete inner; }
    unsigned char *grab() override
    {
        const int64_t t0 = nowUs();
        unsigned char *frame = inner->grab();
        const int64_t t1 = nowUs();
        std::lock_guard<std::mutex> l(s->mutex);
        s->lastGrabUs = t1;
        s->grabTotalUs += t1 - t0;
        ++s->grabs;
        return frame;
    }
    unsigned char *getBuffer() override { return inner->getBuffer(); }
    int getBufferSize() override { return inner->getBufferSize(); }
    void setDrawCursor(int d) override { inner->setDrawCursor(d); }
    IScreenGrabber *inner;
    Stamps *s;
};

class TimedEncoder : public FFEncoder
{
public:
    explicit TimedEncoder(Stamps *s) : s(s) {}
    int encode(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) override
    {
        const int64_t t0 = nowUs();
        const int r = FFEncoder::encode(bgra, out, outLen, sendHeader);
        const int64_t t1 = nowUs();
        std::lock_guard<std::mutex> l(s->mutex);
        s->encodeTotalUs += t1 - t0;
        ++s->encodes;
        if (r >= 0 && *outLen > 0) {
            s->grabUs.push_back(s->lastGrabUs);
            s->encodedUs.push_back(t1);
        }
        return r;
    }
    Stamps *s;
};

struct Arrival {
    int64_t us;
    int type;
    int64_t length;
};

QList<Arrival> readArrivals(const QString &path)
{
    QList<Arrival> list;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(QLatin1Char(' '));
        if (parts.size() == 3)
            list.append({parts[0].toLongLong(), parts[1].toInt(), parts[2].toLongLong()});
    }
    return list;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

struct Child {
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

struct Measure {
    bool ok = false;
    double cpuMsPerFrame = 0;
    int frames = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0;
    double lateShare = 0;
    double grabMs = 0, encodeMs = 0, sendMs = 0;
    double convertMs = 0;
    QString note;
};

// sws_scale alone, BGRA 1920x1080 to YUV 4:2:0 with the encoder's flags: the share of the
// encode spent converting.
double conversionMs(int width, int height)
{
    SwsContext *sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> src(size_t(width) * height * 4, 90), y(size_t(width) * height),
        u(size_t(width) * height / 4), v(size_t(width) * height / 4);
    const uint8_t *srcPlanes[1] = {src.data()};
    const int srcStride[1] = {width * 4};
    uint8_t *dst[3] = {y.data(), u.data(), v.data()};
    const int dstStride[3] = {width, width / 2, width / 2};
    const int rounds = 30;
    const int64_t t0 = nowUs();
    for (int i = 0; i < rounds; ++i)
        sws_scale(sws, srcPlanes, srcStride, 0, height, dst, dstStride);
    const int64_t t1 = nowUs();
    sws_freeContext(sws);
    return double(t1 - t0) / 1000.0 / rounds;
}

// One frame's copy alone (what a grabber pays to move a 32-bit frame once).
double copyMs(int width, int height)
{
    std::vector<uint8_t> a(size_t(width) * height * 4, 1), b(a.size());
    const int rounds = 30;
    const int64_t t0 = nowUs();
    for (int i = 0; i < rounds; ++i) {
        a[size_t(i)] = uint8_t(i);
        std::memcpy(b.data(), a.data(), a.size());
    }
    const int64_t t1 = nowUs();
    return b[7] == 0xEE ? 0 : double(t1 - t0) / 1000.0 / rounds;
}

Measure runPipeline(const QString &self, const QString &tmp)
{
    Measure m;
    const QString arrivals = tmp + QStringLiteral("/pipeline.txt");
    Child receiver;
    if (!receiver.start(self, {QStringLiteral("--receive"), QString::fromLatin1(kAddress),
                               QString::number(desktop_namager::kVideoPort), arrivals})) {
        m.note = QStringLiteral("receiver did not start");
        return m;
    }
    Stamps stamps;
    {
        QFile ini(QStringLiteral("Quorix.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QByteArray("[Video]\nfps=") + QByteArray::number(kFps) + "\n");
    }
    desktop_namager pipeline(QString::fromLatin1(kAddress));
    desktop_namager::Parts parts;
    parts.hardwareAvailable = [] { return false; };
    parts.makeEncoder = [&stamps](desktop_namager::EncoderKind) -> IScreenEncoder * {
        return new TimedEncoder(&stamps);
    };
    parts.makeGrabber = [&stamps](desktop_namager::GrabberKind kind, unsigned long window) -> IScreenGrabber * {
        IScreenGrabber *inner = nullptr;
        if (kind == desktop_namager::GrabberKind::Duplication)
            inner = new desktop_dxgicapture(window);
        else
            inner = new desktop_dccapture(window);
        return new TimedGrabber(inner, &stamps);
    };
    pipeline.setParts(parts);
    pipeline.setDrawCursor(true);

    const double cpu0 = cpuSeconds();
    const int64_t t0 = nowUs();
    pipeline.startMirror();
    // Warm-up frames are left out of the CPU figure too.
    double cpuWarm = cpu0;
    int64_t tWarm = t0;
    int encodesWarm = 0;
    int64_t grabWarm = 0, encodeWarm = 0;
    int grabsWarm = 0;
    while (nowUs() - t0 < int64_t(kSeconds) * 1000000) {
        usleep(20000);
        std::lock_guard<std::mutex> l(stamps.mutex);
        if (encodesWarm == 0 && stamps.encodes >= kWarmupFrames) {
            cpuWarm = cpuSeconds();
            tWarm = nowUs();
            encodesWarm = stamps.encodes;
            grabWarm = stamps.grabTotalUs;
            encodeWarm = stamps.encodeTotalUs;
            grabsWarm = stamps.grabs;
        }
        if (pipeline.getErrorCode() != 0)
            break;
    }
    int encodesEnd, grabsEnd;
    int64_t grabEnd, encodeEnd;
    const double cpu1 = cpuSeconds();
    const int64_t t1 = nowUs();
    {
        std::lock_guard<std::mutex> l(stamps.mutex);
        encodesEnd = stamps.encodes;
        grabsEnd = stamps.grabs;
        grabEnd = stamps.grabTotalUs;
        encodeEnd = stamps.encodeTotalUs;
    }
    pipeline.stopMirror();
    if (pipeline.getErrorCode() != 0) {
        m.note = QStringLiteral("pipeline error %1").arg(pipeline.getErrorCode());
        return m;
    }
    // The receiver writes its notes when the connection ends (the pipeline's socket is gone).
    receiver.process.waitForFinished(10000);
    const QList<Arrival> list = readArrivals(arrivals);

    std::vector<Arrival> frames;
    for (const Arrival &a : list)
        if (a.type == 257)
            frames.push_back(a);
    std::vector<double> latency;
    std::vector<int64_t> grabs;
    {
        std::lock_guard<std::mutex> l(stamps.mutex);
        const size_t n = std::min(frames.size(), stamps.grabUs.size());
        for (size_t i = size_t(kWarmupFrames); i < n; ++i) {
            latency.push_back(double(frames[i].us - stamps.grabUs[i]) / 1000.0);
            grabs.push_back(stamps.grabUs[i]);
        }
        double send = 0;
        for (size_t i = size_t(kWarmupFrames); i < n; ++i)
            send += double(frames[i].us - stamps.encodedUs[i]) / 1000.0;
        m.sendMs = latency.empty() ? 0 : send / double(latency.size());
    }
    // Late: the gap to the previous frame is more than half a period beyond the period, so the
    // frame missed its slot.
    const double period = 1000.0 / kFps;
    int late = 0;
    for (size_t i = 1; i < grabs.size(); ++i)
        if (double(grabs[i] - grabs[i - 1]) / 1000.0 > period * 1.5)
            ++late;
    const int counted = encodesEnd - encodesWarm;
    m.frames = counted;
    m.seconds = double(t1 - tWarm) / 1e6;
    m.cpuMsPerFrame = counted > 0 ? (cpu1 - cpuWarm) * 1000.0 / counted : 0;
    m.p50 = percentile(latency, 50);
    m.p99 = percentile(latency, 99);
    m.lateShare = grabs.size() > 1 ? double(late) / double(grabs.size() - 1) : 0;
    m.grabMs = grabsEnd > grabsWarm ? double(grabEnd - grabWarm) / 1000.0 / (grabsEnd - grabsWarm) : 0;
    m.encodeMs = counted > 0 ? double(encodeEnd - encodeWarm) / 1000.0 / counted : 0;
    m.ok = counted > 0 && !latency.empty();
    if (!m.ok)
        m.note = QStringLiteral("no frames measured");
    return m;
}

Measure runReference(const QString &self, const QString &tmp, const QString &ffmpeg)
{
    Measure m;
    if (ffmpeg.isEmpty()) {
        m.note = QStringLiteral("ffmpeg not found");
        return m;
    }
    const QString arrivals = tmp + QStringLiteral("/reference.txt");
    Child receiver;
    if (!receiver.start(self, {QStringLiteral("--receive-raw"), QString::fromLatin1(kAddress),
                               QString::number(kReferencePort), arrivals})) {
        m.note = QStringLiteral("sink did not start");
        return m;
    }
    const QRect screen = platform::primaryMonitorRect();
    const int frames = kFps * kSeconds;
    const QStringList args = {
        "-hide_banner", "-nostdin", "-benchmark", "-f", "x11grab", "-draw_mouse", "1",
        "-framerate", QString::number(kFps),
        "-video_size", QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()),
        "-i", qEnvironmentVariable("DISPLAY") + QStringLiteral("+%1,%2").arg(screen.x()).arg(screen.y()),
        "-frames:v", QString::number(frames), "-sws_flags", "fast_bilinear", "-pix_fmt", "yuv420p",
        "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency",
        "-threads", QString::number(av_cpu_count()), "-thread_type", "slice",
        "-b:v", QString::number(FFEncoder::bitRateFor(screen.width(), screen.height())),
        "-bf", "0", "-f", "h264",
        QStringLiteral("tcp://%1:%2").arg(QString::fromLatin1(kAddress)).arg(kReferencePort)};
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg, args);
    if (!p.waitForFinished((kSeconds + 60) * 1000) || p.exitCode() != 0) {
        m.note = QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(p.readAll().right(400));
        return m;
    }
    const QString log = QString::fromLocal8Bit(p.readAll());
    const QRegularExpressionMatch bench =
        QRegularExpression(QStringLiteral("utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s")).match(log);
    if (!bench.hasMatch()) {
        m.note = QStringLiteral("no -benchmark line from ffmpeg");
        return m;
    }
    m.frames = frames;
    m.seconds = bench.captured(3).toDouble();
    m.cpuMsPerFrame = (bench.captured(1).toDouble() + bench.captured(2).toDouble()) * 1000.0 / frames;
    m.ok = true;
    receiver.process.waitForFinished(10000);
    return m;
}

} // namespace

int main(int argc, char **argv)
{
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
    const QString self = QCoreApplication::applicationFilePath();
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QRect screen = platform::primaryMonitorRect();
    const double convert = conversionMs(screen.width(), screen.height());
    const double copy = copyMs(screen.width(), screen.height());

    std::printf("Video pipeline, %dx%d screen at %d fps for %d s per run, to a receiver over TCP "
                "(loopback); %d CPU threads for x264\n",
                screen.width(), screen.height(), kFps, kSeconds, av_cpu_count());
    std::printf("reference: ffmpeg -f x11grab + libx264 superfast zerolatency, same size, rate and "
                "threads, to a TCP socket\n");
    std::printf("targets: CPU <= 0.8x reference, latency p50 <= 12 ms, p99 <= 25 ms, late <= 1%%\n");
    // Wall times and late frames depend on what else the machine runs; say how busy it was.
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("machine: %ld CPUs online, load average %.2f %.2f %.2f at start\n",
                    sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    std::printf("\n");
    std::printf("%-7s | %9s %9s %6s | %7s %7s %6s | %6s %6s %6s %6s | %s\n", "scene", "cpu ms/f",
                "ref ms/f", "ratio", "p50 ms", "p99 ms", "late", "grab", "encode", "conv", "send",
                "verdict");
    std::printf("------------------------------------------------------------------------------------"
                "---------------------\n");

    int rc = 0;
    QStringList findings;
    for (const char *scene : {"motion", "still"}) {
        Child animator;
        if (!animator.start(self, {QStringLiteral("--animate"), QString::fromLatin1(scene)})) {
            std::printf("%-7s | animator did not start\n", scene);
            rc = 1;
            continue;
        }
        usleep(500000);  // the first paint
        const Measure ours = runPipeline(self, tmp.path());
        const Measure ref = runReference(self, tmp.path(), ffmpeg);
        animator.stop();
        if (!ours.ok) {
            std::printf("%-7s | pipeline: %s\n", scene, qPrintable(ours.note));
            rc = 1;
            continue;
        }
        const double ratio = ref.ok && ref.cpuMsPerFrame > 0 ? ours.cpuMsPerFrame / ref.cpuMsPerFrame : 0;
        QStringList missed;
        if (!ref.ok)
            missed << QStringLiteral("no reference (%1)").arg(ref.note);
        else if (ratio > 0.8)
            missed << QStringLiteral("cpu");
        if (ours.p50 > 12)
            missed << QStringLiteral("p50");
        if (ours.p99 > 25)
            missed << QStringLiteral("p99");
        if (ours.lateShare > 0.01)
            missed << QStringLiteral("late");
        std::printf("%-7s | %9.2f %9.2f %6.2f | %7.1f %7.1f %5.1f%% | %6.2f %6.2f %6.2f %6.2f | %s\n",
                    scene, ours.cpuMsPerFrame, ref.ok ? ref.cpuMsPerFrame : 0.0, ratio, ours.p50,
                    ours.p99, ours.lateShare * 100.0, ours.grabMs, ours.encodeMs, convert,
                    ours.sendMs, missed.isEmpty() ? "met" : qPrintable(QStringLiteral("missed: ") + missed.join(QLatin1Char(' '))));
        if (!missed.isEmpty()) {
            // Where the time goes, per frame on the pipeline's thread.
            const double rest = std::max(0.0, ours.encodeMs - convert);
            findings << QStringLiteral("%1: per frame grab %2 ms (fast grabber: XShm read, then a copy into its buffer; one "
                                       "frame copy alone takes %9 ms), "
                                       "encode %3 ms of which BGRA->YUV conversion about %4 ms on one thread and x264 "
                                       "about %5 ms, send %6 ms (600-byte writes each waited for); %7 frames in %8 s")
                            .arg(QString::fromLatin1(scene))
                            .arg(ours.grabMs, 0, 'f', 2)
                            .arg(ours.encodeMs, 0, 'f', 2)
                            .arg(convert, 0, 'f', 2)
                            .arg(rest, 0, 'f', 2)
                            .arg(ours.sendMs, 0, 'f', 2)
                            .arg(ours.frames)
                            .arg(ours.seconds, 0, 'f', 1)
                            .arg(copy, 0, 'f', 2);
        }
    }
    std::printf("\ncolumns: cpu = this process's CPU time per frame sent (all threads); grab/encode = "
                "wall ms per call on the pipeline thread; conv = BGRA->YUV 4:2:0 alone (swscale, one "
                "thread); send = encode end to the receiver's last byte\n");
    for (const QString &f : findings)
        std::printf("where the time goes: %s\n", qPrintable(f));
    return rc;
}
