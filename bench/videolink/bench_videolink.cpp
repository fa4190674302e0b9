// The video socket's send buffer on a slow link: the pipeline (fast grabber, software encoder)
// casts a moving 1080p screen to a plain reader on the lab's receiver side, across a delay line
// (3 ms each way), once with each send buffer: the one the pipeline asks for, larger ones, and the
// kernel's default (the request dropped) as the reference. Per run: frame latency (the message's
// time stamp, taken as its header is written, to the reader's last byte of it) p50 and p99,
// frames per second and bit rate received.
//
// The delay line stands in for netem, which not every kernel has: a TUN device on each side of
// the lab (10.99.0.1 on the PC side, 10.99.0.2 on the receiver side), and this program moves
// every packet from one to the other after the delay (NORVALT_BENCH_DELAY_MS, default 3). It adds
// devices and routes to the lab's namespaces only: it refuses to run outside a lab (bench/run
// starts it in one).
#include "mirror/video/desktop_namager.h"
#include "mirror/video/videostream.h"

#include "bench/common/measure.h"

#include "foundation/settings.h"
#include "platform/clock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// 0: pass the pipeline's request on; -1: drop it (the kernel's default stays); else ask this.
std::atomic<int> g_sendBuffer{0};
std::atomic<int> g_asked{0};

constexpr double kWarmupMs = 2000;
constexpr double kWindowMs = 10000;

}  // namespace

extern "C" int setsockopt(int fd, int level, int name, const void *value, socklen_t length)
{
    using Real = int (*)(int, int, int, const void *, socklen_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setsockopt"));
    if (level == SOL_SOCKET && name == SO_SNDBUF && length == sizeof(int)) {
        g_asked = *static_cast<const int *>(value);
        const int mode = g_sendBuffer.load();
        if (mode < 0)
            return 0;
        if (mode > 0)
            return real(fd, level, name, &mode, sizeof mode);
    }
    return real(fd, level, name, value, length);
}

namespace {

// Moving content over the whole screen: a detailed picture scrolling and a bar sweeping across.
class Scene : public QWidget
{
public:
    Scene() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_texture = QImage(512, 512, QImage::Format_RGB32);
        quint32 x = 12345;
        for (int y = 0; y < 512; ++y)
            for (int i = 0; i < 512; ++i) {
                x = x * 1103515245u + 12345u;
                m_texture.setPixel(i, y, qRgb(int(x >> 24), (i * 3 + y) & 255, int((x >> 16) & 255)));
            }
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_step;
            update();
        });
        m_timer.start(16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int shift = (m_step * 7) % 512;
        for (int y = -512; y < height(); y += 512)
            for (int x = -512; x < width(); x += 512)
                p.drawImage(x + shift, y + shift / 2, m_texture);
        p.fillRect((m_step * 23) % width(), 0, 120, height(), QColor(240, 240, 240));
    }

private:
    QImage m_texture;
    QTimer m_timer;
    int m_step = 0;
};

// True only inside the lab's PC namespace: the one "ip netns" keeps under the lab's name.
bool inOwnNetworkNamespace()
{
    const QByteArray name = qgetenv("NORVALT_LAB_PC_NS");
    if (name.isEmpty() || name.contains('/'))
        return false;
    struct stat self
    {
    }, lab{};
    if (::stat("/proc/self/ns/net", &self) != 0 || ::stat(("/run/netns/" + name).constData(), &lab) != 0)
        return false;
    return self.st_dev == lab.st_dev && self.st_ino == lab.st_ino;
}

bool run(const QString &program, const QStringList &args)
{
    return QProcess::execute(program, args) == 0;
}

// Joins the lab's receiver-side namespace (this thread only).
bool enterReceiverSide()
{
    const QByteArray path = "/run/netns/" + qgetenv("NORVALT_LAB_RX_NS");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

int openTun(const char *name)
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Two TUN devices, one on each side of the lab, and a thread that hands each packet across
// after the delay.
class DelayLine
{
public:
    static constexpr const char *kPcAddress = "10.99.0.1";
    static constexpr const char *kRxAddress = "10.99.0.2";

    explicit DelayLine(double delayMs) : m_delayMs(delayMs)
    {
        m_pc = openTun("nvdl0");
        std::thread([this] { m_rx = enterReceiverSide() ? openTun("nvdl1") : -1; }).join();
        const QString rxns = qEnvironmentVariable("NORVALT_LAB_RX_NS");
        m_ok = m_pc >= 0 && m_rx >= 0
               && run("ip", {"addr", "add", QString::fromLatin1(kPcAddress) + "/32", "dev", "nvdl0"})
               && run("ip", {"link", "set", "nvdl0", "up"})
               && run("ip", {"route", "add", QString::fromLatin1(kRxAddress) + "/32", "dev", "nvdl0"})
               && run("ip", {"netns", "exec", rxns, "ip", "addr", "add", QString::fromLatin1(kRxAddress) + "/32", "dev",
                             "nvdl1"})
               && run("ip", {"netns", "exec", rxns, "ip", "link", "set", "nvdl1", "up"})
               && run("ip", {"netns", "exec", rxns, "ip", "route", "add", QString::fromLatin1(kPcAddress) + "/32",
                             "dev", "nvdl1"});
        if (m_ok)
            m_thread = std::thread([this] { pump(); });
    }
    ~DelayLine()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pc >= 0)
            ::close(m_pc);  // the devices go with their descriptors
        if (m_rx >= 0)
            ::close(m_rx);
    }
    bool ok() const { return m_ok; }

private:
    struct Packet
    {
        double dueMs;
        std::vector<uint8_t> bytes;
    };

    void pump()
    {
        std::deque<Packet> toRx, toPc;
        std::vector<uint8_t> buffer(65536);
        while (!m_stop) {
            double next = bench::nowMs() + 50;
            if (!toRx.empty())
                next = std::min(next, toRx.front().dueMs);
            if (!toPc.empty())
                next = std::min(next, toPc.front().dueMs);
            const int wait = std::max(0, int(std::ceil(next - bench::nowMs())));
            pollfd fds[2] = {{m_pc, POLLIN, 0}, {m_rx, POLLIN, 0}};
            ::poll(fds, 2, wait);
            const double now = bench::nowMs();
            for (int side = 0; side < 2; ++side) {
                if (!(fds[side].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(fds[side].fd, buffer.data(), buffer.size());
                if (n > 0)
                    (side == 0 ? toRx : toPc).push_back(Packet{now + m_delayMs, {buffer.begin(), buffer.begin() + n}});
            }
            deliver(toRx, m_rx);
            deliver(toPc, m_pc);
        }
    }

    static void deliver(std::deque<Packet> &queue, int fd)
    {
        const double now = bench::nowMs();
        while (!queue.empty() && queue.front().dueMs <= now) {
            (void)!::write(fd, queue.front().bytes.data(), queue.front().bytes.size());
            queue.pop_front();
        }
    }

    double m_delayMs;
    int m_pc = -1;
    int m_rx = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool readFully(int fd, uint8_t *to, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, to, n);
        if (r <= 0)
            return false;
        to += r;
        n -= size_t(r);
    }
    return true;
}

struct Frame
{
    double atMs;       // the reader's clock (monotonic) at the last byte
    double latencyMs;  // since the time stamp
    int bytes;
};

// Reads the stream of one connection: 128-byte headers and their payloads.
class Reader
{
public:
    explicit Reader(const char *address)
    {
        // The listening socket belongs to the receiver side's namespace.
        std::thread([this] { m_server = enterReceiverSide() ? ::socket(AF_INET, SOCK_STREAM, 0) : -1; }).join();
        int one = 1;
        ::setsockopt(m_server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(desktop_namager::kVideoPort);
        a.sin_addr.s_addr = inet_addr(address);
        m_ok = ::bind(m_server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(m_server, 1) == 0;
        if (m_ok)
            m_thread = std::thread([this] { run(); });
    }
    ~Reader()
    {
        ::shutdown(m_server, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_server);
    }
    bool ok() const { return m_ok; }
    std::vector<Frame> frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    void run()
    {
        const int fd = ::accept(m_server, nullptr, nullptr);
        if (fd < 0)
            return;
        std::vector<uint8_t> payload(4 << 20);
        uint8_t header[videostream::kHeaderSize];
        while (readFully(fd, header, sizeof header)) {
            uint32_t length = 0;
            uint16_t type = 0;
            uint64_t stamp = 0;
            std::memcpy(&length, header, 4);
            std::memcpy(&type, header + 4, 2);
            std::memcpy(&stamp, header + 8, 8);
            if (length > payload.size() || !readFully(fd, payload.data(), length))
                break;
            const double now = bench::nowMs();
            // The time stamp: whole seconds of the 32-bit millisecond tick, and the fraction.
            const double sentTick = double(stamp >> 32) * 1000.0 + double(stamp & 0xffffffffu) * 1000.0 / 4294967296.0;
            const double nowTick = double(platform::tickCount());
            if (type == videostream::kTypeFrame) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_frames.push_back(Frame{now, nowTick - sentTick, int(length)});
            }
        }
        ::close(fd);
    }

    int m_server = -1;
    bool m_ok = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
};

struct Result
{
    double p50 = 0, p99 = 0, fps = 0, mbits = 0;
};

Result castOnce(int mode)
{
    const char *address = DelayLine::kRxAddress;
    g_sendBuffer = mode;
    Result result;
    Reader reader(address);
    if (!reader.ok()) {
        std::printf("cannot listen on %s\n", address);
        return result;
    }
    desktop_namager pipeline(QString::fromLatin1(address));
    pipeline.setDrawCursor(false);
    pipeline.startMirror();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kWarmupMs + kWindowMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pipeline.stopMirror();
    const double start = [&] {
        const std::vector<Frame> all = reader.frames();
        return all.empty() ? 0.0 : all.front().atMs;
    }();
    std::vector<double> latency;
    double bytes = 0;
    for (const Frame &f : reader.frames()) {
        if (f.atMs < start + kWarmupMs || f.atMs > start + kWarmupMs + kWindowMs)
            continue;
        latency.push_back(f.latencyMs);
        bytes += f.bytes;
    }
    result.p50 = bench::percentile(latency, 50);
    result.p99 = bench::percentile(latency, 99);
    result.fps = double(latency.size()) / (kWindowMs / 1000.0);
    result.mbits = bytes * 8.0 / (kWindowMs / 1000.0) / 1e6;
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!inOwnNetworkNamespace()) {
        std::printf("adds devices and routes to the lab's namespaces: runs only in a lab (bench/run)\n");
        return 1;
    }
    setExtendScreenEnable(0);
    QTemporaryDir tmp;
    bench::useFrameRateFile(tmp.path(), 30);
    Scene scene;
    scene.setGeometry(QGuiApplication::primaryScreen()->geometry());
    scene.show();

    const double delayMs = qEnvironmentVariable("NORVALT_BENCH_DELAY_MS", QStringLiteral("3")).toDouble();
    DelayLine line(delayMs);
    if (!line.ok()) {
        std::printf("the delay line (TUN devices on both sides of the lab) could not be set up\n");
        return 1;
    }
    const struct
    {
        int mode;
        const char *what;
    } runs[] = {
        {-1, "kernel default (reference)"},
        {0, "as the pipeline asks"},
        {800, "800 bytes"},
        {16384, "16 KiB"},
        {65536, "64 KiB"},
    };
    std::printf("1080p moving scene, 30 fps asked, %g ms delay each way; %g s window after %g s\n", delayMs,
                kWindowMs / 1000, kWarmupMs / 1000);
    std::printf("%-28s %10s %10s %8s %10s\n", "send buffer", "p50 ms", "p99 ms", "fps", "Mbit/s");
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (const auto &run : runs) {
            const Result r = castOnce(run.mode);
            const QByteArray what = run.mode == 0
                                        ? QByteArray(run.what) + " (" + QByteArray::number(g_asked.load()) + ")"
                                        : QByteArray(run.what);
            std::printf("%-28s %10.1f %10.1f %8.1f %10.2f\n", what.constData(), r.p50, r.p99, r.fps, r.mbits);
            std::fflush(stdout);
        }
    }
    return 0;
}
