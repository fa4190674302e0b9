/*
 * Runs the heartbeat monitor, the ping monitor and the flow marking against real sockets and
 * pings, and checks what they report and log. A small TCP server plays the receiver on a loopback
 * address; it lives on the test's own thread, so it accepts and answers only while that thread
 * runs its event loop. Monitor signals reach the lists statuses and delays through queued
 * connections, which need the same loop; the QTRY macros and qWait() turn it. init() empties both
 * lists and the captured log before each test function, so the checks see one test's output.
 */
#include "foundation/deviceonlinemonitor.h"
#include "foundation/networkmonitor.h"
#include "foundation/qoscontrol.h"
#include "tests/support/logcapture.h"
#include "tests/support/labneeds.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace QsLogging;

namespace {

// A receiver's service port on a loopback address of its own, answering each heartbeat or not.
class ServicePort : public QObject
{
public:
    explicit ServicePort(const QString &address)
    {
        // False when the port cannot be bound, for example because another process holds it; some
        // tests check this first.
        listening = server.listen(QHostAddress(address), DeviceOnlineMonitor::kServicePort);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Takes whatever connections are queued until the server returns null. The sockets are
            // children of the server and go when it goes.
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                peers.append(peer);
                connect(peer, &QTcpSocket::readyRead, this, [this, peer] {
                    // TCP keeps no message borders: one read may bring part of a heartbeat or
                    // several. The bytes are therefore joined, and the tests count heartbeats in
                    // the whole. The answer goes out once per read.
                    received += peer->readAll();
                    if (answer)
                        peer->write("ok\r\n");
                });
            }
        });
    }
    void closeAll()
    {
        for (QTcpSocket *peer : qAsConst(peers))
            peer->close();
    }
    QTcpServer server;
    QList<QTcpSocket *> peers;
    QByteArray received;
    // Looked at on each arrival, so a test may clear it after construction, before the monitor
    // starts.
    bool answer = true;
    bool listening = false;
};

// deviceUnreachable() spells this address out in the log texts it expects, so the two change
// together.
const QString kDeviceAddress = QStringLiteral("127.0.5.121");

}  // namespace

class TestMonitors : public QObject
{
    Q_OBJECT

    LogCapture *log = nullptr;
    QList<int> statuses;
    QList<int> delays;

    // Has to be called before start(), or an early status could be missed.
    void watch(DeviceOnlineMonitor &monitor)
    {
        // With this object as context, a queued call runs on the test's thread whichever thread
        // emits, so the list needs no lock.
        connect(
            &monitor, &DeviceOnlineMonitor::status, this, [this](int code) { statuses << code; }, Qt::QueuedConnection);
    }

private slots:
    void initTestCase() { log = installLogCapture(QsLogging::Debug); }
    void init()
    {
        statuses.clear();
        delays.clear();
        log->clear();
    }

    void qosMarksTheFlow();
    void deviceOnlineUntilStopped();
    void deviceSilent();
    void deviceCloses();
    void deviceUnreachable();
    void pingDelay_data();
    void pingDelay();
    void pingArguments();
    void networkDelay();
    void networkNoAnswer();
};

void TestMonitors::qosMarksTheFlow()
{
    ServicePort port(kDeviceAddress);
    QVERIFY(port.listening);
    QTcpSocket socket;
    // Registered while still unconnected: the mark has to be there once the connection stands.
    const quint32 id =
        QOSControl::instance()->addSocketToFlow(&socket, kDeviceAddress, DeviceOnlineMonitor::kServicePort);
    QVERIFY(id > 0);
    socket.connectToHost(kDeviceAddress, DeviceOnlineMonitor::kServicePort);
    QVERIFY(socket.waitForConnected(10000));
    // The DSCP is the upper six bits of the type-of-service byte, hence the shift: a DSCP of 10
    // would read back as 40.
    QCOMPARE(socket.socketOption(QAbstractSocket::TypeOfServiceOption).toInt(), QOSControl::kVoiceDscp << 2);
    QOSControl::instance()->removeSocketFromFlow(id);
    // Ending the flow clears the mark on a socket that is still connected.
    QCOMPARE(socket.socketOption(QAbstractSocket::TypeOfServiceOption).toInt(), 0);

    // A connected socket is marked at once; flow ids are never reused.
    QTcpSocket second;
    second.connectToHost(kDeviceAddress, DeviceOnlineMonitor::kServicePort);
    QVERIFY(second.waitForConnected(10000));
    const quint32 id2 =
        QOSControl::instance()->addSocketToFlow(&second, kDeviceAddress, DeviceOnlineMonitor::kServicePort);
    QVERIFY(id2 > id);
    QCOMPARE(second.socketOption(QAbstractSocket::TypeOfServiceOption).toInt(), QOSControl::kVoiceDscp << 2);
    QOSControl::instance()->removeSocketFromFlow(id2);

    // An IPv6 address and a text that is no address both give 0, which is why a valid id must be
    // above 0.
    QCOMPARE(QOSControl::instance()->addSocketToFlow(&socket, "::1", 8121), 0u);
    QCOMPARE(QOSControl::instance()->addSocketToFlow(&socket, "not an address", 8121), 0u);
    QCOMPARE(QOSControl::instance(), QOSControl::instance());
    QVERIFY(log->has("QOSCreateHandle "));
}

void TestMonitors::deviceOnlineUntilStopped()
{
    ServicePort port(kDeviceAddress);
    QVERIFY(port.listening);
    DeviceOnlineMonitor monitor(kDeviceAddress);
    watch(monitor);
    monitor.start();
    QTRY_COMPARE_WITH_TIMEOUT(statuses, QList<int>({405}), 10000);
    // A lower bound, as the exact number depends on timing; three show that the heartbeat repeats.
    QTRY_VERIFY_WITH_TIMEOUT(port.received.count("PinCodeHeartBeat hello\r\n\r\n") >= 3, 10000);
    QVERIFY(port.received.startsWith("PinCodeHeartBeat hello\r\n\r\n"));
    monitor.stop();
    // Leaves time for a wrongly sent status to come through the queue before the list is compared
    // again.
    QTest::qWait(200);
    QCOMPARE(statuses, QList<int>({405}));  // a requested stop is not reported
    QVERIFY(log->has("DeviceOnlineMonitor start... "));
    QVERIFY(log->has("DeviceOnlineMonitor exit..."));
}

void TestMonitors::deviceSilent()
{
    ServicePort port(kDeviceAddress);
    port.answer = false;
    DeviceOnlineMonitor monitor(kDeviceAddress);
    watch(monitor);
    monitor.start();
    // 21 unanswered heartbeats, each waiting 200 ms and pausing 100 ms.
    QTRY_COMPARE_WITH_TIMEOUT(statuses, QList<int>({405, 404}), 30000);
    // By the count above the limit is 20, and the monitor gives up on the first miss beyond it. At
    // 300 ms a round that takes about 6.3 s, well within the 30 s allowed.
    QCOMPARE(port.received.count("PinCodeHeartBeat hello\r\n\r\n"), DeviceOnlineMonitor::kMaxMisses + 1);
    QVERIFY(log->has("Device online heartbeat timeout,begin exit...."));
    monitor.stop();
}

void TestMonitors::deviceCloses()
{
    ServicePort port(kDeviceAddress);
    DeviceOnlineMonitor monitor(kDeviceAddress);
    watch(monitor);
    monitor.start();
    QTRY_COMPARE_WITH_TIMEOUT(statuses, QList<int>({405}), 10000);
    // The monitor can report 405 before the server has accepted the connection. Closing an empty
    // list would do nothing, and the 404 would not come.
    QTRY_VERIFY_WITH_TIMEOUT(!port.peers.isEmpty(), 10000);
    port.closeAll();
    QTRY_COMPARE_WITH_TIMEOUT(statuses, QList<int>({405, 404}), 10000);
    monitor.stop();
}

void TestMonitors::deviceUnreachable()
{
    DeviceOnlineMonitor monitor(kDeviceAddress);  // nothing listens there
    watch(monitor);
    monitor.start();
    // A failed connection gives 402 alone, with no 405 before it.
    QTRY_COMPARE_WITH_TIMEOUT(statuses, QList<int>({402}), 15000);
    monitor.stop();
    QVERIFY(log->has("Socket Connect 127.0.5.121(8121) timeout."));
    QVERIFY(log->has("Device connect 127.0.5.121 8121 faild"));
    QVERIFY(log->has("DeviceOnlineMonitor exit..."));
}

void TestMonitors::pingDelay_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("delay");
    // The fraction is cut, so 0.045 becomes 0 and 123.7 in the next row becomes 123, not 124.
    QTest::newRow("iputils") << "PING 10.213.0.2 (10.213.0.2) 56(84) bytes of data.64 bytes from 10.213.0.2: "
                                "icmp_seq=1 ttl=64 time=0.045 ms--- 10.213.0.2 ping statistics ---1 packets "
                                "transmitted, 1 received, 0% packet loss, time 0msrtt min/avg/max/mdev = "
                                "0.045/0.045/0.045/0.000 ms"
                             << 0;
    QTest::newRow("iputils, slow") << "64 bytes from 10.0.0.9: icmp_seq=1 ttl=64 time=123.7 ms" << 123;
    QTest::newRow("whole ms") << "Reply from 10.0.0.9: bytes=32 time=12ms TTL=64" << 12;
    QTest::newRow("below 1 ms") << "Reply from 10.0.0.9: bytes=32 time<1ms TTL=64" << 1;
    // The statistics contain "time 0ms" without an equals sign; taking that for a delay would give
    // 0 instead of -1.
    QTest::newRow("no answer") << "PING 10.213.0.99 (10.213.0.99) 56(84) bytes of data.--- 10.213.0.99 ping "
                                  "statistics ---1 packets transmitted, 0 received, 100% packet loss, time 0ms"
                               << -1;
    QTest::newRow("unreachable") << "From 10.213.0.1 icmp_seq=1 Destination Host Unreachable" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestMonitors::pingDelay()
{
    QFETCH(QString, output);
    QFETCH(int, delay);
    QCOMPARE(NetworkMonitor::parsePingDelay(output), delay);
}

void TestMonitors::pingArguments()
{
    QCOMPARE(NetworkMonitor::pingArguments("10.213.0.2"), QStringList({"-c", "1", "-W", "3", "10.213.0.2"}));
    QCOMPARE(NetworkMonitor::pingArguments(""), QStringList());
    // A target starting with a dash would be read by ping as an option, so no arguments are built
    // at all.
    QCOMPARE(NetworkMonitor::pingArguments("-f"), QStringList());
    QCOMPARE(NetworkMonitor::pingArguments("10.0.0.1 -f"), QStringList());
}

void TestMonitors::networkDelay()
{
    NetworkMonitor monitor;
    connect(
        &monitor, &NetworkMonitor::EventNetworkDelay, this, [this](int ms) { delays << ms; }, Qt::QueuedConnection);
    monitor.start();
    QTest::qWait(300);
    QVERIFY(delays.isEmpty());  // no target, no ping
    monitor.setTargetAddress("127.0.0.1");
    // Two samples a second apart make one report.
    QTRY_VERIFY_WITH_TIMEOUT(!delays.isEmpty(), 20000);
    // The upper bound also rules out the 3000 ms that stand for a missing answer.
    QVERIFY2(delays.first() >= 0 && delays.first() < 1000, qPrintable(QString::number(delays.first())));
    monitor.stop();
    QVERIFY(log->has("NetworkMonitor..............exit"));
}

void TestMonitors::networkNoAnswer()
{
    NetworkMonitor monitor;
    connect(
        &monitor, &NetworkMonitor::EventNetworkDelay, this, [this](int ms) { delays << ms; }, Qt::QueuedConnection);
    monitor.setTargetAddress("10.213.0.99");
    monitor.start();
    // A ping without an answer counts as 3000 ms and is reported at once.
    QTRY_VERIFY_WITH_TIMEOUT(!delays.isEmpty(), 20000);
    QCOMPARE(delays.first(), NetworkMonitor::kNoAnswerMs);
    monitor.stop();
}

NORVALT_LAB_GUILESS_MAIN(TestMonitors, labneeds::kNetwork)
#include "tst_monitors.moc"
