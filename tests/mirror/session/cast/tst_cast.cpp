#include "mirror/session/cast.h"
#include "mirror/session/desktop_heartbeat.h"
#include "mirror/session/desktop_rtsp.h"
#include "mirror/session/mirrorstatemanager.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/logcapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <thread>

using namespace fakereceiver;

namespace {
const QString kAddress = QStringLiteral("127.0.0.163");
LogCapture *g_log = nullptr;

QList<int> states(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

QStringList linesWith(const QStringList &lines, const QString &needle)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.contains(needle))
            out << line;
    }
    return out;
}
}  // namespace

class TestCast : public QObject
{
    Q_OBJECT

    void report(cast &c, int status)
    {
        QVERIFY(QMetaObject::invokeMethod(&c, "mirroringStatus", Qt::DirectConnection, Q_ARG(int, status)));
    }
    static std::unique_ptr<MirrorStateManager> &stopChannel(cast &c) { return c.m_stateManager; }
    static desktop_rtsp *session(cast &c) { return c.m_rtsp.get(); }
    static desktop_heartbeat *keepAlive(cast &c) { return c.m_heartbeat.get(); }

private slots:
    void initTestCase() { g_log = installLogCapture(); }
    void init() { g_log->take(); }

    void retryPolicy();
    void stopChannelVerdict_data();
    void stopChannelVerdict();
    void nestedStartReplacesStopChannel();
    void startBeforeInitValue();
    void stopTwice();
    void oneKeepAliveAtATime();
    void receiverCommands();
    void reportOfAnEndedSessionIsDropped();
    void commandOfAnEndedKeepAliveIsDropped_data();
    void commandOfAnEndedKeepAliveIsDropped();
};

// Connect failures restart four times, then only report; a success or a broken stream starts
// the count again; the decisions are logged.
void TestCast::retryPolicy()
{
    cast c;
    QSignalSpy spy(&c, &cast::mirroringStatusSignal);
    for (int i = 0; i < 5; ++i)
        report(c, 256);
    QCOMPARE(states(spy), (QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2}));
    report(c, 256);
    report(c, 260);
    QCOMPARE(states(spy).mid(9), (QList<int>{2, 2}));
    QStringList lines = g_log->take();
    const QStringList reconnect = linesWith(lines, QStringLiteral("reconnect +++++++++++"));
    QCOMPARE(reconnect.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QVERIFY2(reconnect[i].trimmed().endsWith(QString::number(i)), qPrintable(reconnect[i]));
        QVERIFY2(reconnect[i].startsWith(QLatin1String("ERROR")), qPrintable(reconnect[i]));
    }

    spy.clear();
    report(c, 0);
    report(c, 260);
    report(c, 7);
    QCOMPARE(states(spy), (QList<int>{0, 2, 3, 2, 3}));
    QCOMPARE(linesWith(g_log->take(), QStringLiteral("the mirror success")).size(), 1);

    // A broken stream with no stop channel: 2, then 3 about a second later, count reset.
    report(c, 256);
    report(c, 256);
    QCOMPARE(c.restartCount(), 4);
    spy.clear();
    QElapsedTimer clock;
    clock.start();
    report(c, 259);
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(states(spy), (QList<int>{2, 3}));
    QCOMPARE(c.restartCount(), 0);
    lines = g_log->take();
    QCOMPARE(linesWith(lines, QStringLiteral("STATUS_ERROR_STREAM_H264")).size(), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("isReconnect is true,reset connect count")).size(), 1);
    QVERIFY(linesWith(lines, QStringLiteral("!!!!!is not disconnected by user cutoff")).size() >= 1);
    spy.clear();
    for (int i = 0; i < 5; ++i)
        report(c, 256);
    QCOMPARE(states(spy), (QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2}));
}

void TestCast::stopChannelVerdict_data()
{
    QTest::addColumn<QList<QByteArray>>("before");  // sent before the stream breaks, 50 ms apart
    QTest::addColumn<QByteArray>("during");         // sent 300 ms into the wait
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("verdict");

    QTest::newRow("STOP_MIRROR, then the break") << QList<QByteArray>{"STOP_MIRROR"} << QByteArray() << false << 1;
    QTest::newRow("INTERRUPT_MIRROR inside text")
        << QList<QByteArray>{"x;INTERRUPT_MIRROR;y"} << QByteArray() << false << 1;
    QTest::newRow("split over two writes") << QList<QByteArray>{"STOP_M", "IRROR"} << QByteArray() << false << 1;
    QTest::newRow("arrives during the wait") << QList<QByteArray>{} << QByteArray("STOP_MIRROR") << false << 1;
    QTest::newRow("lower case") << QList<QByteArray>{"stop_mirror"} << QByteArray() << false << 3;
    QTest::newRow("nothing said") << QList<QByteArray>{} << QByteArray() << false << 3;
    QTest::newRow("52030 refused") << QList<QByteArray>{} << QByteArray() << true << 3;
}

// A broken stream (259) asks the stop channel: ended by the receiver's user gives 2 then 1 at
// once; otherwise 2, then 3 after the full second.
void TestCast::stopChannelVerdict()
{
    QFETCH(QList<QByteArray>, before);
    QFETCH(QByteArray, during);
    QFETCH(bool, refused);
    QFETCH(int, verdict);

    FakeReceiver rx(kAddress);
    PortScript script;
    script.refuse = refused;
    rx.setScript(Port::Stop, script);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    cast c;
    stopChannel(c) = std::make_unique<MirrorStateManager>(kAddress);
    if (!refused) {
        QVERIFY(rx.waitForOpenConnection(Port::Stop, 20000));
        for (const QByteArray &text : before) {
            QCOMPARE(rx.sendStopText(text), 1);
            QTest::qWait(50);
        }
        if (!before.isEmpty())
            QTest::qWait(100);  // let the channel read what was sent
    } else {
        QTest::qWait(200);
    }
    if (!during.isEmpty())
        QTimer::singleShot(300, [&] { rx.sendStopText(during); });

    QSignalSpy spy(&c, &cast::mirroringStatusSignal);
    QElapsedTimer clock;
    clock.start();
    report(c, 259);
    const qint64 took = clock.elapsed();
    QCOMPARE(states(spy), (QList<int>{2, verdict}));
    const QStringList lines = g_log->take();
    if (verdict == 1) {
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        if (during.isEmpty())
            QVERIFY2(took < 600, qPrintable(QString::number(took)));
        QCOMPARE(linesWith(lines, QStringLiteral(" is disconnected by user cutoff")).size(), 1);
    } else {
        QVERIFY2(took >= 1000 && took < 3000, qPrintable(QString::number(took)));
        QCOMPARE(linesWith(lines, QStringLiteral("isReconnect is true,reset connect count")).size(), 1);
    }
    stopChannel(c).reset();
}

// Other queued work runs inside the broken-stream wait; a new cast started there replaces the
// stop channel, and the wait reads the new one (the old one is gone).
void TestCast::nestedStartReplacesStopChannel()
{
    FakeReceiver rx(kAddress);
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Control, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    cast c;
    c.initValue(kAddress);
    c.startMirror();
    QVERIFY(rx.waitForOpenConnection(Port::Stop, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(rx.openConnections(Port::Stop) == 1, 10000);
    QCOMPARE(rx.sendStopText("STOP_MIRROR"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(stopChannel(c)->runningFlag(), 0, 10000);
    QTest::qWait(200);

    QSignalSpy spy(&c, &cast::mirroringStatusSignal);
    QTimer::singleShot(0, &c, [&] { c.startMirror(); });
    report(c, 259);
    const QList<int> got = states(spy);
    QVERIFY2(got.size() >= 2 && got.first() == 2 && got.last() == 3,
             qPrintable(QVariant::fromValue(got).toStringList().join(',')));
    QCOMPARE(stopChannel(c)->runningFlag(), 1);
    c.stopMirror();
}

// No address yet: nothing happens, not even the log line.
void TestCast::startBeforeInitValue()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    QSignalSpy spy(&c, &cast::mirroringStatusSignal);
    c.startMirror();
    QTest::qWait(300);
    QVERIFY(linesWith(g_log->take(), QStringLiteral("cast::")).isEmpty());
    QCOMPARE(rx.connectionCount(Port::Stop), 0);
    QCOMPARE(rx.connectionCount(Port::Control), 0);
    QCOMPARE(rx.connectionCount(Port::KeepAlive), 0);
    QVERIFY(spy.isEmpty());
    c.stopMirror();
}

// The second stop only writes its line.
void TestCast::stopTwice()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    c.initValue(kAddress);
    QVERIFY(rx.waitForOpenConnection(Port::KeepAlive, 20000));
    c.stopMirror();
    QTRY_COMPARE_WITH_TIMEOUT(rx.openConnections(Port::KeepAlive), 0, 10000);
    g_log->take();
    c.stopMirror();
    const QStringList lines = g_log->take();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].contains(QLatin1String("cast::stopMirror")));
}

// initValue again (the owner's restart, or after a stop while still connected) leaves exactly
// one keep-alive connection, and it says Status 0 until a cast starts.
void TestCast::oneKeepAliveAtATime()
{
    FakeReceiver rx(kAddress);
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Control, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    c.initValue(kAddress);
    QVERIFY(rx.waitForOpenConnection(Port::KeepAlive, 20000));
    c.initValue(kAddress);
    QVERIFY(rx.waitForConnection(Port::KeepAlive, 20000, 2));
    QTRY_COMPARE_WITH_TIMEOUT(rx.openConnections(Port::KeepAlive), 1, 10000);

    c.startMirror();
    QVERIFY(rx.waitUntil(
        [&] {
            const QList<RtspRequest> all = rx.keepAliveRequests();
            return !all.isEmpty() && all.last().header("Status") == "1";
        },
        20000));
    c.stopMirror();
    QTRY_COMPARE_WITH_TIMEOUT(rx.openConnections(Port::KeepAlive), 0, 10000);

    rx.clearRecords();
    c.initValue(kAddress);
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().size() >= 2; }, 20000));
    for (const RtspRequest &r : rx.keepAliveRequests())
        QCOMPARE(r.header("Status"), QByteArray("0"));
    QCOMPARE(rx.openConnections(Port::KeepAlive), 1);
    c.stopMirror();
    QVERIFY(rx.protocolErrors().isEmpty());
}

// The receiver's start and stop commands on the keep-alive become 4 and 5; pause is only logged.
void TestCast::receiverCommands()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    QSignalSpy spy(&c, &cast::mirroringStatusSignal);
    c.initValue(kAddress);
    rx.queueKeepAliveCommand(768);
    rx.queueKeepAliveCommand(770);
    rx.queueKeepAliveCommand(QStringLiteral("769"));
    QTRY_COMPARE_WITH_TIMEOUT(states(spy), (QList<int>{4, 5}), 20000);
    c.stopMirror();
    // No command reaches the controller once the keep-alive is gone.
    QTest::qWait(200);
    QCOMPARE(states(spy), (QList<int>{4, 5}));
}

// A failure that the session reported just before the user stopped it must not come back as a
// restart once the cast is over. (The refused control port makes each real session report 256
// of its own; the injected reports use other codes.)
void TestCast::reportOfAnEndedSessionIsDropped()
{
    FakeReceiver rx(kAddress);
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Control, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    c.initValue(kAddress);
    auto handled = [](const QStringList &lines, int status) {
        QStringList out;
        for (const QString &line : linesWith(lines, QStringLiteral(" status: %1").arg(status))) {
            if (!line.contains(QLatin1String("dropped")))
                out << line;
        }
        return out;
    };
    for (bool replace : {false, true}) {
        c.startMirror();
        desktop_rtsp *old = session(c);
        QVERIFY(old);
        std::thread([old] { old->finished(259); }).join();  // queued for the controller
        if (replace)
            c.startMirror();
        else
            c.stopMirror();
        QTest::qWait(300);
        const QStringList lines = g_log->take();
        QVERIFY2(handled(lines, 259).isEmpty(), qPrintable(handled(lines, 259).join('|')));
        QVERIFY(linesWith(lines, QStringLiteral("from a session that has ended")).size() >= 1);
        if (!replace)
            c.initValue(kAddress);
    }
    // The session that is held is listened to.
    QSignalSpy spy(&c, &cast::mirroringStatusSignal);
    desktop_rtsp *current = session(c);
    std::thread([current] { current->finished(260); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(states(spy).contains(2), 10000);
    QTest::qWait(100);
    QCOMPARE(handled(g_log->take(), 260).size(), 1);
    c.stopMirror();
}

void TestCast::commandOfAnEndedKeepAliveIsDropped_data()
{
    QTest::addColumn<QString>("then");  // what the owner does while the command is queued
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("start, keep-alive kept") << QString() << 34 << QList<int>{4};
    QTest::newRow("stop, keep-alive kept") << QString() << 35 << QList<int>{5};
    for (const QString &then : {QStringLiteral("stopMirror"), QStringLiteral("initValue")}) {
        for (int cmd : {34, 35})
            QTest::addRow("%d, then %s", cmd, qPrintable(then)) << then << cmd << QList<int>{};
    }
}

// A receiver command that the keep-alive passed on just before the user stopped the cast (or
// before the keep-alive was replaced) must not start or stop a cast afterwards.
void TestCast::commandOfAnEndedKeepAliveIsDropped()
{
    QFETCH(QString, then);
    QFETCH(int, cmd);
    QFETCH(QList<int>, expected);

    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    cast c;
    c.initValue(kAddress);
    QSignalSpy spy(&c, &cast::mirroringStatusSignal);
    desktop_heartbeat *old = keepAlive(c);
    QVERIFY(old);
    // Sent from another thread, as the keep-alive does: queued for the controller.
    std::thread([old, cmd] { emit old->signalCmdFromReceiver(cmd); }).join();
    g_log->take();
    if (then == QLatin1String("stopMirror"))
        c.stopMirror();
    else if (then == QLatin1String("initValue"))
        c.initValue(kAddress);
    QCoreApplication::sendPostedEvents(&c, QEvent::MetaCall);
    QCOMPARE(states(spy), expected);
    const QStringList dropped = linesWith(g_log->take(), QStringLiteral("from a keep-alive that has ended, dropped"));
    QCOMPARE(dropped.size(), expected.isEmpty() ? 1 : 0);
    c.stopMirror();
}

QTEST_MAIN(TestCast)
#include "tst_cast.moc"
