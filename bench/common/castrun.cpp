/*
 * Runs one side of a casting comparison at a time and turns it into a Result: CPU, memory, frame
 * rate, bit rate and latency. The calling program starts copies of itself in other roles through
 * childMain (painter, receiver, window walker, cast client), and the parent waits for each one's
 * "ready" line. The painter logs when each numbered change reached the screen, and the receiver
 * records when each frame arrived. After the window, measure ends the receiver, reads both files,
 * decodes the frames and matches the number in each picture to the log. This works because every
 * process stamps its times with the same bench::nowMs clock.
 */
#include "castrun.h"

#include "measure.h"
#include "windowwalk.h"
#include "x264args.h"

#include "mirror/session/cast.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "platform/windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

namespace castrun {

namespace {

constexpr double kPaintPeriodMs = 1000.0 / 60;
// The counter's blocks: a white and a black one to read against, then eight bits.
constexpr int kMarkX = 16, kMarkY = 16, kBlock = 32, kBlocks = 10;
// runFfmpeg passes this port both to the raw receiver and in ffmpeg's tcp URL, so the two must
// stay the same.
constexpr int kRawPort = 51039;
// Changes this close to the window's end may have no frame before the run stops: not counted.
constexpr double kTailMs = 400;
// The receiver the program finds in its list: it asks for a PIN.
const char *const kReceiverName = "Bench Receiver";
// Given to the receiver, which asks for it, and to the walker, which is told to enter it.
const char *const kPin = "4711";

// Set in the signal handler and polled by the painter and receiver loops, which then write or
// close their files in ordinary code.
volatile std::sig_atomic_t g_stop = 0;

void onStop(int)
{
    g_stop = 1;
}

// No restart flag is set, so a signal cuts short a waiting poll, read or usleep and the loops look
// at g_stop soon after.
void catchStop()
{
    struct sigaction sa
    {};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Tells the parent the child is up; nothing else is written to it after (a full pipe nobody
// reads would stop the child).
void announceReady()
{
    std::printf("ready\n");
    std::fflush(stdout);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        dup2(devnull, 1);
        close(devnull);
    }
}

// ---- the painter ----------------------------------------------------------------------------

int paint(const char *logPath)
{
    // The painter's loop numbers its changes from 0, and each one repaints the whole screen and
    // then the counter blocks. It runs until a signal sets g_stop.
    catchStop();
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    FILE *log = std::fopen(logPath, "w");
    if (!log)
        return 1;
    const int screen = DefaultScreen(dpy);
    const Window root = DefaultRootWindow(dpy);
    const unsigned width = unsigned(DisplayWidth(dpy, screen)), height = unsigned(DisplayHeight(dpy, screen));
    // A 256x256 tile of gradients and squares, panned across the whole screen.
    const int depth = DefaultDepth(dpy, screen);
    Pixmap tile = XCreatePixmap(dpy, root, 256, 256, unsigned(depth));
    XImage *image =
        XCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(depth), ZPixmap, 0, nullptr, 256, 256, 32, 0);
    // The pixels must come from malloc, because XDestroyImage below frees them together with the
    // image.
    image->data = static_cast<char *>(std::malloc(size_t(image->bytes_per_line) * 256));
    // Each pixel packs three bytes. At x=32, y=0 they are 96, 92 and 200: a gradient, an xor
    // pattern and a 32-pixel checkerboard.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            XPutPixel(image, x, y,
                      (unsigned long)(((x * 3 + y) & 255) << 16 | (((x ^ y) & 127) + 60) << 8
                                      | (((x / 32 + y / 32) & 1) ? 200 : 60)));
    GC plain = XCreateGC(dpy, root, 0, nullptr);
    XPutImage(dpy, tile, plain, image, 0, 0, 0, 0, 256, 256);
    XDestroyImage(image);
    XGCValues v;
    v.fill_style = FillTiled;
    v.tile = tile;
    // Drawing on the root window is normally clipped by the windows above it. IncludeInferiors
    // paints over them, so the content and the counter stay visible while the client's own window
    // is open. The plain context needs the same mode for the blocks.
    v.subwindow_mode = IncludeInferiors;
    GC tiled = XCreateGC(dpy, root, GCFillStyle | GCTile | GCSubwindowMode, &v);
    XSetSubwindowMode(dpy, plain, IncludeInferiors);
    double next = bench::nowMs();
    for (int i = 0; !g_stop; ++i) {
        // Moving the tile's origin 7 right and 3 down per change pans the pattern without sending
        // any new pixels to the server.
        XSetTSOrigin(dpy, tiled, (i * 7) % 256, (i * 3) % 256);
        XFillRectangle(dpy, root, tiled, 0, 0, width, height);
        for (int b = 0; b < kBlocks; ++b) {
            // Block 0 is always white and block 1 always black; blocks 2 to 9 hold the low eight
            // bits of the change number, lowest first. Change 5 (binary 101) paints blocks 2 and 4
            // white. The number wraps after 256 changes, about 4.3 s at 60 Hz, and decodeAll
            // undoes the wrap.
            const bool white = b == 0 || (b >= 2 && ((i >> (b - 2)) & 1));
            XSetForeground(dpy, plain, white ? 0xFFFFFF : 0x000000);
            XFillRectangle(dpy, root, plain, kMarkX + b * kBlock, kMarkY, kBlock, kBlock);
        }
        XSync(dpy, False);
        // Done by the server: the change is on the screen.
        std::fprintf(log, "%d %.3f\n", i, bench::nowMs());
        // The parent reads this log while the painter is still running, so a line left in the
        // buffer would be a change it never sees.
        std::fflush(log);
        // Ready is said only once the first change is both on the screen and in the log.
        if (i == 0)
            announceReady();
        // The deadline advances by a fixed period, so small oversleeping does not add up. When a
        // change is already late the schedule restarts from now, which avoids a burst of catch-up
        // paints.
        next += kPaintPeriodMs;
        const double wait = next - bench::nowMs();
        if (wait > 0)
            usleep(useconds_t(wait * 1000));
        else
            next = bench::nowMs();
    }
    std::fclose(log);
    XFreeGC(dpy, tiled);
    XFreeGC(dpy, plain);
    XFreePixmap(dpy, tile);
    XCloseDisplay(dpy);
    return 0;
}

// ---- the receivers ----------------------------------------------------------------------------

// One frame as a receiver got it: when its last byte arrived (monotonic ms), its type (256 the
// stream header, 257 a frame) and its bytes.
struct Received
{
    double atMs = 0;
    int type = 0;
    QByteArray bytes;
};

// Each record is an 8-byte time, a 4-byte type and a 4-byte size in the machine's own layout,
// followed by the payload; a 1000-byte frame takes 1016 bytes. readReceived must follow the same
// order.
void writeReceived(const char *path, const std::vector<Received> &list)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return;
    for (const Received &r : list) {
        const int32_t head[2] = {r.type, int32_t(r.bytes.size())};
        std::fwrite(&r.atMs, sizeof r.atMs, 1, f);
        std::fwrite(head, sizeof head, 1, f);
        std::fwrite(r.bytes.constData(), 1, size_t(r.bytes.size()), f);
    }
    std::fclose(f);
}

// Gives an empty list when the file cannot be opened, which measure then reports as no frames
// received.
std::vector<Received> readReceived(const QString &path)
{
    std::vector<Received> list;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    const QByteArray all = f.readAll();
    const int head = int(sizeof(double) + 2 * sizeof(int32_t));
    for (int at = 0; at + head <= all.size();) {
        Received r;
        int32_t fields[2];
        std::memcpy(&r.atMs, all.constData() + at, sizeof r.atMs);
        std::memcpy(fields, all.constData() + at + sizeof r.atMs, sizeof fields);
        at += head;
        // A record whose payload runs past the end of the file ends the reading; the whole records
        // before it are kept.
        if (fields[1] < 0 || at + fields[1] > all.size())
            break;
        r.type = fields[0];
        r.bytes = all.mid(at, fields[1]);
        at += fields[1];
        list.push_back(r);
    }
    return list;
}

// Waits for the first of fds to be readable; -1 when stopped or on timeout.
int readable(const std::vector<int> &fds, int timeoutMs)
{
    // Descriptors of -1 are left out, so a caller can pass its connection before there is one.
    std::vector<pollfd> p;
    for (int fd : fds)
        if (fd >= 0)
            p.push_back({fd, POLLIN, 0});
    if (poll(p.data(), nfds_t(p.size()), timeoutMs) <= 0 || g_stop)
        return -1;
    // The order of fds is the priority: receiveClient lists the listening socket first, so a new
    // connection is taken before more data from the old one. Any event counts, not just data, so a
    // hang-up is returned too and the caller's read finds the end of the stream.
    for (const pollfd &x : p)
        if (x.revents)
            return x.fd;
    return -1;
}

// The fake receiver answers every port but the video port, which is read here: the pipeline's
// messages ("length" and "type" in a 128-byte header, then the payload), each noted when its last
// byte arrived. With a name and a PIN it runs on the lab's receiver side and answers discovery
// under that name, asking for that PIN.
int receiveClient(const QString &address, QSize size, int fps, const char *out, const QString &name, const QString &pin,
                  int argc, char **argv)
{
    catchStop();
    QCoreApplication app(argc, argv);
    fakereceiver::FakeReceiverConfig config;
    config.address = QHostAddress(address);
    config.castWidth = size.width();
    config.castHeight = size.height();
    config.framerate = fps;
    // Without a PIN the receiver serves a client that is handed its address directly (the
    // --castrun-client role), so it needs no name to be found by.
    if (!pin.isEmpty()) {
        config.discoveryOnAnyAddress = true;
        config.name = name;
        config.flags = QStringLiteral("240");  // 0x40: a PIN is asked for
        config.pin = pin;
    }
    fakereceiver::FakeReceiver rx(config);
    // The video port is taken over by listenOn below, with the same number from config.
    fakereceiver::PortScript refuse;
    refuse.refuse = true;
    rx.setScript(fakereceiver::Port::Video, refuse);
    if (!rx.start()) {
        std::printf("error %s\n", qPrintable(rx.errorString()));
        return 1;
    }
    const int server = listenOn(address, config.videoPort);
    if (server < 0)
        return 1;
    announceReady();
    std::vector<Received> got;
    int conn = -1;
    while (!g_stop) {
        // The 100 ms timeout bounds how long a stop can go unnoticed, even if the signal came just
        // before the poll.
        const int fd = readable({server, conn}, 100);
        if (fd < 0)
            continue;
        if (fd == server) {
            // A new session's connection takes the place of the one before.
            if (conn >= 0)
                close(conn);
            // A failed accept leaves conn at -1, which readable skips, so the loop simply goes on
            // listening.
            conn = accept(server, nullptr, nullptr);
            continue;
        }
        char header[128];
        uint32_t length = 0;
        uint16_t type = 0;
        if (!readFully(conn, header, sizeof header)) {
            close(conn);
            conn = -1;
            continue;
        }
        // The length is in header bytes 0 to 3 and the type in bytes 4 and 5, both taken in the
        // machine's own byte order.
        std::memcpy(&length, header, 4);
        std::memcpy(&type, header + 4, 2);
        Received r;
        r.type = type;
        // The buffer is capped at 64 MiB whatever the header claims. A longer message closes the
        // connection, since without reading its payload the start of the next header would be
        // lost.
        r.bytes.resize(int(std::min<uint32_t>(length, 64u << 20)));
        if (length > (64u << 20) || !readFully(conn, r.bytes.data(), length)) {
            close(conn);
            conn = -1;
            continue;
        }
        // Stamped after readFully returns, so the time includes the arrival of the whole payload
        // and not just its header.
        r.atMs = bench::nowMs();
        got.push_back(std::move(r));
    }
    // The file is written only after the loop has been stopped, so the parent must end this
    // process before reading it.
    writeReceived(out, got);
    if (conn >= 0)
        close(conn);
    close(server);
    rx.stop();
    return 0;
}

// ffmpeg's raw H.264: every read noted with its arrival; the frames found afterwards, each noted
// when the read holding its last byte arrived.
int receiveRaw(const QString &address, int port, const char *out)
{
    catchStop();
    const int server = listenOn(address, port);
    if (server < 0)
        return 1;
    announceReady();
    std::vector<unsigned char> stream;
    std::vector<std::pair<size_t, double>> chunks;  // end offset, arrival
    // Room for 32 MiB up front keeps the vector from being moved and copied in mid-run until the
    // stream grows past that.
    stream.reserve(32 << 20);
    int conn = -1;
    while (!g_stop) {
        // Just one connection is served: the listening socket is watched until ffmpeg connects,
        // and after that only the connection.
        const int fd = readable({conn < 0 ? server : conn}, 100);
        if (fd < 0)
            continue;
        if (fd == server) {
            conn = accept(server, nullptr, nullptr);
            continue;
        }
        unsigned char buf[1 << 16];
        const ssize_t r = read(conn, buf, sizeof buf);
        // When ffmpeg closes its end the loop finishes without a signal, and what was received is
        // still split and written below.
        if (r <= 0)
            break;
        stream.insert(stream.end(), buf, buf + r);
        // The stream's size after each read is stored with its time, so any byte offset can later
        // be traced to the read that brought it.
        chunks.emplace_back(stream.size(), bench::nowMs());
    }
    const std::vector<size_t> starts = frameStarts(stream);
    std::vector<Received> got;
    size_t chunk = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        // Finds the first read that reaches the frame's end. With reads ending at 1000, 2500 and
        // 4000, a frame ending at 2400 gets the time of the second. Frame ends only grow, so chunk
        // never has to go back.
        while (chunk < chunks.size() && chunks[chunk].first < end)
            ++chunk;
        if (chunk >= chunks.size())
            break;
        Received r;
        r.atMs = chunks[chunk].second;
        // Marked as a frame like the client's own, so measure counts both sides alike. Parameter
        // sets are already inside these bytes, so this receiver writes no records of type 256.
        r.type = 257;
        r.bytes = QByteArray(reinterpret_cast<const char *>(stream.data() + starts[k]), int(end - starts[k]));
        got.push_back(std::move(r));
    }
    writeReceived(out, got);
    if (conn >= 0)
        close(conn);
    close(server);
    return 0;
}

// ---- the client ---------------------------------------------------------------------------------

int stopPipe[2] = {-1, -1};

// Very little may be called from a signal handler, and Qt is not part of it. One byte written to
// the pipe wakes the event loop, where the notifier does the real stopping.
void onClientStop(int)
{
    const char c = 1;
    (void)!write(stopPipe[1], &c, 1);
}

// The cast controller as bench/app starts it; "idle": connected (the keep-alive up), not casting.
int client(const QString &address, bool casting, int argc, char **argv)
{
    QApplication app(argc, argv);
    if (pipe(stopPipe) != 0)
        return 1;
    struct sigaction sa
    {};
    sa.sa_handler = onClientStop;
    sigaction(SIGTERM, &sa, nullptr);
    cast caster;
    QSocketNotifier stop(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, [&] {
        // The byte is never read, so the pipe stays readable and the notifier would fire again and
        // again if left enabled.
        stop.setEnabled(false);
        if (casting)
            caster.stopMirror();
        app.quit();
    });
    caster.initValue(address);
    caster.setHwnd(platform::windows::desktopWindow());
    if (casting)
        caster.startMirror();
    // Said once the start calls have returned, which does not mean a frame has been sent; the
    // warm-up in measure covers the time until then.
    announceReady();
    return QApplication::exec();
}

// Walks the program's window to a cast (or to connected), then says so and ends.
int walkToCast(const windowwalk::Road &road, int argc, char **argv)
{
    // Has to be set before the application object exists. startChild gives the client program the
    // same value, so both sides of the walk agree on the language of the window.
    qputenv("LANGUAGE", windowwalk::kLanguage);
    QApplication app(argc, argv);
    QString error;
    if (!windowwalk::walk(road, &error)) {
        // waitReady passes this line on, and it ends up in the note of the failed Result.
        std::printf("error %s\n", qPrintable(error));
        std::fflush(stdout);
        return 1;
    }
    // Unlike the other roles, the walker says ready when its work is done, so the parent's time
    // limit covers the whole walk.
    std::printf("ready\n");
    std::fflush(stdout);
    return 0;
}

// ---- the parent -----------------------------------------------------------------------------

// Waits for the child's "ready"; a line it said instead goes to *said.
bool waitReady(QProcess &p, int ms = 20000, QByteArray *said = nullptr)
{
    if (!p.waitForStarted(10000))
        return false;
    const double until = bench::nowMs() + ms;
    while (bench::nowMs() < until) {
        // Lines are drained before the process state is looked at, so a walker that says ready and
        // exits at once still counts as ready.
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith("ready"))
                return true;
            if (said)
                *said = line;
        }
        if (p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(100);
    }
    return false;
}

// Which side of the lab's network a child is started on.
enum class Where { PcSide, ReceiverSide };

// With no program named, the child is this same executable, which is why its main has to call
// childMain first. On the receiver side the command is wrapped in the lab's in-receiver-ns script,
// found through NORVALT_SOURCE_DIR. Standard error is dropped, so a child's reasons reach the
// parent through standard output alone.
void startChild(QProcess &p, const Options &o, const QStringList &args, const QString &program = QString(),
                Where where = Where::PcSide)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), o.display);
    env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(windowwalk::kLanguage));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    const QString exe = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    if (where == Where::ReceiverSide)
        p.start(qEnvironmentVariable("NORVALT_SOURCE_DIR") + QStringLiteral("/tests/lab/in-receiver-ns"),
                QStringList{exe} + args);
    else
        p.start(exe, args);
}

// The receivers run where the program can find them: on the lab's receiver side.
Where receiverSide(const Options &o)
{
    return o.ours == Options::Ours::Program ? Where::ReceiverSide : Where::PcSide;
}

// The polite signal comes first because the receivers write their records only after it; a kill
// would lose them. The kill follows only if the child has not ended within ms.
void endChild(QProcess &p, int ms = 10000)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

struct Paint
{
    std::vector<double> at;  // by change index
};

Paint readPaintLog(const QString &path)
{
    Paint p;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return p;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        const int i = parts[0].toInt();
        // A line is taken only when its number is the next one expected, which keeps at[i] the
        // time of change i. The empty piece after the last line break is already dropped by the
        // two-part check.
        if (i != int(p.at.size()))
            continue;
        p.at.push_back(parts[1].toDouble());
    }
    return p;
}

// The counter a decoded picture shows, -1 when it shows none.
int readMark(const AVFrame *frame)
{
    // The ten blocks end at x = 16 + 10 * 32 = 336 and y = 48; a smaller picture would be read
    // outside its planes.
    if (frame->width < kMarkX + kBlocks * kBlock || frame->height < kMarkY + kBlock)
        return -1;
    const auto luma = [&](int b) {
        // Averages the 8x8 pixels at the block's centre, 64 samples, well away from edges that
        // compression and scaling blur. For block 0 these are x and y from 28 to 35.
        const int cx = kMarkX + b * kBlock + kBlock / 2, cy = kMarkY + kBlock / 2;
        int sum = 0;
        for (int y = cy - 4; y < cy + 4; ++y)
            for (int x = cx - 4; x < cx + 4; ++x)
                sum += frame->data[0][y * frame->linesize[0] + x];
        return sum / 64;
    };
    // The first two blocks tell a painted screen from any other content: without a clearly light
    // and a clearly dark one, the bits after them mean nothing.
    if (luma(0) < 170 || luma(1) > 80)
        return -1;
    int mark = 0;
    for (int b = 2; b < kBlocks; ++b)
        if (luma(b) > 128)
            mark |= 1 << (b - 2);
    return mark;
}

// One decoded picture, in order of arrival.
struct Shown
{
    double readyMs;  // the last byte received plus the decode
    int change;      // the latest change the picture shows, -1 none
};

// Decodes the frames as they arrived, one thread as a receiver would, and reads each picture's
// counter.
std::vector<Shown> decodeAll(const std::vector<Received> &got, const Paint &paint)
{
    std::vector<Shown> shown;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx)
        return shown;
    // With frame threads the decoder would hold pictures back to work on several at once, which
    // would show up here as latency.
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return shown;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    QByteArray pending;
    for (const Received &r : got) {
        // A stream header carries no picture. It is kept and put in front of the next frame, so
        // the decoder gets both in one packet.
        if (r.type == 256) {
            pending += r.bytes;
            continue;
        }
        QByteArray unit = pending + r.bytes;
        pending.clear();
        // The time counted runs from here until the picture's counter has been read, and so
        // includes the copy into the packet.
        const double t0 = bench::nowMs();
        // av_new_packet also adds the zeroed padding after the data that the decoder may read
        // into.
        av_new_packet(pkt, unit.size());
        std::memcpy(pkt->data, unit.constData(), size_t(unit.size()));
        int mark = -1;
        bool any = false;
        if (avcodec_send_packet(ctx, pkt) >= 0) {
            while (avcodec_receive_frame(ctx, frame) >= 0) {
                mark = readMark(frame);
                any = true;
                av_frame_unref(frame);
            }
        }
        av_packet_unref(pkt);
        // A packet that yields no picture adds no entry, since the receiver had nothing new to
        // show.
        if (!any)
            continue;
        Shown s{r.atMs + (bench::nowMs() - t0), -1};
        if (mark >= 0 && !paint.at.empty()) {
            // The latest change with this counter painted before the picture was held.
            const long last =
                long(std::upper_bound(paint.at.begin(), paint.at.end(), s.readyMs) - paint.at.begin()) - 1;
            // Goes back from the newest painted change to the nearest one with this counter. With
            // last 700 and mark 180, 520 % 256 is 8, giving change 692, and 692 % 256 is 180
            // again. Adding 256 before the second remainder keeps the step back from being
            // negative. With last 100 and mark 180 the step is 176, which lands before change 0
            // and becomes -1. A picture must be less than 256 changes old for this to be right.
            const long change = last - ((last - mark) % 256 + 256) % 256;
            s.change = change >= 0 ? int(change) : -1;
        }
        shown.push_back(s);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return shown;
}

// Change painted -> the first picture held that shows it or a later one, for each change painted
// in [fromMs, toMs].
std::vector<double> latencies(const std::vector<Shown> &shown, const Paint &paint, double fromMs, double toMs)
{
    // One pass over both lists is enough, since changes and pictures are each in time order and f
    // never moves back.
    std::vector<double> out;
    size_t f = 0;
    int latest = -1;
    for (size_t j = 0; j < paint.at.size(); ++j) {
        if (paint.at[j] < fromMs || paint.at[j] > toMs)
            continue;
        // Skips pictures that are too old or were held before the change was painted. latest
        // remembers the newest change seen so far, so a picture whose counter could not be read
        // still counts as showing it.
        while (f < shown.size() && !(std::max(latest, shown[f].change) >= int(j) && shown[f].readyMs >= paint.at[j])) {
            latest = std::max(latest, shown[f].change);
            ++f;
        }
        if (f >= shown.size())
            break;
        // f stays where it is, because one picture can answer several changes. If changes 10, 11
        // and 12 are painted at 1000, 1017 and 1033 ms and the next picture shows 12 at 1060 ms,
        // the latencies are 60, 43 and 27 ms.
        out.push_back(shown[f].readyMs - paint.at[j]);
    }
    return out;
}

// What both sides share: the receiver, the window over the process under test, the analysis.
Result measure(const Options &o, const Painter *painter, double serverRate, QProcess &receiver,
               const QString &receivedPath, long pid, const std::function<bool()> &alive,
               const std::function<void()> &stop)
{
    Result r;
    const double t0 = bench::nowMs();
    while (bench::nowMs() - t0 < o.warmupMs && alive())
        usleep(20000);
    // Connected and idle costs a few ms a second: clock ticks (10 ms) are too coarse for it.
    const auto cpuOf = [&] { return o.casting ? bench::pidCpuMs(pid) : bench::pidCpuMsFine(pid); };
    // All counters are read right beside the clock at both ends of the window, so their
    // differences belong to the same stretch of time.
    const double w0 = bench::nowMs(), cpu0 = cpuOf(), x0 = bench::serverCpuMs(o.xPid);
    // The first thread alone (its own schedstat): the GUI thread of a program.
    const double main0 = bench::serverCpuMs(pid), sleeps0 = bench::threadSleeps(pid, pid);
    std::vector<double> rss;
    while (bench::nowMs() - w0 < o.windowMs && alive()) {
        // Memory is sampled four times a second, about 40 samples in a 10 s window. The last sleep
        // can overrun the window, which is why the rates below divide by the time really elapsed.
        usleep(250000);
        rss.push_back(bench::pidRssMb(pid));
    }
    const double w1 = bench::nowMs(), cpu1 = cpuOf(), x1 = bench::serverCpuMs(o.xPid);
    const double main1 = bench::serverCpuMs(pid), sleeps1 = bench::threadSleeps(pid, pid);
    const bool whole = alive();
    stop();
    // The receiver must have ended before readReceived below, because it writes its file on the
    // way out.
    endChild(receiver);
    if (!whole) {
        r.note = QStringLiteral("ended before the window did");
        return r;
    }
    const double seconds = (w1 - w0) / 1000.0;
    r.cpuPerS = (cpu1 - cpu0) / seconds;
    // The painting's own cost is taken off. If the server used 300 ms in 10 s and serverRate is
    // 12, 18 ms per second are left. Noise can push the difference below zero, so it is held at 0.
    if (o.xPid > 0 && x0 >= 0 && x1 >= 0)
        r.xPerS = std::max(0.0, (x1 - x0) / seconds - serverRate);
    r.rssMb = bench::spreadOf(rss).median;
    if (main0 >= 0 && main1 >= 0)
        r.mainThreadPerS = (main1 - main0) / seconds;
    if (sleeps0 >= 0 && sleeps1 >= 0)
        r.mainThreadWakesPerS = (sleeps1 - sleeps0) / seconds;
    // An idle run sends no frames, so the checks on received frames below would fail it.
    if (!o.casting) {
        r.ok = true;
        return r;
    }
    const std::vector<Received> got = readReceived(receivedPath);
    double frames = 0, bytes = 0;
    for (const Received &x : got) {
        // Frames are counted by arrival inside the window; the stream headers are left out of both
        // the frame rate and the bit rate.
        if (x.type == 257 && x.atMs >= w0 && x.atMs <= w1) {
            ++frames;
            bytes += x.bytes.size();
        }
    }
    r.framesPerS = frames / seconds;
    r.kbitPerS = bytes * 8 / 1000 / seconds;
    if (painter) {
        const Paint paint = readPaintLog(painter->logPath());
        // Every received frame is decoded, even those from the warm-up, because later pictures are
        // predicted from earlier ones. Only the changes painted inside the window, less its tail,
        // give a latency.
        r.latency = latencies(decodeAll(got, paint), paint, w0, w1 - kTailMs);
    }
    // A cast counts only if frames arrived in the window and, with a painter, at least one change
    // could be followed through.
    r.ok = frames > 0 && (!painter || !r.latency.empty());
    if (!r.ok)
        r.note = QStringLiteral("%1 frames received, %2 changes seen").arg(frames).arg(r.latency.size());
    return r;
}

}  // namespace

// Returns a listening socket that the caller has to close, or -1. SO_REUSEADDR matters because
// successive rounds bind the same port, and connections from the run before may still linger in
// the kernel.
int listenOn(const QString &address, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        std::perror("castrun receiver: bind");
        close(fd);
        return -1;
    }
    return fd;
}

// Loops because a stream read may return fewer bytes than asked. On end of stream or an error it
// gives false with part of the data already consumed, so the caller can no longer find the next
// message and must close the connection. A signal that interrupts the read has the same effect.
bool readFully(int fd, char *dst, size_t n)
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

// Gives the offset at which each frame begins in a raw H.264 stream, looking for the start code 00
// 00 01. Parameter sets, SEI and delimiters (types 6 to 9) belong to the frame after them. With 67
// at offset 0, 68 at 20 and a slice 65 88 at 30, the result is the single start 0.
std::vector<size_t> frameStarts(const std::vector<unsigned char> &s)
{
    std::vector<size_t> starts;
    size_t pendingStart = SIZE_MAX;  // parameter sets or SEI seen before the frame's first slice
    // The bound leaves room for the two bytes read after the start code.
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        // A zero in front of the start code makes it the four-byte form and belongs to this unit,
        // not to the end of the frame before.
        const size_t begin = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
        const int type = s[i + 3] & 0x1F;
        // Only the first of several such units marks the start; the ones after it must not move it
        // forward.
        if (type == 6 || type == 7 || type == 8 || type == 9) {
            if (pendingStart == SIZE_MAX)
                pendingStart = begin;
        } else if ((type == 1 || type == 5) && (s[i + 4] & 0x80)) {
            // The top bit of the byte after the unit's header is set when the slice begins at
            // macroblock 0, which is coded as a single 1 bit. That is the first slice of a
            // picture; further slices have it clear and start no new frame.
            starts.push_back(pendingStart != SIZE_MAX ? pendingStart : begin);
            pendingStart = SIZE_MAX;
        } else if (type == 1 || type == 5) {
            pendingStart = SIZE_MAX;
        }
        // Together with the loop's own step this moves past the three bytes of the start code.
        i += 2;
    }
    return starts;
}

// Returns the child's exit code, or -1 when the arguments name no role, and then the caller goes
// on as the parent. It has to run before the caller creates its own application object, since
// several roles create one.
int childMain(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    const QByteArray role = argv[1];
    if (role == "--castrun-paint" && argc >= 3)
        return paint(argv[2]);
    // The arguments are address, width, height, frame rate and output file; name and PIN are taken
    // only when both are there.
    if (role == "--castrun-receive" && argc >= 7)
        return receiveClient(QString::fromLatin1(argv[2]), QSize(atoi(argv[3]), atoi(argv[4])), atoi(argv[5]), argv[6],
                             argc >= 9 ? QString::fromUtf8(argv[7]) : QString(),
                             argc >= 9 ? QString::fromLatin1(argv[8]) : QString(), argc, argv);
    if (role == "--castrun-walk" && argc >= 8) {
        windowwalk::Road road;
        road.clientPid = atol(argv[2]);
        road.clientLog = QString::fromLocal8Bit(argv[3]);
        road.receiverIp = QString::fromLatin1(argv[4]);
        road.receiverName = QString::fromUtf8(argv[5]);
        road.pin = QString::fromLatin1(argv[6]);
        road.cast = qstrcmp(argv[7], "cast") == 0;
        return walkToCast(road, argc, argv);
    }
    if (role == "--castrun-raw" && argc >= 5)
        return receiveRaw(QString::fromLatin1(argv[2]), atoi(argv[3]), argv[4]);
    if (role == "--castrun-client" && argc >= 4)
        return client(QString::fromLatin1(argv[2]), qstrcmp(argv[3], "cast") == 0, argc, argv);
    return -1;
}

Painter::Painter(const Options &o)
{
    // The process id and a serial number keep the logs of several painters apart, within one run
    // and between runs at the same time.
    static int serial = 0;
    log = QDir::temp().filePath(QStringLiteral("castrun-paint-%1-%2.txt").arg(getpid()).arg(++serial));
    QProcess *p = new QProcess;
    startChild(*p, o, {QStringLiteral("--castrun-paint"), log});
    // pid is set only once the painter has said ready, so it stays unset for one that failed to
    // start.
    if (waitReady(*p))
        pid = long(p->processId());
    else
        endChild(*p);
    // The painter runs until the destructor ends it.
    painterProcess = p;
}

// The painter is ended before its log is removed, as it holds the file open and writes to it until
// then.
Painter::~Painter()
{
    if (painterProcess)
        endChild(*painterProcess);
    delete painterProcess;
    QFile::remove(log);
}

double serverRate(const Options &o, double ms)
{
    if (o.xPid <= 0)
        return 0;
    // A short pause, so that work left over from whatever ran before is not taken for the cost of
    // the painting.
    usleep(300000);
    const double x0 = bench::serverCpuMs(o.xPid), t0 = bench::nowMs();
    usleep(useconds_t(ms * 1000));
    // CPU milliseconds per second of real time: 24 ms used over 2000 ms gives 12. The painter, if
    // there is one, must already be running, as its cost is what gets measured.
    return std::max(0.0, bench::serverCpuMs(o.xPid) - x0) * 1000.0 / (bench::nowMs() - t0);
}

namespace {

// The client program, as a user starts it, on the options' display: walked through its window to
// a cast (or to connected) with the receiver on the lab's receiver side.
Result runProgram(const Options &o, const Painter *painter, double serverRate)
{
    Result r;
    // Holds received.bin and is deleted on return, so it has to outlive measure, which reads that
    // file.
    QTemporaryDir dir;
    const QString received = dir.filePath(QStringLiteral("received.bin"));
    QProcess receiver;
    // The receiver comes first, because the walker has to find it in the program's list.
    startChild(receiver, o,
               {QStringLiteral("--castrun-receive"), o.address, QString::number(o.screen.width()),
                QString::number(o.screen.height()), QString::number(o.fps), received, QString::fromUtf8(kReceiverName),
                QString::fromLatin1(kPin)},
               QString(), Where::ReceiverSide);
    if (!waitReady(receiver)) {
        r.note = QStringLiteral("the receiver did not start");
        return r;
    }
    // Every run of this process shares the data folders it was given (a run ended while it cast
    // leaves the sound output's restore record to the next start, as after a crash); each run
    // starts with a new log and in a folder of its own.
    const QString log = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                        + QStringLiteral("/NorvaltClient/NorvaltClient.txt");
    QFile::remove(log);
    const QString build =
        qEnvironmentVariable("NORVALT_BUILD_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setStandardOutputFile(QProcess::nullDevice());
    startChild(program, o, {}, build + QStringLiteral("/NorvaltClient"));
    if (!program.waitForStarted(10000)) {
        endChild(receiver);
        r.note = QStringLiteral("the program did not start");
        return r;
    }
    QProcess walker;
    startChild(walker, o,
               {QStringLiteral("--castrun-walk"), QString::number(program.processId()), log, o.address,
                QString::fromUtf8(kReceiverName), QString::fromLatin1(kPin),
                QLatin1String(o.casting ? "cast" : "idle")});
    QByteArray said;
    // Three minutes for the whole walk. On failure all three children are ended here, since
    // measure, which normally ends them, is not reached.
    if (!waitReady(walker, 180000, &said)) {
        endChild(walker);
        endChild(program);
        endChild(receiver);
        r.note = QStringLiteral("the walk through the window failed: ") + QString::fromUtf8(said);
        return r;
    }
    // The walk's own process is gone before anything is measured.
    walker.waitForFinished(10000);
    endChild(walker);
    // measure ends the receiver itself; the two functions passed let it ask after the program and
    // stop it without knowing how it was started.
    return measure(
        o, painter, serverRate, receiver, received, long(program.processId()),
        [&] { return !program.waitForFinished(0); }, [&] { endChild(program); });
}

}  // namespace

// Either hands over to runProgram or casts with this executable's own --castrun-client role, which
// needs no window walk and no PIN.
Result runClient(const Options &o, const Painter *painter, double serverRate)
{
    if (o.ours == Options::Ours::Program)
        return runProgram(o, painter, serverRate);
    QTemporaryDir dir;
    const QString received = dir.filePath(QStringLiteral("received.bin"));
    QProcess receiver;
    startChild(receiver, o,
               {QStringLiteral("--castrun-receive"), o.address, QString::number(o.screen.width()),
                QString::number(o.screen.height()), QString::number(o.fps), received});
    if (!waitReady(receiver)) {
        Result r;
        r.note = QStringLiteral("the receiver did not start");
        return r;
    }
    // Its own folder: no settings file, as on a first start.
    QProcess ours;
    ours.setWorkingDirectory(dir.path());
    startChild(ours, o, {QStringLiteral("--castrun-client"), o.address, QLatin1String(o.casting ? "cast" : "idle")});
    if (!waitReady(ours)) {
        endChild(receiver);
        Result r;
        r.note = QStringLiteral("the client did not start");
        return r;
    }
    return measure(
        o, painter, serverRate, receiver, received, long(ours.processId()), [&] { return !ours.waitForFinished(0); },
        [&] { endChild(ours); });
}

Result runFfmpeg(const Options &o, const Painter *painter, double serverRate, const QString &ffmpeg)
{
    Result r;
    if (ffmpeg.isEmpty()) {
        r.note = QStringLiteral("ffmpeg not found");
        return r;
    }
    QTemporaryDir dir;
    const QString received = dir.filePath(QStringLiteral("received.bin"));
    QProcess receiver;
    // The raw receiver sits on the same side as the one for our own run, so both streams cross the
    // same network path.
    startChild(receiver, o, {QStringLiteral("--castrun-raw"), o.address, QString::number(kRawPort), received},
               QString(), receiverSide(o));
    if (!waitReady(receiver)) {
        r.note = QStringLiteral("the receiver did not start");
        return r;
    }
    // A ceiling that outlasts the measurement by 5 s and still ends ffmpeg by itself if nobody
    // stops it. With 3 s of warm-up, a 10 s window and 30 fps it is 540 frames.
    const int frames = int((o.warmupMs + o.windowMs + 5000) / 1000 * o.fps);
    QStringList args{"-hide_banner",
                     "-nostdin",
                     "-nostats",
                     "-loglevel",
                     "error",
                     "-f",
                     "x11grab",
                     "-draw_mouse",
                     "1",
                     "-framerate",
                     QString::number(o.fps),
                     "-video_size",
                     QStringLiteral("%1x%2").arg(o.screen.width()).arg(o.screen.height()),
                     "-i",
                     o.display + QStringLiteral("+0,0"),
                     "-frames:v",
                     QString::number(frames),
                     "-pix_fmt",
                     "yuv420p"};
    args += bench::x264Reference(o.screen.width(), o.screen.height(), o.fps).args;
    // Packets are flushed one by one, because output waiting in a buffer would count as latency.
    // The raw h264 format is the start-code stream that frameStarts splits.
    args +=
        QStringList{"-flush_packets", "1", "-f", "h264", QStringLiteral("tcp://%1:%2").arg(o.address).arg(kRawPort)};
    QProcess p;
    startChild(p, o, args, ffmpeg);
    if (!p.waitForStarted(10000)) {
        endChild(receiver);
        r.note = QStringLiteral("ffmpeg did not start");
        return r;
    }
    return measure(
        o, painter, serverRate, receiver, received, long(p.processId()), [&] { return !p.waitForFinished(0); },
        [&] { endChild(p); });
}

namespace {

// Whether a window manager has announced itself on the display.
bool managed(const QString &display)
{
    Display *dpy = XOpenDisplay(display.toLatin1().constData());
    if (!dpy)
        return false;
    // True asks for the atom only if it already exists, so None means that nobody on this display
    // has used the name yet.
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        // The call also succeeds when the property is missing, and then returns no items, so the
        // item count has to be checked as well.
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type, &format, &items,
                               &after, &data)
                == Success
            && items > 0)
            found = true;
        if (data)
            XFree(data);
    }
    XCloseDisplay(dpy);
    return found;
}

}  // namespace

bool PrivateDisplay::start(QSize size, bool windowManager)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // Built before the fork, so that the child has little left to do before it executes the
    // server.
    const QByteArray screen = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()) + "x24";
    const pid_t child = fork();
    if (child == 0) {
        // Xvfb picks a free display number itself and writes it to descriptor 3. If the pipe's
        // read end was already number 3, dup2 has replaced it, and closing it would close the
        // write end just put there.
        dup2(fds[1], 3);
        if (fds[0] != 3)
            close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.constData(), "-nolisten", "tcp", "-noreset",
               "+extension", "RANDR", "+extension", "DAMAGE", "+extension", "XFIXES", "+extension", "XTEST", "-auth",
               "/dev/null", static_cast<char *>(nullptr));
        // _exit skips the exit handlers and buffered output inherited from the parent, which are
        // the parent's to run and flush.
        _exit(127);
    }
    // With the parent's copy of the write end open, the read below would never see the end of the
    // pipe when the server dies early.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return false;
    }
    pid = child;
    QByteArray number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    const double until = bench::nowMs() + 10000;
    while (bench::nowMs() < until && poll(&p, 1, 200) >= 0) {
        if (!(p.revents & (POLLIN | POLLHUP)))
            continue;
        // The number ends at the line break; a closed pipe ends it too, and leaves it empty if the
        // server never started.
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.isEmpty()) {
        // Ends and reaps the server, as pid is already set.
        stop();
        return false;
    }
    name = QStringLiteral(":") + QString::fromLatin1(number);
    if (!windowManager)
        return true;
    const QByteArray displayName = name.toLatin1();
    const pid_t manager = fork();
    if (manager == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // Set in the child alone, so the parent's own display stays as it was.
        setenv("DISPLAY", displayName.constData(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (manager < 0) {
        stop();
        return false;
    }
    // Stored before the wait, so that stop() can also end the manager when it never announces
    // itself.
    m_managerPid = manager;
    const double managerUntil = bench::nowMs() + 10000;
    while (!managed(name) && bench::nowMs() < managerUntil)
        usleep(100000);
    if (!managed(name)) {
        stop();
        return false;
    }
    return true;
}

// The window manager goes first, while the server it is connected to still runs. Each process is
// waited for, so none is left as a zombie. Both ids are checked before use, because kill with 0
// would signal this program's own process group, and they are cleared afterwards, so a second call
// does nothing.
void PrivateDisplay::stop()
{
    if (m_managerPid > 0) {
        kill(pid_t(m_managerPid), SIGTERM);
        int status = 0;
        waitpid(pid_t(m_managerPid), &status, 0);
        m_managerPid = 0;
    }
    if (pid <= 0)
        return;
    kill(pid_t(pid), SIGTERM);
    int status = 0;
    waitpid(pid_t(pid), &status, 0);
    pid = 0;
}

}  // namespace castrun
