#include "mirror/session/mirrorstatemanager.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/logcapture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using namespace fakereceiver;

namespace {
const QString kAddress = QStringLiteral("127.0.0.162");
LogCapture *g_log = nullptr;
}  // namespace

class TestStopChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_log = installLogCapture(); }

    void texts_data();
    void texts();
    void refusedOrLost();
    void tcpKeepAliveIsOn();
    void deleteWhileConnecting();
};

void TestStopChannel::texts_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<int>("flag");

    QTest::newRow("STOP_MIRROR") << QList<QByteArray>{"STOP_MIRROR"} << 0;
    QTest::newRow("INTERRUPT_MIRROR") << QList<QByteArray>{"INTERRUPT_MIRROR"} << 0;
    QTest::newRow("inside other text") << QList<QByteArray>{"{\"cmd\":\"STOP_MIRROR\"}\n"} << 0;
    QTest::newRow("after other texts") << QList<QByteArray>{"PING", "HELLO", "INTERRUPT_MIRROR"} << 0;
    QTest::newRow("lower case") << QList<QByteArray>{"stop_mirror"} << 1;
    QTest::newRow("other text") << QList<QByteArray>{"MIRROR_STOP", "START_MIRROR"} << 1;
    QTest::newRow("split over two writes") << QList<QByteArray>{"xxSTOP_MI", "RROR"} << 0;
    QTest::newRow("split, long word") << QList<QByteArray>{"I", "NTERRUPT_MIRROR"} << 0;
    QTest::newRow("UTF-8 around") << QList<QByteArray>{"\xe5\x81\x9c", "STOP_MIRROR\xe6\xad\xa2"} << 0;
}

// The receiver's texts, written 50 ms apart; every read goes out as SignalStateMessag and to the
// log; the PC writes nothing back.
void TestStopChannel::texts()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(int, flag);

    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    g_log->take();
    MirrorStateManager channel(kAddress);
    QString heard;
    QMutex heardLock;
    connect(
        &channel, &MirrorStateManager::SignalStateMessag, &channel,
        [&](const QString &text) {
            QMutexLocker lock(&heardLock);
            heard += text;
        },
        Qt::DirectConnection);
    QVERIFY(rx.waitForOpenConnection(Port::Stop, 20000));
    QCOMPARE(channel.runningFlag(), 1);

    QByteArray all;
    for (const QByteArray &w : writes) {
        QCOMPARE(rx.sendStopText(w), 1);
        all += w;
        QTest::qWait(50);
    }
    const QString expected = QString::fromUtf8(all);
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QMutexLocker lock(&heardLock);
            return heard;
        }(),
        expected, 10000);
    QCOMPARE(channel.runningFlag(), flag);
    bool logged = false;
    for (const QString &line : g_log->take())
        logged = logged || line.contains(QLatin1String("Receive command: "));
    QVERIFY(logged);
    QVERIFY(rx.receivedBytes(Port::Stop).isEmpty());
}

// No connection, or a lost one: the flag stays up (a broken stream then counts as not ended by
// the receiver), and the channel goes away cleanly.
void TestStopChannel::refusedOrLost()
{
    FakeReceiver rx(kAddress);
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Stop, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    {
        MirrorStateManager channel(kAddress);
        QTest::qWait(300);
        QCOMPARE(channel.runningFlag(), 1);
    }
    rx.setScript(Port::Stop, PortScript());
    {
        MirrorStateManager channel(kAddress);
        QVERIFY(rx.waitForOpenConnection(Port::Stop, 20000));
        rx.closeConnections(Port::Stop);
        QTRY_COMPARE_WITH_TIMEOUT(rx.openConnections(Port::Stop), 0, 10000);
        QTest::qWait(200);
        QCOMPARE(channel.runningFlag(), 1);
        // Not connected again: the channel is made once per cast.
        QCOMPARE(rx.connectionCount(Port::Stop), 1);
    }
    // Deleting it closes the connection.
    {
        auto channel = std::make_unique<MirrorStateManager>(kAddress);
        QVERIFY(rx.waitForConnection(Port::Stop, 20000, 2));
        channel.reset();
        QTRY_COMPARE_WITH_TIMEOUT(rx.openConnections(Port::Stop), 0, 10000);
    }
}

// The connection has TCP keep-alive on: the kernel shows its keep-alive timer (timer kind 2 in
// /proc/net/tcp) on the PC's end of the connection.
void TestStopChannel::tcpKeepAliveIsOn()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    MirrorStateManager channel(kAddress);
    QVERIFY(rx.waitForOpenConnection(Port::Stop, 20000));
    // 127.0.0.162:52030 as the kernel writes it.
    const QByteArray remote = "A200007F:CB3E";
    QByteArray timer;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile table(QStringLiteral("/proc/net/tcp"));
            if (!table.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : table.readAll().split('\n')) {
                const QList<QByteArray> f = line.simplified().split(' ');
                // sl local rem st tx:rx tr:when ...
                if (f.size() > 5 && f[2] == remote && f[3] == "01")
                    timer = f[5];
            }
            return !timer.isEmpty();
        }(),
        10000);
    QVERIFY2(timer.startsWith("02:"), timer.constData());
}

// Deleted at once after it was made (a quick restart): no hang, no leak.
void TestStopChannel::deleteWhileConnecting()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i) {
        MirrorStateManager channel(kAddress);
        if (i % 2)
            QThread::yieldCurrentThread();
    }
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_MAIN(TestStopChannel)
#include "tst_stopchannel.moc"
