#include "mirror/session/desktop_rtsp.h"

#include "tests/support/logcapture.h"
#include "tests/support/fakepower.h"
#include "tests/support/audiotestkit.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "foundation/settings.h"
#include "tests/support/labneeds.h"

#include <QHostInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <plist/plist.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>

using namespace fakereceiver;

namespace {

// Statuses as the cast controller gets them: queued onto the test's thread.
class StatusLog : public QObject
{
    Q_OBJECT
public:
    QList<int> codes;
public slots:
    void add(int code) { codes << code; }
};

// A fresh receiver address per session, so no session meets the ports of the one before.
QString nextAddress()
{
    static int n = 10;
    return QStringLiteral("127.0.15.%1").arg(n++);
}

QByteArray rtspAnswer(int cseq, const QByteArray &body)
{
    return "RTSP/1.0 200 OK\r\nCSeq: " + QByteArray::number(cseq)
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray plistBin(plist_t root)
{
    char *data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    QByteArray out(data, int(length));
    plist_to_bin_free(data);
    plist_free(root);
    return out;
}

QByteArray videoAnswer(const QList<QPair<const char *, plist_t>> &items)
{
    plist_t d = plist_new_dict();
    for (const auto &item : items)
        plist_dict_set_item(d, item.first, item.second);
    return rtspAnswer(0, plistBin(d));
}

QByteArray audioAnswer(const QList<QPair<const char *, plist_t>> &items)
{
    plist_t inner = plist_new_dict();
    for (const auto &item : items)
        plist_dict_set_item(inner, item.first, item.second);
    plist_t array = plist_new_array();
    plist_array_append_item(array, inner);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "streams", array);
    return rtspAnswer(1, plistBin(root));
}

Display *display()
{
    static Display *dpy = XOpenDisplay(nullptr);
    return dpy;
}

// Whether the key giving this keysym is down on the display.
bool keyDown(unsigned long keysym)
{
    if (!display())
        return false;
    const unsigned code = XKeysymToKeycode(display(), keysym);
    char keys[32] = {};
    XQueryKeymap(display(), keys);
    return code && (keys[code / 8] & (1 << (code % 8)));
}

bool leftButtonDown()
{
    if (!display())
        return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display(), DefaultRootWindow(display()), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & Button1Mask;
}

int countMethod(const QList<RtspRequest> &requests, const QByteArray &method)
{
    int n = 0;
    for (const RtspRequest &r : requests)
        n += r.method == method ? 1 : 0;
    return n;
}

// One session against one receiver; stopped (if still running) and deleted at the end.
struct Session
{
    explicit Session(
        const QString &address, std::function<int()> probe = [] { return 0; })
        : rtsp(new desktop_rtsp(address, 0))
    {
        if (probe)
            rtsp->setPresentationProbe(std::move(probe));
        QObject::connect(rtsp.get(), &desktop_rtsp::notifyStatus, &log, &StatusLog::add, Qt::QueuedConnection);
    }
    ~Session()
    {
        rtsp->stopRTSP();
        rtsp.reset();
    }
    void start() { rtsp->startRTSP(); }
    void stop() { rtsp->stopRTSP(); }
    // The statuses delivered so far (spins the event loop for queued ones).
    QList<int> statuses(int settleMs = 0)
    {
        QTest::qWait(settleMs);
        QCoreApplication::processEvents();
        return log.codes;
    }
    bool waitForStatus(int code, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!log.codes.contains(code) && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return log.codes.contains(code);
    }

    StatusLog log;
    std::unique_ptr<desktop_rtsp> rtsp;
};

QString errorsText(const FakeReceiver &rx)
{
    QStringList out;
    for (const ProtocolError &e : rx.protocolErrors())
        out << e.what;
    return out.join(QStringLiteral("; "));
}

FakeReceiverConfig configFor(const QString &address)
{
    FakeReceiverConfig c;
    c.address = QHostAddress(address);
    return c;
}

}  // namespace

class TestDesktopRtsp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fullSession();
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void videoSetupAnswer_data();
    void videoSetupAnswer();
    void audioSetupAnswer_data();
    void audioSetupAnswer();
    void optionsAnswerResizes();
    void garbageAnswers();
    void anyOptionsByteIsAnAnswer();
    void aspectRatioToggles();
    void presentationValueGoesOut();
    void refusedConnection();
    void receiverClosesControl();
    void videoConnectionFails();
    void silentOptionsSuppressTeardown();
    void receiverNeverAnswers();
    void pauseAndResume();
    void startStopRepeatedly();
    void stopWhileConnecting();
    void awakeWhileCasting();

private:
    LogCapture *logs = nullptr;
};

void TestDesktopRtsp::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
    logs = installLogCapture();
}

void TestDesktopRtsp::init()
{
    setAspectRatio(0);
    setExtendScreenEnable(0);
    setMouseEnable(1);
    logs->take();
}

// One start casts picture, sound and pointer through every port the answers open.
void TestDesktopRtsp::fullSession()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    audiotestkit::TonePlayer tone;
    QVERIFY(tone.start(QStringLiteral("@DEFAULT_SINK@"), audiotestkit::tone(1000, 44100, 2, 44100 * 60), 44100, 2));

    Session s(address);
    s.start();
    QVERIFY(rx.waitForFrames(5, 30000));
    QVERIFY(rx.waitForTone(1000, 30000));
    QVERIFY(rx.waitForPointer(10000, 5));
    QVERIFY(rx.waitForOpenConnection(Port::Input, 10000));
    QVERIFY(s.waitForStatus(STATUS_SUCCESS, 10000));
    for (const AudioPacket &p : rx.audioPackets())
        QVERIFY(p.headerOk);
    for (const PointerDatagram &p : rx.pointerDatagrams())
        QVERIFY(p.headerOk && p.pngOk);
    s.stop();
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 5000));
    // Everything of the session has gone: no connection left open, nothing sent any more.
    QVERIFY(rx.waitUntil([&] { return rx.openConnections(Port::Video) == 0 && rx.openConnections(Port::Input) == 0; },
                         10000));
    // The stop has returned, so every datagram the session sent is at the receiver's sockets by
    // now; a receiver thread lagging behind on a busy machine may not have read them yet.
    rx.takeWaitingDatagrams();
    const int audioCount = rx.audioPackets().size();
    const int pointerCount = rx.pointerDatagrams().size();
    QTest::qWait(500);
    QCOMPARE(rx.audioPackets().size(), audioCount);
    QCOMPARE(rx.pointerDatagrams().size(), pointerCount);
    QCOMPARE(s.statuses(100), QList<int>{STATUS_SUCCESS});
    QVERIFY2(rx.protocolErrors().isEmpty(), qPrintable(errorsText(rx)));
}

void TestDesktopRtsp::requestsOnTheWire_data()
{
    QTest::addColumn<bool>("extend");
    QTest::newRow("whole screen") << false;
    QTest::newRow("extended screen") << true;
}

// A whole session with a well-behaved receiver: every request byte for byte, the bodies as the
// receiver decodes them, one STATUS_SUCCESS after the first frame, TEARDOWN last.
void TestDesktopRtsp::requestsOnTheWire()
{
    QFETCH(bool, extend);
    setExtendScreenEnable(extend ? 1 : 0);
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(rx.waitForFirstFrame(30000));
    QVERIFY(s.waitForStatus(STATUS_SUCCESS, 10000));
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 15000, 3));
    s.stop();
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 5000));

    const QList<RtspRequest> requests = rx.controlRequests();
    QVERIFY(requests.size() >= 6);
    QCOMPARE(requests.first().method, QByteArray("SETUP"));
    QCOMPARE(requests.last().method, QByteArray("TEARDOWN"));
    for (int i = 0; i < requests.size(); ++i) {
        const RtspRequest &r = requests.at(i);
        QCOMPARE(r.connection, 1);
        QByteArray head = r.method + " rtsp://" + address.toLatin1() + " RTSP/1.0\r\nCSeq: " + QByteArray::number(i)
                          + "\r\nUser-Agent: Quorix (Quorix 1.0)\r\n";
        if (i == 0)
            head += "AspectRatio: 0\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n";
        else if (r.method == "OPTIONS")
            head += "PPTSlideShow: 0\r\nContent-Length: 0\r\n\r\n";
        else
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n";
        QCOMPARE(r.rawHead, head);
        if (i >= 2 && i < requests.size() - 1)
            QCOMPARE(r.method, QByteArray("OPTIONS"));
    }

    const QVariantMap video = requests.at(0).plist.toMap().value("streams").toList().value(0).toMap();
    QCOMPARE(video.value("type").toInt(), 110);
    QCOMPARE(video.value("windowStream").toBool(), true);
    QCOMPARE(video.value("window8upVersion").toBool(), true);
    QCOMPARE(video.value("showKeyboardMenu").toBool(), true);
    QCOMPARE(video.contains("extend_screen"), extend);
    QCOMPARE(video.value("machine_name").toByteArray(), QHostInfo::localHostName().toUtf8());
    QCOMPARE(video.value("machine_name").type(), QVariant::ByteArray);
    QVERIFY(!video.value("machine_ip").toByteArray().isEmpty());
    QVERIFY(!video.value("machine_mac_address").toByteArray().isEmpty());
    QCOMPARE(requests.at(1).body.size(), 90);
    const QVariantMap audio = requests.at(1).plist.toMap().value("streams").toList().value(0).toMap();
    QCOMPARE(audio.value("type").toInt(), 96);
    QCOMPARE(audio.value("audioFormat").toLongLong(), 16777216LL);
    // TEARDOWN carries the video body again.
    QCOMPARE(requests.last().body, requests.at(0).body);

    QCOMPARE(s.statuses(200), QList<int>{STATUS_SUCCESS});
    QVERIFY2(rx.protocolErrors().isEmpty(), qPrintable(errorsText(rx)));
    setExtendScreenEnable(0);
}

void TestDesktopRtsp::videoSetupAnswer_data()
{
    QTest::addColumn<QByteArray>("raw");  // empty: the receiver's own answer
    QTest::addColumn<int>("feature");
    QTest::addColumn<bool>("answerVideo");
    QTest::addColumn<bool>("answerAudio");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<bool>("audioAndPointer");

    const QSize own(1920, 1080);  // the pipeline's own output (the lab's screen)
    const QSize asked(1280, 720);
    QTest::newRow("four strings, feature 1") << QByteArray() << 1 << true << true << 0 << asked << true;
    QTest::newRow("four strings, feature 0") << QByteArray() << 0 << true << true << 0 << own << true;
    QTest::newRow("integer nodes") << videoAnswer({{"casting_win_width", plist_new_uint(1280)},
                                                   {"casting_win_height", plist_new_uint(720)},
                                                   {"Framerate", plist_new_uint(25)},
                                                   {"feature", plist_new_uint(1)}})
                                   << 1 << true << true << 0 << asked << true;
    QTest::newRow("one missing") << videoAnswer({{"casting_win_width", plist_new_string("1280")},
                                                 {"casting_win_height", plist_new_string("720")},
                                                 {"feature", plist_new_string("1")}})
                                 << 1 << true << true << 0 << own << true;
    QByteArray big = videoAnswer({{"casting_win_width", plist_new_string("1280")},
                                  {"casting_win_height", plist_new_string("720")},
                                  {"Framerate", plist_new_string("30")},
                                  {"feature", plist_new_string("1")},
                                  {"padding", plist_new_data(QByteArray(5000, 'p').constData(), 5000)}});
    QTest::newRow("5000-byte body") << big << 1 << true << true << 0 << own << true;
    QTest::newRow("empty answers") << QByteArray() << 1 << false << false << 0 << own << false;
    QTest::newRow("late answers") << QByteArray() << 1 << true << true << 2600 << own << false;
}

// What the video SETUP answer does to the pipeline, and what a missing answer leaves out.
void TestDesktopRtsp::videoSetupAnswer()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, feature);
    QFETCH(bool, answerVideo);
    QFETCH(bool, answerAudio);
    QFETCH(int, delayMs);
    QFETCH(QSize, frameSize);
    QFETCH(bool, audioAndPointer);

    const QString address = nextAddress();
    FakeReceiverConfig c = configFor(address);
    c.castWidth = 1280;
    c.castHeight = 720;
    c.feature = feature;
    c.videoSetupAnswerRaw = raw;
    c.answerVideoSetup = answerVideo;
    c.answerAudioSetup = answerAudio;
    FakeReceiver rx(c);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    if (delayMs) {
        PortScript late;
        late.answerDelayMs = delayMs;
        rx.setScript(Port::Control, late);
    }

    audiotestkit::TonePlayer tone;
    QVERIFY(tone.start(QStringLiteral("@DEFAULT_SINK@"), audiotestkit::tone(1000, 44100, 2, 44100 * 60), 44100, 2));
    Session s(address);
    s.start();
    QVERIFY(rx.waitForFrames(3, 30000));
    const QList<DecodedFrame> frames = rx.decodedFrames();
    QCOMPARE(QSize(frames.last().width, frames.last().height), frameSize);
    // The input channel is made in every session.
    QVERIFY(rx.waitForOpenConnection(Port::Input, 10000));
    if (audioAndPointer) {
        QVERIFY(rx.waitForAudioPackets(5, 15000));
        QVERIFY(rx.waitForPointer(10000));
    } else {
        QTest::qWait(1500);
        QCOMPARE(rx.audioPackets().size(), 0);
        QCOMPARE(rx.pointerDatagrams().size(), 0);
    }
    s.stop();
    QCOMPARE(s.statuses(100), QList<int>{STATUS_SUCCESS});
}

void TestDesktopRtsp::audioSetupAnswer_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("offerMouse");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<bool>("audioExpected");
    QTest::addColumn<bool>("pointerExpected");
    QTest::addColumn<QString>("mouseLine");

    QTest::newRow("audio and pointer") << QByteArray() << true << false << true << true << "Mouse port:  51050";
    QTest::newRow("no mouse port") << QByteArray() << false << false << true << false << "";
    QTest::newRow("extended: no pointer sender")
        << QByteArray() << true << true << true << false << "Mouse port:  51050";
    QTest::newRow("ports as strings") << audioAnswer({{"type", plist_new_uint(96)},
                                                      {"dataPort", plist_new_string("40000")},
                                                      {"mousePort", plist_new_string("51050")}})
                                      << true << false << false << false << "Mouse port:  0";
    QTest::newRow("ports beyond 16 bits") << audioAnswer({{"type", plist_new_uint(96)},
                                                          {"dataPort", plist_new_uint(40000 + 65536)},
                                                          {"mousePort", plist_new_uint(51050 + 65536)}})
                                          << true << false << false << false << "Mouse port:  0";
}

void TestDesktopRtsp::audioSetupAnswer()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, offerMouse);
    QFETCH(bool, extend);
    QFETCH(bool, audioExpected);
    QFETCH(bool, pointerExpected);
    QFETCH(QString, mouseLine);
    setExtendScreenEnable(extend ? 1 : 0);

    const QString address = nextAddress();
    FakeReceiverConfig c = configFor(address);
    c.audioSetupAnswerRaw = raw;
    c.offerMousePort = offerMouse;
    FakeReceiver rx(c);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    audiotestkit::TonePlayer tone;
    QVERIFY(tone.start(QStringLiteral("@DEFAULT_SINK@"), audiotestkit::tone(1000, 44100, 2, 44100 * 60), 44100, 2));
    Session s(address);
    s.start();
    QVERIFY(rx.waitForFirstFrame(30000));
    QVERIFY(rx.waitForOpenConnection(Port::Input, 10000));
    if (audioExpected)
        QVERIFY(rx.waitForAudioPackets(5, 15000));
    if (pointerExpected) {
        QVERIFY(rx.waitForPointer(10000));
    } else {
        QTest::qWait(1000);
        QCOMPARE(rx.pointerDatagrams().size(), 0);
    }
    if (!audioExpected)
        QCOMPARE(rx.audioPackets().size(), 0);
    s.stop();
    const QStringList lines = logs->take();
    const bool logged = !lines.filter(QStringLiteral("Mouse port:")).isEmpty();
    QCOMPARE(logged, !mouseLine.isEmpty());
    if (logged) {
        const QString line = lines.filter(QStringLiteral("Mouse port:")).first();
        QVERIFY2(line.contains(mouseLine), qPrintable(line));
    }
    setExtendScreenEnable(0);
}

// The size JSON of an OPTIONS answer resizes the pipeline even when SETUP did not.
void TestDesktopRtsp::optionsAnswerResizes()
{
    const QString address = nextAddress();
    FakeReceiverConfig c = configFor(address);
    c.feature = 0;
    FakeReceiver rx(c);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(rx.waitForFirstFrame(30000));
    QCOMPARE(rx.decodedFrames().first().width, 1920);
    rx.setOptionsJson(
        QJsonObject{{"casting_win_width", 960}, {"casting_win_height", 540}, {"Framerate", 0}, {"feature", 1}});
    QVERIFY(rx.waitUntil(
        [&] {
            const QList<DecodedFrame> f = rx.decodedFrames();
            return !f.isEmpty() && f.last().width == 960 && f.last().height == 540;
        },
        20000));
    s.stop();
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 5000));
}

// A receiver that answers nonsense on 51040: the session streams video with its defaults, keeps
// going, and a stop still ends it with TEARDOWN (every OPTIONS got bytes back).
void TestDesktopRtsp::garbageAnswers()
{
    QRandomGenerator rng(1517);
    auto noise = [&rng](int n) {
        QByteArray b(n, '\0');
        for (char &c : b)
            c = char(rng.bounded(256));
        return b;
    };
    const QString address = nextAddress();
    FakeReceiverConfig c = configFor(address);
    c.videoSetupAnswerRaw = "RTSP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\nbplist00" + noise(2992);
    c.audioSetupAnswerRaw = "RTSP/1.0 200 OK\r\nContent-Length: 99999999\r\n\r\n" + noise(500);
    c.optionsAnswerRaw = "RTSP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n" + noise(40);
    FakeReceiver rx(c);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(rx.waitForFrames(3, 30000));
    QCOMPARE(rx.decodedFrames().last().width, 1920);
    QVERIFY(rx.waitForOpenConnection(Port::Input, 10000));
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 20000, 3));
    QCOMPARE(rx.pointerDatagrams().size(), 0);
    s.stop();
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 5000));
    QCOMPARE(s.statuses(100), QList<int>{STATUS_SUCCESS});
}

// Whatever comes back to an OPTIONS counts as an answer: after many "answers" that are no
// answer at all, a stop still sends TEARDOWN.
void TestDesktopRtsp::anyOptionsByteIsAnAnswer()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 20000));
    rx.updateConfig([](FakeReceiverConfig &c) { c.optionsAnswerRaw = "x"; });
    const int before = countMethod(rx.controlRequests(), "OPTIONS");
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 20000, before + 5));
    s.stop();
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 5000));
}

void TestDesktopRtsp::aspectRatioToggles()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 20000));
    setAspectRatio(1);
    QVERIFY(rx.waitForRequest(Port::Control, "SET_PARAMETER", 10000, 1));
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 10000, countMethod(rx.controlRequests(), "OPTIONS") + 1));
    setAspectRatio(0);
    QVERIFY(rx.waitForRequest(Port::Control, "SET_PARAMETER", 10000, 2));
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 10000, countMethod(rx.controlRequests(), "OPTIONS") + 1));
    s.stop();
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 5000));

    QList<RtspRequest> sets;
    QList<int> cseqs;
    for (const RtspRequest &r : rx.controlRequests()) {
        cseqs << r.header("CSeq").toInt();
        if (r.method == "SET_PARAMETER")
            sets << r;
    }
    QCOMPARE(sets.size(), 2);
    QCOMPARE(sets.at(0).header("AspectRatio"), QByteArray("1"));
    QCOMPARE(sets.at(1).header("AspectRatio"), QByteArray("0"));
    QVERIFY(sets.at(0).header("CSeq") != sets.at(1).header("CSeq"));
    for (int i = 0; i < cseqs.size(); ++i)
        QCOMPARE(cseqs.at(i), i);
    QVERIFY2(rx.protocolErrors().isEmpty(), qPrintable(errorsText(rx)));
}

void TestDesktopRtsp::presentationValueGoesOut()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QAtomicInt value(0);
    Session s(address, [&value] { return value.loadAcquire(); });
    s.start();
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 20000));
    value.storeRelease(1);
    QVERIFY(rx.waitUntil(
        [&] {
            const QList<RtspRequest> r = rx.controlRequests();
            return !r.isEmpty() && r.last().method == "OPTIONS" && r.last().header("PPTSlideShow") == "1";
        },
        10000));
    s.stop();
}

// Nobody listens on 51040: 256 once, nothing else made.
void TestDesktopRtsp::refusedConnection()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Control, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(s.waitForStatus(STATUS_ERROR_CONNECT_RTSP, 10000));
    s.stop();
    QCOMPARE(s.statuses(300), QList<int>{STATUS_ERROR_CONNECT_RTSP});
    QCOMPARE(rx.connectionCount(Port::Video), 0);
    QCOMPARE(rx.connectionCount(Port::Input), 0);
}

// The receiver closes 51040 in the middle of a cast: 259, pipelines stopped, no TEARDOWN.
void TestDesktopRtsp::receiverClosesControl()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(rx.waitForFirstFrame(30000));
    QVERIFY(s.waitForStatus(STATUS_SUCCESS, 10000));
    // The receiver holds a key down when it goes.
    setTouchEnable(1);
    QVERIFY(rx.waitForOpenConnection(Port::Input, 10000));
    QCOMPARE(rx.sendInputEvent(FakeReceiver::keyEvent(XK_Shift_R, true)), 1);
    QTRY_VERIFY_WITH_TIMEOUT(keyDown(XK_Shift_R), 10000);
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Control, refuse);
    rx.closeConnections(Port::Control);
    QVERIFY(s.waitForStatus(STATUS_ERROR_STREAM_H264, 15000));
    QTRY_VERIFY_WITH_TIMEOUT(!keyDown(XK_Shift_R), 15000);
    // The session ends by itself: its pipelines go away.
    QVERIFY(rx.waitUntil([&] { return rx.openConnections(Port::Video) == 0 && rx.openConnections(Port::Input) == 0; },
                         15000));
    s.stop();
    QCOMPARE(s.statuses(200), (QList<int>{STATUS_SUCCESS, STATUS_ERROR_STREAM_H264}));
    QCOMPARE(countMethod(rx.controlRequests(), "TEARDOWN"), 0);
    const QStringList lines = logs->take();
    QVERIFY(!lines.filter(QStringLiteral("Rtsp socket exit with socket state: ")).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral("Rtsp exit and begin reconnecting")).isEmpty());
}

// The video port refuses: the pipeline's 260 is reported and no TEARDOWN goes out.
void TestDesktopRtsp::videoConnectionFails()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Video, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(s.waitForStatus(STATUS_ERROR_CONNECT_STREAM, 20000));
    QVERIFY(rx.waitUntil([&] { return rx.openConnections(Port::Control) == 0; }, 15000));
    s.stop();
    QCOMPARE(s.statuses(200), QList<int>{STATUS_ERROR_CONNECT_STREAM});
    QCOMPARE(countMethod(rx.controlRequests(), "TEARDOWN"), 0);
}

// OPTIONS answered late keep what the receiver holds down on the PC. Without answers, the keys
// and buttons stay held after the first, second and third OPTIONS in a row without an answer and
// are let go at the fourth (the input connection stays); the session keeps running, but a stop
// then ends it without TEARDOWN.
void TestDesktopRtsp::silentOptionsSuppressTeardown()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    Session s(address);
    s.start();
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 20000));
    // The receiver holds a key and the left button down (a drag).
    setTouchEnable(1);
    QVERIFY(rx.waitForOpenConnection(Port::Input, 10000));
    QCOMPARE(rx.sendInputEvent(FakeReceiver::keyEvent(XK_Shift_R, true)), 1);
    QCOMPARE(rx.sendInputEvent(FakeReceiver::mouseEvent(1, 50, 50)), 1);
    QTRY_VERIFY_WITH_TIMEOUT(keyDown(XK_Shift_R) && leftButtonDown(), 10000);
    auto held = [] { return keyDown(XK_Shift_R) && leftButtonDown(); };

    // Answers 1.5 s late: an OPTIONS now and then goes without an answer in its second, and the
    // one after it reads the late answer.
    PortScript late;
    late.answerDelayMs = 1500;
    rx.setScript(Port::Control, late);
    const int lateFrom = countMethod(rx.controlRequests(), "OPTIONS");
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 30000, lateFrom + 5));
    QVERIFY(held());

    // Prompt answers again (the first may read the last late one): none goes without an answer.
    rx.setScript(Port::Control, PortScript());
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 30000, countMethod(rx.controlRequests(), "OPTIONS") + 2));

    // Then no answers at all. OPTIONS n + 1 goes out once OPTIONS n has gone without an answer
    // (counted from before the silence, so a request answered as it began only makes the count
    // smaller): held after the first, the second and the third; let go at the fourth.
    logs->take();
    const int silentFrom = countMethod(rx.controlRequests(), "OPTIONS");
    PortScript silent;
    silent.silent = true;
    rx.setScript(Port::Control, silent);
    for (int unanswered = 1; unanswered <= 3; ++unanswered) {
        QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 30000, silentFrom + unanswered + 1));
        QVERIFY2(held(), qPrintable(QStringLiteral("let go after %1 without an answer").arg(unanswered)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!keyDown(XK_Shift_R) && !leftButtonDown(), 15000);
    QCOMPARE(rx.openConnections(Port::Input), 1);
    // In the log, in order: each exchange ends with the count of those before it without an
    // answer; the release follows the one that ends with 3 (the fourth in a row) and no other.
    const QStringList lines = logs->take();
    static const QRegularExpression kHeartBeat(QStringLiteral("HeartBeat:\\s+(\\d+)"));
    int lastCount = -1;
    int releases = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = kHeartBeat.match(line);
        if (m.hasMatch())
            lastCount = m.captured(1).toInt();
        if (line.contains(QStringLiteral("held keys and buttons released"))) {
            ++releases;
            QCOMPARE(lastCount, 3);
        }
    }
    QCOMPARE(releases, 1);

    QCOMPARE(s.statuses(), QList<int>{STATUS_SUCCESS});
    s.stop();
    QTest::qWait(300);
    QCOMPARE(countMethod(rx.controlRequests(), "TEARDOWN"), 0);
    QVERIFY(!logs->take().filter(QStringLiteral("Rtsp exit and begin reconnecting")).isEmpty());
}

// A receiver that takes the connection and never says a word: video only at the pipeline's own
// size, the input channel all the same, and a stop after the silent OPTIONS sends no TEARDOWN.
void TestDesktopRtsp::receiverNeverAnswers()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    PortScript silent;
    silent.silent = true;
    rx.setScript(Port::Control, silent);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    audiotestkit::TonePlayer tone;
    QVERIFY(tone.start(QStringLiteral("@DEFAULT_SINK@"), audiotestkit::tone(1000, 44100, 2, 44100 * 60), 44100, 2));

    Session s(address);
    QElapsedTimer t;
    t.start();
    s.start();
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 20000));
    QVERIFY2(t.elapsed() >= 3900, qPrintable(QString::number(t.elapsed())));  // two SETUP waits of 2000 ms
    QVERIFY(rx.waitForFirstFrame(30000));
    QCOMPARE(rx.decodedFrames().first().width, 1920);
    QVERIFY(rx.waitForOpenConnection(Port::Input, 10000));
    QVERIFY(rx.waitForRequest(Port::Control, "OPTIONS", 30000, 5));
    QCOMPARE(rx.audioPackets().size(), 0);
    QCOMPARE(rx.pointerDatagrams().size(), 0);
    s.stop();
    QTest::qWait(300);
    QCOMPARE(countMethod(rx.controlRequests(), "TEARDOWN"), 0);
    QCOMPARE(s.statuses(), QList<int>{STATUS_SUCCESS});
}

// Pausing holds picture, sound and pointer back; resuming lets them go again.
void TestDesktopRtsp::pauseAndResume()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    audiotestkit::TonePlayer tone;
    QVERIFY(tone.start(QStringLiteral("@DEFAULT_SINK@"), audiotestkit::tone(1000, 44100, 2, 44100 * 60), 44100, 2));
    Session s(address);
    s.start();
    QVERIFY(rx.waitForFrames(3, 30000));
    QVERIFY(rx.waitForAudioPackets(5, 15000));
    QVERIFY(rx.waitForPointer(10000));

    s.rtsp->pause();
    // What was under way when the pause came still arrives: wait until nothing moves for 500 ms.
    int video = -1, audio = -1, pointer = -1;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 20000) {
        const int v = rx.videoMessages().size(), a = rx.audioPackets().size(), p = rx.pointerDatagrams().size();
        if (v == video && a == audio && p == pointer)
            break;
        video = v;
        audio = a;
        pointer = p;
        QTest::qWait(500);
    }
    QTest::qWait(1500);
    QCOMPARE(rx.videoMessages().size(), video);
    QCOMPARE(rx.audioPackets().size(), audio);
    QCOMPARE(rx.pointerDatagrams().size(), pointer);

    s.rtsp->resume();
    QVERIFY(rx.waitUntil(
        [&] {
            return rx.videoMessages().size() > video && rx.audioPackets().size() > audio
                   && rx.pointerDatagrams().size() > pointer;
        },
        15000));
    s.stop();
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 5000));
}

// Sessions that end at once (nobody listens): start and stop never hang, one 256 each.
void TestDesktopRtsp::startStopRepeatedly()
{
    const QString address = nextAddress();
    FakeReceiver rx(configFor(address));
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Control, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    for (int i = 0; i < 5; ++i) {
        Session s(address);
        s.start();
        if (i % 2)
            QTest::qWait(100);
        s.stop();
        QTRY_COMPARE_WITH_TIMEOUT(s.log.codes, QList<int>{STATUS_ERROR_CONNECT_RTSP}, 5000);
    }
}

// A stop while the connection is still being made waits for the connect's time-out, then ends.
void TestDesktopRtsp::stopWhileConnecting()
{
    // On the lab's own link, where nobody owns it: the connect hears nothing back.
    Session s(QStringLiteral("10.213.0.77"));
    QElapsedTimer t;
    t.start();
    s.start();
    QVERIFY(t.elapsed() < 2000);
    s.stop();
    QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(s.log.codes, QList<int>{STATUS_ERROR_CONNECT_RTSP}, 5000);
}

// The display and the system are kept awake exactly while a session runs, whichever way it ends.
void TestDesktopRtsp::awakeWhileCasting()
{
    FakePower power;
    QVERIFY(power.start());

    // Refused: 256, and nothing is left held.
    {
        const QString address = nextAddress();
        FakeReceiver rx(configFor(address));
        PortScript refuse;
        refuse.refuse = true;
        rx.setScript(Port::Control, refuse);
        QVERIFY2(rx.start(), qPrintable(rx.errorString()));
        Session s(address);
        s.start();
        QVERIFY(s.waitForStatus(STATUS_ERROR_CONNECT_RTSP, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(power.state().sleepLocks, 0u, 10000);
        const FakePower::State st = power.state();
        QCOMPARE(st.cookies, 0u);
        QCOMPARE(st.calls, 2u);  // it was taken, on both buses
        QCOMPARE(st.what, QStringLiteral("sleep:idle"));
    }

    // A cast holds both while it runs; the user's stop gives both back.
    {
        const QString address = nextAddress();
        FakeReceiver rx(configFor(address));
        QVERIFY2(rx.start(), qPrintable(rx.errorString()));
        Session s(address);
        s.start();
        QVERIFY(rx.waitForFirstFrame(30000));
        FakePower::State st = power.state();
        QCOMPARE(st.sleepLocks, 1u);
        QCOMPARE(st.cookies, 1u);
        s.stop();
        QTRY_COMPARE_WITH_TIMEOUT(power.state().sleepLocks, 0u, 10000);
        QCOMPARE(power.state().cookies, 0u);
    }

    // The receiver drops the control connection: 259, both given back.
    {
        const QString address = nextAddress();
        FakeReceiver rx(configFor(address));
        QVERIFY2(rx.start(), qPrintable(rx.errorString()));
        Session s(address);
        s.start();
        QVERIFY(rx.waitForFirstFrame(30000));
        QCOMPARE(power.state().sleepLocks, 1u);
        PortScript refuse;
        refuse.refuse = true;
        rx.setScript(Port::Control, refuse);
        rx.closeConnections(Port::Control);
        QVERIFY(s.waitForStatus(STATUS_ERROR_STREAM_H264, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(power.state().sleepLocks, 0u, 15000);
        QCOMPARE(power.state().cookies, 0u);
    }
}

// The sessions cast the whole desktop, which needs no toolkit connection to the X server.
NORVALT_LAB_GUILESS_MAIN(TestDesktopRtsp, labneeds::kNetwork)
#include "tst_desktop_rtsp.moc"
