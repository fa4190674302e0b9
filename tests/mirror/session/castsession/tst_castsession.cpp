// Whole casts against the fake receiver, with the real pipelines: the controller driven the way
// the main window drives it.
#include "mirror/session/cast.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/logcapture.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace fakereceiver;

namespace {
const QString kAddress = QStringLiteral("127.0.0.164");
LogCapture *g_log = nullptr;

// Plays the main window's part: a stop keeps the keep-alive for the receiver's remote start, a
// restart or a remote start begins a new cast.
class Owner : public QObject
{
public:
    explicit Owner(cast *c) : c(c) { connect(c, &cast::mirroringStatusSignal, this, &Owner::castState); }
    void start()
    {
        c->initValue(kAddress);
        c->startMirror();
        casting = true;
    }
    void stop()
    {
        c->stopMirror();
        c->initValue(kAddress);
        casting = false;
    }
    void castState(int state)
    {
        seen << state;
        times << clock.elapsed();
        switch (state) {
        case CAST_STATE_CUT_OFF:
        case CAST_STATE_ERROR:
        case CAST_STATE_REMOTE_STOP:
            if (casting)
                stop();
            break;
        case CAST_STATE_RECONNECT:
            if (!casting) {
                ++restarts;
                start();
            }
            break;
        case CAST_STATE_REMOTE_START:
            start();
            break;
        default:
            break;
        }
    }

    cast *c;
    bool casting = false;
    int restarts = 0;
    QList<int> seen;
    QList<qint64> times;
    QElapsedTimer clock;
};
}  // namespace

class TestCastSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_log = installLogCapture(QsLogging::Debug); }
    void init() { g_log->take(); }

    void startAndRemoteCommands();
    void brokenVideoRestarts();
    void endedByReceiverIsNotRestarted();
    void refusedControlPortIsHeard();
};

// A cast reaches the receiver; its stop command ends it with TEARDOWN and the keep-alive stays
// for its start command, which begins a new cast.
void TestCastSession::startAndRemoteCommands()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    Owner owner(&c);
    owner.clock.start();
    owner.start();
    QVERIFY(rx.waitForFirstFrame(60000));
    QTRY_VERIFY_WITH_TIMEOUT(owner.seen.contains(CAST_STATE_MIRRORING), 30000);
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().last().header("Status") == "1"; }, 20000));

    rx.queueKeepAliveCommand(769);
    QTRY_VERIFY_WITH_TIMEOUT(owner.seen.contains(CAST_STATE_REMOTE_STOP), 20000);
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 20000));
    QVERIFY(!owner.casting);
    // Still connected: the keep-alive goes on with Status 0.
    rx.clearRecords();
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().size() >= 2; }, 20000));
    QCOMPARE(rx.keepAliveRequests().last().header("Status"), QByteArray("0"));

    const int controlBefore = rx.connectionCount(Port::Control);
    rx.queueKeepAliveCommand(768);
    QTRY_VERIFY_WITH_TIMEOUT(owner.casting, 20000);
    QVERIFY(rx.waitForConnection(Port::Control, 20000, controlBefore + 1));
    QVERIFY(rx.waitForFirstFrame(60000));
    c.stopMirror();
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", 20000));
    QVERIFY2(rx.protocolErrors().isEmpty(), qPrintable(rx.protocolErrors().value(0).what));
}

// The receiver drops the video connection mid-cast: the stream counts as broken, not ended by
// the receiver's user, and the cast starts again about a second later.
void TestCastSession::brokenVideoRestarts()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    Owner owner(&c);
    owner.clock.start();
    owner.start();
    QVERIFY(rx.waitForFirstFrame(60000));
    QVERIFY(rx.waitForOpenConnection(Port::Stop, 20000));
    const int controlBefore = rx.connectionCount(Port::Control);

    rx.closeConnections(Port::Video);
    QTRY_VERIFY_WITH_TIMEOUT(owner.restarts == 1, 30000);
    const int error = owner.seen.indexOf(CAST_STATE_ERROR);
    const int reconnect = owner.seen.indexOf(CAST_STATE_RECONNECT);
    QVERIFY2(error >= 0 && reconnect > error, qPrintable(QVariant::fromValue(owner.seen).toString()));
    QVERIFY(!owner.seen.contains(CAST_STATE_CUT_OFF));
    QVERIFY2(owner.times[reconnect] - owner.times[error] >= 1000,
             qPrintable(QString::number(owner.times[reconnect] - owner.times[error])));
    QVERIFY(rx.waitForConnection(Port::Control, 20000, controlBefore + 1));
    QVERIFY(rx.waitForFrames(rx.decodedFrames().size() + 5, 60000));
    c.stopMirror();
}

// The receiver's user ends the cast: the stop word, then the connections close. The result is a
// cut-off and no restart.
void TestCastSession::endedByReceiverIsNotRestarted()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    Owner owner(&c);
    owner.clock.start();
    owner.start();
    QVERIFY(rx.waitForFirstFrame(60000));
    QVERIFY(rx.waitForOpenConnection(Port::Stop, 20000));
    const int controlBefore = rx.connectionCount(Port::Control);

    QCOMPARE(rx.sendStopText("STOP_MIRROR"), 1);
    QTest::qWait(100);
    rx.closeConnections(Port::Video);
    rx.closeConnections(Port::Control);
    QTRY_VERIFY_WITH_TIMEOUT(owner.seen.contains(CAST_STATE_CUT_OFF), 30000);
    QTest::qWait(2000);
    QCOMPARE(owner.restarts, 0);
    QVERIFY(!owner.seen.contains(CAST_STATE_RECONNECT));
    QCOMPARE(rx.connectionCount(Port::Control), controlBefore);
    QVERIFY(!owner.casting);
    c.stopMirror();
}

// A refused control port is reported within a few tens of milliseconds of the start; the
// controller hears it and restarts (a closed port keeps failing: four restarts, then 2 alone).
void TestCastSession::refusedControlPortIsHeard()
{
    FakeReceiver rx(kAddress);
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Control, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    Owner owner(&c);
    owner.clock.start();
    owner.start();
    QTRY_VERIFY_WITH_TIMEOUT(owner.restarts == 4 && owner.seen.size() >= 9, 60000);
    QTest::qWait(1500);
    QCOMPARE(owner.seen, (QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2}));
    c.stopMirror();
}

QTEST_MAIN(TestCastSession)
#include "tst_castsession.moc"
