// The preview's event sender: what it queues for a picture of a given size, and what reaches a
// receiver (the fake receiver's service port), in order, on one connection.

#include "receiver/desktop_eventhelper.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QtTest>

using namespace fakereceiver;

namespace {

LogCapture *g_log = nullptr;
ManualClock g_clock;  // the move throttle's
QStringList g_seen;

// True once the line has been logged (reads the capture without forgetting what it saw, so it
// may be evaluated again).
bool logged(const QString &text)
{
    g_seen += g_log->take();
    return g_seen.join(QLatin1Char('\n')).contains(text);
}

struct Stopper
{
    desktop_eventhelper *h;
    ~Stopper() { h->stop(); }
};

QStringList describe(const QList<ServiceMessage> &messages)
{
    QStringList out;
    for (const ServiceMessage &m : messages)
        out << m.keyword + QLatin1Char(' ') + m.lines.join(QLatin1Char(' '));
    return out;
}

}  // namespace

class TestEventHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void queuedForThePictureSize();
    void movesAreThrottled();
    void reachesTheReceiverInOrder();
    void unreachableReceiverKeepsNothing();
    void receiverHangsUp();
    void receiverChatterIsDiscarded();
};

void TestEventHelper::initTestCase()
{
    g_log = installLogCapture();
}

void TestEventHelper::init()
{
    g_clock.set(0);
    desktop_eventhelper::setMoveClock(g_clock);
}

void TestEventHelper::queuedForThePictureSize()
{
    desktop_eventhelper h(QStringLiteral("127.0.19.20"));
    QWidget picture;
    picture.resize(640, 360);
    h.sendTouchPress(&picture, 320, 180);
    h.sendTouchRelease(&picture, 639, 359);
    h.sendTouchPress(&picture, -5, 0);
    picture.resize(960, 540);
    h.sendTouchRelease(&picture, 480, 270);
    h.sendKeyEvent(4);
    // A picture area with no width or height: nothing to map onto, nothing queued.
    picture.resize(0, 540);
    h.sendTouchPress(&picture, 10, 10);
    picture.resize(960, 0);
    h.sendTouchRelease(&picture, 10, 10);

    QStringList got;
    for (QByteArray m = h.takeMessage(); !m.isEmpty(); m = h.takeMessage())
        got << QString::fromLatin1(m);
    QCOMPARE(got, QStringList({QStringLiteral("MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\n"),
                               QStringLiteral("MIRRORTOUCHEVENT\r\n1\r\n{1278,718}\r\n"),
                               QStringLiteral("MIRRORTOUCHEVENT\r\n0\r\n{-10,0}\r\n"),
                               QStringLiteral("MIRRORTOUCHEVENT\r\n1\r\n{640,360}\r\n"),
                               QStringLiteral("KEYEVENT\r\n4\r\n")}));
    // Press and release are logged whole, moves are not.
    const QString log = g_log->take().join(QLatin1Char('\n'));
    QVERIFY(log.contains(QLatin1String("desktop_eventhelper::desktop_eventhelper")));
    QVERIFY(log.contains(QLatin1String("MIRRORTOUCHEVENT\\r\\n0\\r\\n{640,360}")));
    QVERIFY(log.contains(QLatin1String("KEYEVENT\\r\\n4")));
}

void TestEventHelper::movesAreThrottled()
{
    desktop_eventhelper h(QStringLiteral("127.0.19.20"));
    QWidget picture;
    picture.resize(640, 360);
    // A press, three moves 5 ms apart, a release; then a slower drag.
    g_clock.set(5000);
    h.sendTouchPress(&picture, 0, 0);
    for (int i = 0; i < 3; ++i) {
        h.sendTouchMove(&picture, 10 * i, 0);
        g_clock.advance(5);
    }
    h.sendTouchRelease(&picture, 30, 0);
    for (int i = 0; i < 4; ++i) {
        g_clock.advance(16);
        h.sendTouchMove(&picture, 100 + i, 0);
    }
    QStringList types;
    for (QByteArray m = h.takeMessage(); !m.isEmpty(); m = h.takeMessage())
        types << QString::fromLatin1(m.split('\n').value(1).trimmed());
    // The first move of the process only starts the clock; later ones 16 ms apart all go.
    QCOMPARE(types, QStringList({"0", "1", "2", "2", "2", "2"}));
    QVERIFY(!g_log->take().join(QLatin1Char('\n')).contains(QLatin1String("MIRRORTOUCHEVENT\\r\\n2")));
}

void TestEventHelper::reachesTheReceiverInOrder()
{
    FakeReceiver rx(QStringLiteral("127.0.19.21"));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    desktop_eventhelper h(QStringLiteral("127.0.19.21"));
    Stopper stopper{&h};
    QWidget picture;
    picture.resize(960, 540);
    h.start();
    QVERIFY(rx.waitForOpenConnection(Port::Service, 20000));

    g_clock.set(100);
    h.sendTouchPress(&picture, 480, 270);
    h.sendTouchMove(&picture, 481, 270);  // starts the clock only
    g_clock.advance(5);
    h.sendTouchMove(&picture, 482, 270);  // too soon
    g_clock.advance(20);
    h.sendTouchMove(&picture, 483, 270);
    h.sendTouchRelease(&picture, 484, 270);
    h.sendKeyEvent(4);
    h.sendKeyEvent(3);
    QVERIFY(rx.waitForServiceMessage(QStringLiteral("KEYEVENT"), 20000, 2));
    const QList<ServiceMessage> got = rx.serviceMessages();
    QCOMPARE(describe(got), QStringList({"MIRRORTOUCHEVENT 0 {640,360}", "MIRRORTOUCHEVENT 2 {644,360}",
                                         "MIRRORTOUCHEVENT 1 {645,360}", "KEYEVENT 4", "KEYEVENT 3"}));
    for (const ServiceMessage &m : got)
        QCOMPARE(m.connection, got.first().connection);
    QCOMPARE(rx.connectionCount(Port::Service), 1);
    QVERIFY(rx.protocolErrors().isEmpty());

    h.stop();
    QVERIFY(g_log->take().join(QLatin1Char('\n')).contains(QLatin1String("desktop_event thread exit.")));
}

void TestEventHelper::unreachableReceiverKeepsNothing()
{
    // Nothing listens on 8121: the connection is refused, the loop ends, and clicks after
    // that are not kept for the rest of the preview.
    g_log->take();
    g_seen.clear();
    desktop_eventhelper h(QStringLiteral("127.0.19.22"));
    Stopper stopper{&h};
    QWidget picture;
    picture.resize(960, 540);
    h.start();
    for (int i = 0; i < 10; ++i)
        h.sendTouchPress(&picture, i, i);
    QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("eventHelper Connect 8121 failed!")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(h.queuedCount(), 0, 20000);
    for (int i = 0; i < 100; ++i) {
        h.sendTouchPress(&picture, i, i);
        h.sendTouchRelease(&picture, i, i);
    }
    h.sendKeyEvent(3);
    QCOMPARE(h.queuedCount(), 0);
    QElapsedTimer t;
    t.start();
    h.stop();
    QVERIFY(t.elapsed() < 5000);
}

void TestEventHelper::receiverHangsUp()
{
    FakeReceiver rx(QStringLiteral("127.0.19.23"));
    PortScript script;
    script.closeAfter = 1;
    rx.setScript(Port::Service, script);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    desktop_eventhelper h(QStringLiteral("127.0.19.23"));
    Stopper stopper{&h};
    h.start();
    QVERIFY(rx.waitForOpenConnection(Port::Service, 20000));
    h.sendKeyEvent(4);
    QVERIFY(rx.waitForServiceMessage(QStringLiteral("KEYEVENT"), 20000));
    QTRY_COMPARE_WITH_TIMEOUT(rx.openConnections(Port::Service), 0, 20000);
    // Written into a closed connection: taken and dropped, no reconnection.
    for (int i = 0; i < 50; ++i)
        h.sendKeyEvent(3);
    QTRY_COMPARE_WITH_TIMEOUT(h.queuedCount(), 0, 20000);
    QTest::qWait(200);
    QCOMPARE(rx.connectionCount(Port::Service), 1);
    QElapsedTimer t;
    t.start();
    h.stop();
    QVERIFY(t.elapsed() < 5000);
}

void TestEventHelper::receiverChatterIsDiscarded()
{
    FakeReceiver rx(QStringLiteral("127.0.19.24"));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    desktop_eventhelper h(QStringLiteral("127.0.19.24"));
    Stopper stopper{&h};
    h.start();
    QVERIFY(rx.waitForOpenConnection(Port::Service, 20000));
    // Four megabytes the sender never asked for, while it goes on sending.
    const QByteArray chunk(64 * 1024, 'z');
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(rx.sendRaw(Port::Service, chunk), 1);
        h.sendKeyEvent(i % 2 ? 3 : 4);
    }
    QVERIFY(rx.waitForServiceMessage(QStringLiteral("KEYEVENT"), 30000, 64));
    QVERIFY(rx.protocolErrors().isEmpty());
}

int main(int argc, char **argv)
{
    // The widgets here are only sizes: no display needed when there is none.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestEventHelper tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_eventhelper.moc"
