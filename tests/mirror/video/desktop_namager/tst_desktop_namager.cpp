// The video pipeline against the fake receiver on loopback, with scripted grabbers and an encoder
// that wraps the real software encoder (so the receiver decodes a real stream): the stream's
// order, every re-initialisation, the fall-backs, the error codes, the secure desktop's blocks, and a stop
// while the virtual-monitor grabber waits for a frame.
#include "tests/support/standin.h"

#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/filekinds.h"
#include "tests/support/logcapture.h"

#include "foundation/settings.h"
#include "mirror/video/desktop_namager.h"
#include "mirror/video/ffencoder.h"
#include "mirror/video/iscreengrabber.h"
#include "mirror/vmon/virtualmonitor.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "foundation/qslog/qslog.h"

#include <QDir>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

using namespace fakereceiver;
using Kind = desktop_namager::GrabberKind;
using EKind = desktop_namager::EncoderKind;

Q_DECLARE_METATYPE(FileKind)

namespace {

LogCapture *g_log = nullptr;

// What the test's screen looks like and what the parts did, shared with the pipeline's thread.
struct World
{
    QMutex mutex;
    std::atomic<int> width{64};
    std::atomic<int> height{48};
    // Colour (0xRRGGBB) of the frames per grabber kind.
    std::atomic<uint32_t> colour[4] = {{0x00FF00}, {0x00FF00}, {0x0000FF}, {0xFF0000}};
    // Grabs that come back empty without a size: for the first this many grabs, or always.
    std::atomic<int> nullNext{0};
    std::atomic<bool> alwaysNull{false};
    std::atomic<bool> noiseFrames{false};
    // Grabbers hand out their last frame again, untouched, once they have one (a still screen).
    std::atomic<bool> repeatFrames{false};
    std::atomic<int> repeatEncodes{0};  // encodes of a picture the pipeline said was unchanged
    std::atomic<int> grabs{0};
    std::atomic<int> sizeAsks{0};  // the captured size asked for
    // Called inside a grab with the number of that grab, on the pipeline's thread.
    std::function<void(int)> onGrab;
    // A grabber found its frame changed by someone else between two grabs (it may keep the
    // frame as the base of the next one, so the pipeline must not write there).
    std::atomic<bool> grabberFrameWritten{false};
    std::atomic<int> grabberExtraRows{0};  // grabbers made now deliver frames this much taller
    QList<Kind> grabbers;                  // each made grabber's kind, in order

    struct Init
    {
        EKind kind;
        int w, h, fps, maxW, maxH;
        int grabsBefore;  // grabs made until this encoder was set up
    };
    QList<Init> inits;
    QList<uint32_t> encodedColours;  // first pixel of each frame handed to the encoder
    std::atomic<int> encodes{0};
    // Encoder script, counted over all encoders.
    std::atomic<int> zeroOutputs{0};     // the first N encodes give no output
    std::atomic<int> failAtEncode{-1};   // this encode (1-based) fails
    std::atomic<bool> junkFirst{false};  // the first output gets bytes before its start code
    std::atomic<bool> noStartCodeFirst{false};
    std::atomic<bool> hardwareInitFails{false};
    std::function<void()> onInit;  // called inside every init
};

class ScriptedGrabber : public IScreenGrabber
{
public:
    ScriptedGrabber(World *world, Kind kind) : w(world), kind(kind)
    {
        width = w->width;
        height = w->height + w->grabberExtraRows;
        buffer.resize(size_t(width) * size_t(height) * 4);
        handedOut = buffer;
    }
    unsigned char *grab() override
    {
        const int number = ++w->grabs;
        if (w->onGrab)
            w->onGrab(number);
        if (buffer != handedOut)
            w->grabberFrameWritten = true;
        int pending = w->nullNext.load();
        bool takeNull = false;
        while (pending > 0 && !(takeNull = w->nullNext.compare_exchange_weak(pending, pending - 1))) {
        }
        if (w->alwaysNull || takeNull) {
            empty = true;
            repeated = false;
            return nullptr;
        }
        empty = false;
        repeated = w->repeatFrames && filled;
        if (repeated)
            return buffer.data();
        filled = true;
        const uint32_t c = w->colour[int(kind)];
        auto *px = reinterpret_cast<uint32_t *>(buffer.data());
        if (w->noiseFrames) {
            for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
                px[i] = QRandomGenerator::global()->generate();
        } else {
            for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
                px[i] = c;
        }
        handedOut = buffer;
        return buffer.data();
    }
    unsigned char *getBuffer() override { return buffer.data(); }
    int getBufferSize() override { return empty ? 0 : width * height * 4; }
    void setDrawCursor(int) override {}
    bool lastGrabRepeated() override { return repeated; }

    World *w;
    Kind kind;
    int width, height;
    bool empty = false;
    bool filled = false;
    bool repeated = false;
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> handedOut;  // what the last grab left in the buffer
};

class ScriptedEncoder : public IScreenEncoder
{
public:
    ScriptedEncoder(World *world, EKind kind) : w(world), kind(kind) {}
    int init(int sw, int sh, int hq, int fps, int mw, int mh) override
    {
        {
            QMutexLocker l(&w->mutex);
            w->inits.append({kind, sw, sh, fps, mw, mh, w->grabs.load()});
        }
        if (w->onInit)
            w->onInit();
        if (kind == EKind::Hardware && w->hardwareInitFails)
            return -1;
        return inner.init(sw, sh, hq, fps, mw, mh);
    }
    int getHeader(uint8_t *dst, int *len) override { return inner.getHeader(dst, len); }
    int encode(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) override
    {
        const int n = ++w->encodes;
        {
            QMutexLocker l(&w->mutex);
            w->encodedColours.append(bgra[2] << 16 | bgra[1] << 8 | bgra[0]);
        }
        if (n == w->failAtEncode)
            return -5;
        if (n <= w->zeroOutputs)
            return 0;
        const int r = inner.encode(bgra, out, outLen, sendHeader);
        if (r < 0 || *outLen <= 0)
            return r;
        if (!firstDone) {
            firstDone = true;
            if (w->junkFirst.exchange(false)) {
                std::memmove(out + 3, out, size_t(*outLen));
                out[0] = 0xAB;
                out[1] = 0x00;
                out[2] = 0x02;
                *outLen += 3;
            } else if (w->noStartCodeFirst.exchange(false)) {
                std::memset(out, 0x11, size_t(*outLen));
            }
        }
        return r;
    }
    int encodeRepeat(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) override
    {
        ++w->encodes;
        ++w->repeatEncodes;
        {
            QMutexLocker l(&w->mutex);
            w->encodedColours.append(bgra[2] << 16 | bgra[1] << 8 | bgra[0]);
        }
        return inner.encodeRepeat(bgra, out, outLen, sendHeader);
    }
    int getSrcWidth() override { return inner.getSrcWidth(); }
    int getSrcHeight() override { return inner.getSrcHeight(); }
    int getDstWidth() override { return inner.getDstWidth(); }
    int getDstHeight() override { return inner.getDstHeight(); }
    int close() override { return inner.close(); }

    World *w;
    EKind kind;
    FFEncoder inner;
    bool firstDone = false;
};

desktop_namager::Parts scriptedParts(World *w, bool duplication = false, bool hardware = false)
{
    desktop_namager::Parts p;
    p.makeGrabber = [w](Kind kind, unsigned long) -> IScreenGrabber * {
        {
            QMutexLocker l(&w->mutex);
            w->grabbers.append(kind);
        }
        return new ScriptedGrabber(w, kind);
    };
    p.makeEncoder = [w](EKind kind) -> IScreenEncoder * { return new ScriptedEncoder(w, kind); };
    p.hardwareAvailable = [hardware] { return hardware; };
    p.duplicationAvailable = [duplication] { return duplication; };
    p.captureSize = [w](unsigned long) {
        ++w->sizeAsks;
        return QSize(w->width, w->height);
    };
    return p;
}

int g_addressCounter = 0;
QString nextAddress()
{
    return QStringLiteral("127.0.14.%1").arg(10 + (g_addressCounter++ % 200));
}

bool waitFor(const std::function<bool()> &condition, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// NAL unit types in an Annex B payload.
QList<int> nalTypes(const QByteArray &payload)
{
    QList<int> types;
    const QByteArray code = QByteArray::fromHex("000001");
    int at = payload.indexOf(code);
    while (at >= 0 && at + 3 < payload.size()) {
        types.append(payload.at(at + 3) & 0x1F);
        at = payload.indexOf(code, at + 3);
    }
    return types;
}

bool startsWithStartCode(const QByteArray &p)
{
    return p.startsWith(QByteArray::fromHex("00000001")) || p.startsWith(QByteArray::fromHex("000001"));
}

// Every stream header is followed by a frame that starts at a start code and holds an IDR
// picture; the stream begins with a stream header. Returns a description of the first breach.
QString checkStream(const QList<VideoMessage> &messages)
{
    if (messages.isEmpty())
        return QStringLiteral("no messages");
    if (messages.first().type != 256)
        return QStringLiteral("stream begins with %1").arg(messages.first().type);
    for (int i = 0; i < messages.size(); ++i) {
        const VideoMessage &m = messages[i];
        if (m.type != 256 && m.type != 257)
            return QStringLiteral("type %1 at %2").arg(m.type).arg(i);
        if (m.type != 256 || i + 1 >= messages.size())
            continue;
        const VideoMessage &next = messages[i + 1];
        if (next.type == 256)
            continue;  // a header whose frame had no start code is followed by another header
        if (!startsWithStartCode(next.payload))
            return QStringLiteral("frame after header %1 does not start at a start code").arg(i);
        if (!nalTypes(next.payload).contains(5))
            return QStringLiteral("frame after header %1 is not an IDR picture").arg(i);
    }
    return QString();
}

QString firstError(FakeReceiver &rx)
{
    const QList<ProtocolError> errors = rx.protocolErrors();
    return errors.isEmpty() ? QString() : errors.first().what;
}

int countType(const QList<VideoMessage> &messages, int type)
{
    int n = 0;
    for (const VideoMessage &m : messages)
        n += m.type == type ? 1 : 0;
    return n;
}

}  // namespace

class TestDesktopNamager : public QObject
{
    Q_OBJECT

    QTemporaryDir workDir;

    struct Run
    {
        World world;
        std::unique_ptr<FakeReceiver> rx;
        std::unique_ptr<desktop_namager> pipeline;
        QString address;
    };

    // A receiver and a pipeline with scripted parts, not started yet.
    std::unique_ptr<Run> makeRun(bool duplication = false, bool hardware = false)
    {
        auto run = std::make_unique<Run>();
        run->address = nextAddress();
        run->rx = std::make_unique<FakeReceiver>(run->address);
        if (!run->rx->start()) {
            qWarning() << run->rx->errorString();
            return nullptr;
        }
        run->pipeline = std::make_unique<desktop_namager>(run->address);
        run->pipeline->setParts(scriptedParts(&run->world, duplication, hardware));
        return run;
    }

    static void finish(Run *run)
    {
        run->pipeline->stopMirror();
        QCOMPARE(run->pipeline->isRunning(), 0);
    }

private slots:
    void initTestCase()
    {
        g_log = installLogCapture();
        QVERIFY(workDir.isValid());
        // The frame-rate file is read from the working folder.
        QVERIFY(QDir::setCurrent(workDir.path()));
        setExtendScreenEnable(0);
    }
    void init()
    {
        QFile::remove(QStringLiteral("Quorix.ini"));
        desktop_namager::resetDuplicationUnusable();
        platform::clearFakeMonitorLayout();
        setExtendScreenEnable(0);
        g_log->take();
    }

    // The file is read by its name in the working folder, which may be one that others write to
    // (the program started from /tmp): only this user's regular file that others may not write
    // (its group only where that is the user's private group), by its name or through this
    // user's own link, counts; anything else there is taken as no file, at once and with a log
    // line.
    void frameRateFromTheIniFile_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<FileKind>("kind");
        QTest::addColumn<int>("fps");
        const QString thirty = QStringLiteral("[Video]\nfps=30\n");
        QTest::newRow("absent") << QString() << FileKind::Missing << 25;
        QTest::newRow("zero") << QStringLiteral("[Video]\nfps=0\n") << FileKind::Regular << 25;
        QTest::newRow("negative") << QStringLiteral("[Video]\nfps=-3\n") << FileKind::Regular << 25;
        QTest::newRow("thirty") << thirty << FileKind::Regular << 30;
        QTest::newRow("120") << QStringLiteral("[Video]\nfps=120\n") << FileKind::Regular << 120;
        QTest::newRow("no upper bound") << QStringLiteral("[Video]\nfps=100000\n") << FileKind::Regular << 100000;
        QTest::newRow("a FIFO") << thirty << FileKind::Fifo << 25;
        QTest::newRow("own link to thirty") << thirty << FileKind::Symlink << 30;
        QTest::newRow("another user's link to thirty") << thirty << FileKind::OtherOwnersLink << 25;
        QTest::newRow("own link to a FIFO") << thirty << FileKind::LinkToFifo << 25;
        QTest::newRow("thirty, another user's") << thirty << FileKind::OtherOwner << 25;
        QTest::newRow("thirty, 0664, private group") << thirty << FileKind::GroupWritablePrivate << 30;
        QTest::newRow("thirty, 0664, shared group") << thirty << FileKind::GroupWritableShared << 25;
        QTest::newRow("thirty, world-writable") << thirty << FileKind::WorldWritable << 25;
        QTest::newRow("a directory") << thirty << FileKind::Directory << 25;
    }
    void frameRateFromTheIniFile()
    {
        QFETCH(QString, ini);
        QFETCH(FileKind, kind);
        QFETCH(int, fps);
        if (!canMakeFileKind(kind))
            QSKIP("needs root, or a private group, to make this kind");
        const QString path = QDir::current().filePath(QStringLiteral("Quorix.ini"));
        QVERIFY(makeFileKind(path, kind, ini.toLatin1()));
        auto cleanup = qScopeGuard([&] {
            QFile::remove(path + QStringLiteral(".target"));
            QDir(path).removeRecursively();
            QFile::remove(path);
        });
        // A pipeline held by a FIFO is let go after a while, and the case fails.
        QSemaphore made;
        bool released = false;
        std::unique_ptr<QThread> watchdog(QThread::create([&] {
            if (!made.tryAcquire(1, 20000))
                released = releaseFifoReader(path);
        }));
        watchdog->start();
        auto run = makeRun();
        made.release();
        QVERIFY(watchdog->wait(30000));
        QVERIFY2(!released, "the pipeline waited on the FIFO");
        QVERIFY(run);
        const bool refused = kind != FileKind::Regular && kind != FileKind::Missing && kind != FileKind::Symlink
                             && kind != FileKind::GroupWritablePrivate;
        QCOMPARE(g_log->take().filter(QStringLiteral("not reading")).size(), refused ? 1 : 0);
        run->pipeline->startMirror();
        QVERIFY(waitFor([&] {
            QMutexLocker l(&run->world.mutex);
            return !run->world.inits.isEmpty();
        }));
        finish(run.get());
        QMutexLocker l(&run->world.mutex);
        QCOMPARE(run->world.inits.first().fps, fps);
        QCOMPARE(run->world.inits.first().maxW, 1920);
        QCOMPARE(run->world.inits.first().maxH, 1080);
    }

    // The stream begins with the stream header and a key frame from its start code on; bytes
    // before the start code are dropped; the receiver decodes it without complaint.
    void streamBeginsWithHeaderThenKeyFrame()
    {
        auto run = makeRun();
        QVERIFY(run);
        run->world.junkFirst = true;
        QVERIFY(!run->pipeline->isFirstFrameSent());
        const uint32_t before = platform::tickCount();
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(5, 20000));
        QVERIFY(waitFor([&] { return run->pipeline->isFirstFrameSent(); }));
        // About once a second: output size / KiB sent / grab ms / encode ms / frames / rate.
        QStringList log;
        const QRegularExpression statistics(QStringLiteral("1920/1080/\\d+/\\d+/\\d+/(\\d+)/25\\s*$"));
        QVERIFY(waitFor([&] {
            log += g_log->take();
            return !log.filter(statistics).isEmpty();
        }));
        finish(run.get());
        log += g_log->take();
        const QRegularExpressionMatch frames = statistics.match(log.filter(statistics).first());
        QVERIFY(frames.captured(1).toInt() >= 1 && frames.captured(1).toInt() <= 27);
        const QList<VideoMessage> messages = run->rx->videoMessages();
        QVERIFY2(checkStream(messages).isEmpty(), qPrintable(checkStream(messages)));
        QCOMPARE(countType(messages, 256), 1);
        QVERIFY(startsWithStartCode(messages[1].payload));
        QCOMPARE(quint32(messages[1].length), quint32(messages[1].payload.size()));
        // Time stamps: seconds since system start in the high half.
        const quint64 seconds = messages[1].timestamp >> 32;
        QVERIFY(seconds >= before / 1000 && seconds <= platform::tickCount() / 1000);
        QVERIFY2(run->rx->protocolErrors().isEmpty(), qPrintable(firstError(*run->rx)));
        QCOMPARE(run->pipeline->getErrorCode(), 0);
        QCOMPARE(log.filter(QStringLiteral("Display first frame")).size(), 1);
        QCOMPARE(log.filter(QStringLiteral("Use caputue dc")).size(), 1);
        QCOMPARE(log.filter(QStringLiteral("Use FFEncoder")).size(), 1);
    }

    // Encoder output of length 0 sends nothing; the header goes with the first real output.
    void emptyEncoderOutputSendsNothing()
    {
        auto run = makeRun();
        QVERIFY(run);
        run->world.zeroOutputs = 4;
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(3, 20000));
        finish(run.get());
        const QList<VideoMessage> messages = run->rx->videoMessages();
        QVERIFY2(checkStream(messages).isEmpty(), qPrintable(checkStream(messages)));
        QCOMPARE(countType(messages, 256), 1);
        QCOMPARE(countType(messages, 257), run->world.encodes - 4);
        QVERIFY(run->rx->protocolErrors().isEmpty());
    }

    // A first frame without a start code sends the header alone; the flag stays, the encoder
    // is rebuilt, and the next header comes with a key frame, so the receiver can start.
    void firstFrameWithoutStartCode()
    {
        auto run = makeRun();
        QVERIFY(run);
        run->world.noStartCodeFirst = true;
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(3, 20000));
        finish(run.get());
        const QList<VideoMessage> messages = run->rx->videoMessages();
        QVERIFY(messages.size() >= 3);
        QCOMPARE(int(messages[0].type), 256);
        QCOMPARE(int(messages[1].type), 256);
        QCOMPARE(int(messages[2].type), 257);
        QVERIFY2(checkStream(messages).isEmpty(), qPrintable(checkStream(messages)));
        QVERIFY(run->pipeline->isFirstFrameSent());
    }

    // Each cause of a re-initialisation rebuilds encoder and grabber and starts the stream over
    // with a header and a key frame.
    void reinitialisations_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("captured size") << QStringLiteral("size");
        QTest::newRow("receiver's update") << QStringLiteral("update");
        QTest::newRow("encoder failure") << QStringLiteral("encoder");
        QTest::newRow("grabber that cannot deliver") << QStringLiteral("grabber");
        QTest::newRow("extended layout") << QStringLiteral("layout");
    }
    void reinitialisations()
    {
        QFETCH(QString, trigger);
        if (trigger == QLatin1String("layout")) {
            // The virtual monitor mirrors the primary screen at first.
            platform::setFakeMonitorLayout({{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true},
                                            {QStringLiteral("FWXVMON"), QRect(0, 0, 1920, 1080), false}});
            setExtendScreenEnable(1);
        }
        auto run = makeRun(false, trigger == QLatin1String("encoder"));
        QVERIFY(run);
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(3, 20000));
        g_log->take();
        const int encodes = run->world.encodes;
        if (trigger == QLatin1String("size")) {
            run->world.height = 40;
        } else if (trigger == QLatin1String("update")) {
            run->pipeline->update(1280, 720, 15);
        } else if (trigger == QLatin1String("encoder")) {
            run->world.failAtEncode = encodes + 2;
        } else if (trigger == QLatin1String("grabber")) {
            run->world.nullNext = 1;
        } else {
            platform::setFakeMonitorLayout({{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true},
                                            {QStringLiteral("FWXVMON"), QRect(1920, 0, 1920, 1080), false}});
        }
        QVERIFY(run->rx->waitUntil([&] { return countType(run->rx->videoMessages(), 256) >= 2; }, 20000));
        const int framesBefore = run->rx->decodedFrames().size();
        QVERIFY(run->rx->waitForFrames(framesBefore + 3, 20000));
        finish(run.get());
        const QList<VideoMessage> messages = run->rx->videoMessages();
        QVERIFY2(checkStream(messages).isEmpty(), qPrintable(checkStream(messages)));
        QVERIFY2(run->rx->protocolErrors().isEmpty(), qPrintable(firstError(*run->rx)));
        QMutexLocker l(&run->world.mutex);
        QVERIFY(run->world.inits.size() >= 2);
        QVERIFY(run->world.grabbers.size() >= 2);
        const World::Init last = run->world.inits.last();
        const QStringList log = g_log->take();
        if (trigger == QLatin1String("size")) {
            QCOMPARE(last.h, 40);
        } else if (trigger == QLatin1String("update")) {
            QCOMPARE(last.maxW, 1280);
            QCOMPARE(last.maxH, 720);
            QCOMPARE(last.fps, 15);
        } else if (trigger == QLatin1String("encoder")) {
            QCOMPARE(run->world.inits.first().kind, EKind::Hardware);
            QCOMPARE(last.kind, EKind::Software);
            QCOMPARE(log.filter(QStringLiteral("Encoder error")).size(), 1);
        } else if (trigger == QLatin1String("grabber")) {
            // A plain grabber that cannot deliver does not give up fast capture.
            QVERIFY(!desktop_namager::duplicationUnusable());
        } else {
            QCOMPARE(log.filter(QStringLiteral("Extend screen mode changed!!!")).size(), 1);
            QCOMPARE(run->world.grabbers.first(), Kind::PlainExtended);
            QCOMPARE(run->world.grabbers.last(), Kind::Plain);
        }
    }

    // Frames that are grabbed but never reach the encoder or the wire: a frame of another size
    // than the captured one, and any frame while paused.
    void framesNotSent_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("frame size differs") << QStringLiteral("size");
        QTest::newRow("paused") << QStringLiteral("pause");
    }
    void framesNotSent()
    {
        QFETCH(QString, cause);
        auto run = makeRun();
        QVERIFY(run);
        if (cause == QLatin1String("size"))
            run->world.grabberExtraRows = 2;
        else
            run->pipeline->setPause(true);
        run->pipeline->startMirror();
        QVERIFY(waitFor([&] { return run->world.grabs >= 5; }));
        QCOMPARE(run->world.encodes.load(), 0);
        if (cause == QLatin1String("size")) {
            QVERIFY(g_log->take().filter(QStringLiteral("Screen resolution changed")).size() >= 4);
        }
        QCOMPARE(run->rx->videoMessages().size(), 0);
        // Back to normal: the stream starts with its header.
        run->world.grabberExtraRows = 0;
        run->pipeline->setPause(false);
        run->pipeline->update(1280, 720, 25);  // a rebuild makes grabbers of the right size
        QVERIFY(run->rx->waitForFrames(2, 20000));
        finish(run.get());
        QVERIFY2(checkStream(run->rx->videoMessages()).isEmpty(), qPrintable(checkStream(run->rx->videoMessages())));
    }

    // A frame the grabber hands out again untouched is encoded from the picture converted last
    // time; a frame that changed while it was not encoded (paused), or after the first frame came
    // from another grabber, is converted anew: the receiver always ends on the screen as it is.
    void unchangedFrames_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("still screen") << QStringLiteral("still");
        QTest::newRow("changed while paused") << QStringLiteral("paused");
        QTest::newRow("first frame from the plain grabber") << QStringLiteral("plain first");
    }
    void unchangedFrames()
    {
        QFETCH(QString, situation);
        auto run = makeRun(situation == QLatin1String("plain first"));
        QVERIFY(run);
        World &w = run->world;
        w.repeatFrames = true;
        if (situation == QLatin1String("plain first"))
            w.colour[int(Kind::Duplication)] = 0x2040C0;
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(4, 20000));
        QVERIFY(w.repeatEncodes.load() >= 1);
        uint32_t expected = w.colour[int(situation == QLatin1String("plain first") ? Kind::Duplication : Kind::Plain)];
        if (situation == QLatin1String("paused")) {
            run->pipeline->setPause(true);
            const int grabs = w.grabs;
            QVERIFY(waitFor([&] { return w.grabs >= grabs + 2; }));
            // The screen changes while nothing is encoded, then stands still again.
            w.colour[int(Kind::Plain)] = 0xC02040;
            expected = 0xC02040;
            w.repeatFrames = false;
            const int changed = w.grabs;
            QVERIFY(waitFor([&] { return w.grabs >= changed + 2; }));
            w.repeatFrames = true;
            const int still = w.grabs;
            QVERIFY(waitFor([&] { return w.grabs >= still + 2; }));
            const int frames = run->rx->decodedFrames().size();
            run->pipeline->setPause(false);
            QVERIFY(run->rx->waitForFrames(frames + 3, 20000));
        }
        finish(run.get());
        const QImage last = run->rx->lastPicture();
        QVERIFY(!last.isNull());
        const QColor seen = last.pixelColor(last.width() / 2, last.height() / 2);
        const QColor want = QColor::fromRgb(QRgb(expected));
        QVERIFY2(std::abs(seen.red() - want.red()) < 24 && std::abs(seen.green() - want.green()) < 24
                     && std::abs(seen.blue() - want.blue()) < 24,
                 qPrintable(QStringLiteral("%1 shown, %2 expected").arg(seen.name(), want.name())));
        QVERIFY(!w.grabberFrameWritten);
    }

    // The hardware encoder is tried first when the machine has one; when it cannot be set up
    // the software encoder takes over at once, and the hardware one is tried again at the next
    // rebuild (only an encode failure rules it out for the pipeline).
    void hardwareEncoderThatCannotStart()
    {
        auto run = makeRun(false, true);
        QVERIFY(run);
        run->world.hardwareInitFails = true;
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(2, 20000));
        run->pipeline->update(1280, 720, 25);
        QVERIFY(waitFor([&] {
            QMutexLocker l(&run->world.mutex);
            return run->world.inits.size() >= 4;
        }));
        finish(run.get());
        QMutexLocker l(&run->world.mutex);
        QCOMPARE(run->world.inits[0].kind, EKind::Hardware);
        QCOMPARE(run->world.inits[1].kind, EKind::Software);
        QCOMPARE(run->world.inits[2].kind, EKind::Hardware);
        QCOMPARE(run->world.inits[3].kind, EKind::Software);
        QCOMPARE(g_log->take().filter(QStringLiteral("Use FFEncoder")).size(), 2);
    }

    // The captured size and, in extended mode, the layout are read on every pass: a change is
    // acted on before the next grab.
    void layoutReadEveryPass_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("captured size") << QStringLiteral("size");
        QTest::newRow("extended layout") << QStringLiteral("layout");
    }
    void layoutReadEveryPass()
    {
        QFETCH(QString, change);
        const bool layout = change == QLatin1String("layout");
        if (layout) {
            // The virtual monitor mirrors the primary screen at first.
            platform::setFakeMonitorLayout({{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true},
                                            {QStringLiteral("FWXVMON"), QRect(0, 0, 1920, 1080), false}});
            setExtendScreenEnable(1);
        }
        // Made before the pipeline, which calls the hook until it is deleted.
        std::atomic<bool> armed{false};
        std::atomic<int> changedAt{0};
        auto run = makeRun();
        QVERIFY(run);
        World *world = &run->world;
        run->world.onGrab = [&armed, &changedAt, world, layout](int number) {
            if (!armed.load() || changedAt.load() != 0)
                return;
            changedAt = number;
            if (layout)
                platform::setFakeMonitorLayout({{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true},
                                                {QStringLiteral("FWXVMON"), QRect(1920, 0, 1920, 1080), false}});
            else
                world->height = 40;
        };
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(3, 20000));
        const int grabs = run->world.grabs;
        const int asks = run->world.sizeAsks;
        QVERIFY(waitFor([&] { return run->world.grabs >= grabs + 20; }));
        // Each pass asks once before it grabs.
        const int grabbed = run->world.grabs - grabs;
        const int asked = run->world.sizeAsks - asks;
        QVERIFY2(asked >= grabbed - 1, qPrintable(QStringLiteral("%1 asks for %2 grabs").arg(asked).arg(grabbed)));

        armed = true;
        QVERIFY(waitFor([&] {
            QMutexLocker l(&run->world.mutex);
            return run->world.inits.size() >= 2;
        }));
        finish(run.get());
        QMutexLocker l(&run->world.mutex);
        // Rebuilt right after the grab that saw the change, before another one.
        QCOMPARE(run->world.inits[1].grabsBefore, changedAt.load());
        if (layout) {
            QCOMPARE(run->world.grabbers.first(), Kind::PlainExtended);
            QCOMPARE(run->world.grabbers.last(), Kind::Plain);
        } else {
            QCOMPARE(run->world.inits[1].h, 40);
        }
    }

    // Updates with the current values or a zero are ignored; any other is taken as it is, however
    // large (the encoder only scales the picture down into the box), and the cast goes on.
    void updateRules()
    {
        auto run = makeRun();
        QVERIFY(run);
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(2, 20000));
        run->pipeline->update(1920, 1080, 25);  // the current values
        run->pipeline->update(0, 720, 30);
        run->pipeline->update(1280, 720, -1);
        const int seen = run->world.encodes;
        QVERIFY(waitFor([&] { return run->world.encodes >= seen + 5; }));
        {
            QMutexLocker l(&run->world.mutex);
            QCOMPARE(run->world.inits.size(), 1);
        }
        run->pipeline->update(100000, 5, 0x7FFFFFFF);
        QVERIFY(waitFor([&] {
            QMutexLocker l(&run->world.mutex);
            return run->world.inits.size() == 2;
        }));
        run->pipeline->update(0x7FFFFFFF, 0x7FFFFFFF, 120);
        QVERIFY(waitFor([&] {
            QMutexLocker l(&run->world.mutex);
            return run->world.inits.size() == 3;
        }));
        const int decoded = run->rx->decodedFrames().size();
        QVERIFY(run->rx->waitForFrames(decoded + 3, 20000));
        finish(run.get());
        QMutexLocker l(&run->world.mutex);
        QCOMPARE(run->world.inits[1].maxW, 100000);
        QCOMPARE(run->world.inits[1].maxH, 5);
        QCOMPARE(run->world.inits[1].fps, 0x7FFFFFFF);
        QCOMPARE(run->world.inits[2].maxW, 0x7FFFFFFF);
        QCOMPARE(run->world.inits[2].maxH, 0x7FFFFFFF);
        QCOMPARE(run->world.inits[2].fps, 120);
        // The picture keeps its own size in a box larger than it.
        const DecodedFrame last = run->rx->decodedFrames().last();
        QCOMPARE(last.width, 64);
        QCOMPARE(last.height, 48);
        QCOMPARE(run->pipeline->getErrorCode(), 0);
        QVERIFY2(run->rx->protocolErrors().isEmpty(), qPrintable(firstError(*run->rx)));
    }

    // An update that arrives while the pipeline makes its parts, at the start or in a rebuild,
    // is not swallowed.
    void updateWhilePartsAreMadeIsKept_data()
    {
        QTest::addColumn<int>("atInit");
        QTest::newRow("during the start") << 1;
        QTest::newRow("during a rebuild") << 2;
    }
    void updateWhilePartsAreMadeIsKept()
    {
        QFETCH(int, atInit);
        auto run = makeRun();
        QVERIFY(run);
        desktop_namager *pipeline = run->pipeline.get();
        std::atomic<int> initCount{0};
        run->world.onInit = [&] {
            if (++initCount == atInit)
                pipeline->update(800, 600, 10);
        };
        pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(2, 20000));
        if (atInit == 2)
            pipeline->update(1280, 720, 20);
        QVERIFY(waitFor([&] {
            QMutexLocker l(&run->world.mutex);
            return run->world.inits.size() >= atInit + 1;
        }));
        finish(run.get());
        QMutexLocker l(&run->world.mutex);
        QCOMPARE(run->world.inits.size(), atInit + 1);
        if (atInit == 2)
            QCOMPARE(run->world.inits[1].maxW, 1280);
        const World::Init last = run->world.inits.last();
        QCOMPARE(last.maxW, 800);
        QCOMPARE(last.maxH, 600);
        QCOMPARE(last.fps, 10);
    }

    // The session deletes a pipeline that is still casting: it stops, it does not hang.
    void deletedWhileCasting()
    {
        auto run = makeRun();
        QVERIFY(run);
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(2, 20000));
        QElapsedTimer t;
        t.start();
        run->pipeline.reset();
        QVERIFY(t.elapsed() < 10000);
        QVERIFY(run->rx->waitUntil([&] { return run->rx->openConnections(Port::Video) == 0; }, 10000));
    }

    // The fast grabber's first frame after each (re)initialisation is replaced by a plain grab.
    void firstFastFrameReplaced()
    {
        auto run = makeRun(true);
        QVERIFY(run);
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(3, 20000));
        run->pipeline->update(1280, 720, 25);
        QVERIFY(run->rx->waitUntil([&] { return countType(run->rx->videoMessages(), 256) >= 2; }, 20000));
        QVERIFY(run->rx->waitForFrames(run->rx->decodedFrames().size() + 2, 20000));
        finish(run.get());
        QMutexLocker l(&run->world.mutex);
        const uint32_t fast = run->world.colour[int(Kind::Duplication)];
        const uint32_t plain = run->world.colour[int(Kind::Plain)];
        QCOMPARE(run->world.grabbers.count(Kind::Duplication), 2);
        QCOMPARE(run->world.encodedColours.first(), plain);
        QCOMPARE(run->world.encodedColours.count(plain), 2);
        QCOMPARE(run->world.encodedColours.at(1), fast);
        QVERIFY(!run->world.grabberFrameWritten);
        const QStringList log = g_log->take();
        QCOMPARE(log.filter(QStringLiteral("Screen capture first frame.")).size(), 2);
        QCOMPARE(log.filter(QStringLiteral("Use caputue dx")).size(), 2);
    }

    // Only the fast grabber's own "never a frame" gives fast capture up, and not the empty
    // first grab after it was made.
    void duplicationGivenUp_data()
    {
        QTest::addColumn<bool>("duplication");
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("unusable");
        QTest::newRow("fast grabber never delivers") << true << true << true;
        QTest::newRow("fast grabber's first grab empty") << true << false << false;
        QTest::newRow("plain grabber without size") << false << true << false;
    }
    void duplicationGivenUp()
    {
        QFETCH(bool, duplication);
        QFETCH(bool, always);
        QFETCH(bool, unusable);
        auto run = makeRun(duplication);
        QVERIFY(run);
        if (always)
            run->world.alwaysNull = true;
        else
            run->world.nullNext = 1;
        run->pipeline->startMirror();
        if (always) {
            QVERIFY(waitFor([&] {
                QMutexLocker l(&run->world.mutex);
                return run->world.grabbers.size() >= 3;
            }));
            run->world.alwaysNull = false;
        }
        QVERIFY(run->rx->waitForFrames(3, 20000));
        finish(run.get());
        QCOMPARE(desktop_namager::duplicationUnusable(), unusable);
        const QStringList log = g_log->take();
        const int fast = log.filter(QRegularExpression(QStringLiteral("Use caputue dx\\s*$"))).size();
        const int plain = log.filter(QRegularExpression(QStringLiteral("Use caputue dc\\s*$"))).size();
        QMutexLocker l(&run->world.mutex);
        if (duplication) {
            QCOMPARE(run->world.grabbers.first(), Kind::Duplication);
            QCOMPARE(fast, 1);
            QCOMPARE(plain > 0, unusable);
        } else {
            QVERIFY(plain >= 2);
        }
    }

    void connectionRefused260()
    {
        auto run = makeRun();
        QVERIFY(run);
        PortScript refuse;
        refuse.refuse = true;
        run->rx->setScript(Port::Video, refuse);
        run->pipeline->startMirror();
        QVERIFY(waitFor([&] { return run->pipeline->getErrorCode() == 260; }, 10000));
        QVERIFY(waitFor([&] { return run->pipeline->isRunning() == 0; }, 10000));
        run->pipeline->stopMirror();
        QVERIFY(!run->pipeline->isFirstFrameSent());
        QCOMPARE(run->world.encodes.load(), 0);
    }

    void receiverCloses259()
    {
        auto run = makeRun();
        QVERIFY(run);
        PortScript close;
        close.closeAfter = 4;
        run->rx->setScript(Port::Video, close);
        run->pipeline->startMirror();
        QVERIFY(waitFor([&] { return run->pipeline->getErrorCode() == 259; }, 20000));
        QVERIFY(waitFor([&] { return run->pipeline->isRunning() == 0; }, 10000));
        run->pipeline->stopMirror();
        QVERIFY(run->pipeline->isFirstFrameSent());
    }

    // A receiver that stops reading: each piece waits its 3000 ms and the next one follows, so
    // the cast stays up (no 259, no new stream). Reading again, the receiver gets every byte in
    // order and the stream goes on; never reading again, a stop ends the cast.
    void stalledReceiver_data()
    {
        QTest::addColumn<bool>("readsAgain");
        QTest::newRow("reads again") << true;
        QTest::newRow("never reads again") << false;
    }
    void stalledReceiver()
    {
        QFETCH(bool, readsAgain);
        auto run = makeRun();
        QVERIFY(run);
        // Frames of noise, far more than the sockets' buffers hold in a few seconds.
        run->world.width = 640;
        run->world.height = 480;
        run->world.noiseFrames = true;
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(1, 20000));
        g_log->take();
        PortScript stall;
        stall.stopReading = true;
        run->rx->setScript(Port::Video, stall);
        // Two waits in a row ran out: the receiver took nothing for more than 3 s (or the cast
        // ended, which it must not).
        QStringList late;
        QVERIFY(waitFor(
            [&] {
                late += g_log->take().filter(QStringLiteral("video piece not gone within 3000 ms"));
                return late.size() >= 2 || run->pipeline->getErrorCode() != 0;
            },
            120000));
        QCOMPARE(run->pipeline->getErrorCode(), 0);
        QCOMPARE(run->pipeline->isRunning(), 1);
        if (readsAgain) {
            const int decoded = run->rx->decodedFrames().size();
            run->rx->setScript(Port::Video, PortScript());
            QVERIFY(run->rx->waitForFrames(decoded + 5, 60000));
            finish(run.get());
            const QList<VideoMessage> messages = run->rx->videoMessages();
            QVERIFY2(checkStream(messages).isEmpty(), qPrintable(checkStream(messages)));
            QCOMPARE(countType(messages, 256), 1);
            QVERIFY2(run->rx->protocolErrors().isEmpty(), qPrintable(firstError(*run->rx)));
        } else {
            run->pipeline->stopMirror();
            QCOMPARE(run->pipeline->isRunning(), 0);
            run->rx->setScript(Port::Video, PortScript());
        }
        QCOMPARE(run->pipeline->getErrorCode(), 0);
        QCOMPARE(g_log->take().filter(QStringLiteral("Display first frame")).size(), 0);
    }

    // Linux has no secure desktop: blocks under the secure desktop's names, which any local user
    // can make in the shared temporary folder, neither replace the picture nor stall the cast
    // (even held locked), and the pipeline makes no file of its own there.
    void secureDesktopBlocksIgnored_data()
    {
        QTest::addColumn<bool>("planted");
        QTest::addColumn<bool>("held");
        QTest::newRow("nothing planted") << false << false;
        QTest::newRow("a picture shown") << true << false;
        QTest::newRow("the blocks held locked") << true << true;
    }
    void secureDesktopBlocksIgnored()
    {
        QFETCH(bool, planted);
        QFETCH(bool, held);
        auto run = makeRun();
        QVERIFY(run);
        QSharedMemory flag(QStringLiteral("quorix_desktop_uac_visible"));
        QSharedMemory frame(QStringLiteral("quorix_desktop_uac"));
        bool locked = false;
        // Let go before the pipeline is deleted, which waits for its loop.
        auto release = qScopeGuard([&] {
            if (locked)
                flag.unlock();
        });
        if (planted) {
            const int bytes = 64 * 48 * 4;
            QVERIFY2(flag.create(4), qPrintable(flag.errorString()));
            QVERIFY2(frame.create(4 + bytes), qPrintable(frame.errorString()));
            const int32_t shown = 1;
            std::memcpy(flag.data(), &shown, 4);
            std::memcpy(frame.data(), &bytes, 4);
            auto *px = reinterpret_cast<uint32_t *>(static_cast<char *>(frame.data()) + 4);
            for (int i = 0; i < bytes / 4; ++i)
                px[i] = 0xFF00FFFF;  // cyan
            if (held)
                locked = flag.lock();
            QCOMPARE(locked, held);
        }
        // What appears in (or goes from) the temporary folder under those names while it casts.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(
            inotify_add_watch(watch, QFile::encodeName(QDir::tempPath()).constData(), IN_CREATE | IN_DELETE | IN_OPEN)
            >= 0);
        run->pipeline->startMirror();
        const bool framesCame = run->rx->waitForFrames(5, 20000);
        QStringList touched;
        alignas(inotify_event) char events[16384];
        ssize_t got = 0;
        while ((got = read(watch, events, sizeof events)) > 0) {
            for (char *at = events; at < events + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                const QString name = QFile::decodeName(event->len ? event->name : "");
                if (name.contains(QLatin1String("quorix"), Qt::CaseInsensitive))
                    touched << name;
                at += sizeof(inotify_event) + event->len;
            }
        }
        close(watch);
        QVERIFY(framesCame);
        release.dismiss();
        if (locked)
            flag.unlock();
        finish(run.get());
        QVERIFY2(touched.isEmpty(), qPrintable(touched.join(QLatin1Char(' '))));
        QMutexLocker l(&run->world.mutex);
        QVERIFY(!run->world.encodedColours.isEmpty());
        for (uint32_t colour : run->world.encodedColours)
            QCOMPARE(colour, uint32_t(0x00FF00));
    }

    // Extended screen: the pipeline plugs the virtual monitor in when it is made, casts what the
    // monitor shows at the monitor's size, and takes the monitor away when the cast stops.
    void extendedScreenCast()
    {
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("96x64")}));
        platform::setFakeMonitorLayout({{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true},
                                        {QStringLiteral("FWXVMON"), QRect(1920, 0, 96, 64), false}});
        setExtendScreenEnable(1);
        auto run = makeRun();
        QVERIFY(run);
        desktop_namager::Parts p = scriptedParts(&run->world);
        p.makeGrabber = nullptr;  // the real grabbers
        p.captureSize = nullptr;  // the real capture size: the virtual monitor's
        // The first pipeline goes before the new one is made: its end removes the monitor.
        run->pipeline.reset();
        QVERIFY(waitFor([&] { return standin.stat(QStringLiteral("open")) == 0; }));
        run->pipeline.reset(new desktop_namager(run->address));
        {
            QMutexLocker locker(&currentMonitorDeviceLock);
            QVERIFY(currentMonitorDevice != nullptr);
        }
        QCOMPARE(standin.stat(QStringLiteral("open")), 1);
        run->pipeline->setParts(p);
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(3, 20000));
        const QList<DecodedFrame> frames = run->rx->decodedFrames();
        QCOMPARE(frames.first().width, 96);
        QCOMPARE(frames.first().height, 64);
        finish(run.get());
        {
            QMutexLocker locker(&currentMonitorDeviceLock);
            QVERIFY(currentMonitorDevice == nullptr);
        }
        // Unplugged or its connection closed: either way the monitor has left the desktop.
        QVERIFY(waitFor([&] { return standin.stat(QStringLiteral("open")) == 0; }));
        QCOMPARE(g_log->take().filter(QStringLiteral("Use capture idd")).size(), 1);
        QVERIFY2(run->rx->protocolErrors().isEmpty(), qPrintable(firstError(*run->rx)));
    }

    // Stopping while the virtual-monitor grabber waits for a frame that does not come: the
    // wait is cancelled, the pipeline ends and the monitor is removed.
    void stopDuringVirtualMonitorWait()
    {
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}));
        platform::setFakeMonitorLayout({{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true},
                                        {QStringLiteral("FWXVMON"), QRect(1920, 0, 64, 48), false}});
        QCOMPARE(createVirtualMonitor(), 0);
        auto run = makeRun();
        QVERIFY(run);
        desktop_namager::Parts p = scriptedParts(&run->world);
        p.makeGrabber = nullptr;  // left empty: the real grabbers
        run->pipeline.reset(new desktop_namager(run->address));
        run->pipeline->setParts(p);
        run->pipeline->startMirror();
        QVERIFY(run->rx->waitForFrames(2, 20000));
        QVERIFY(standin.ok(QStringLiteral("hold on")));
        // A wait held unanswered: the pipeline's next one, or one it had already asked when the
        // hold began (then no further wait comes), so counted from one reading of the totals.
        QVERIFY(waitFor([&] {
            const QMap<QString, QString> s = standin.stats();
            return s.value(QStringLiteral("waits")).toInt() > s.value(QStringLiteral("answered")).toInt();
        }));
        QElapsedTimer t;
        t.start();
        run->pipeline->stopMirror();
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(run->pipeline->isRunning(), 0);
        QMutexLocker locker(&currentMonitorDeviceLock);
        QVERIFY(currentMonitorDevice == nullptr);
        locker.unlock();
        QVERIFY(g_log->take().filter(QStringLiteral("Use capture idd")).size() >= 1);
        QVERIFY(standin.stat(QStringLiteral("cancels")) >= 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNamager)
#include "tst_desktop_namager.moc"
