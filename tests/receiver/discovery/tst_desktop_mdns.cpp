// Discovery's loop: passes driven by hand with an injected clock on loopback addresses, the
// thread against the fake receiver on loopback, and (in the lab) a real broadcast that crosses
// the link to the fake receiver program in the receiver namespace.

#include "receiver/desktop_connect_manager.h"
#include "receiver/desktop_mdns.h"
#include "receiver/discoveryrules.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/labreceiver.h"
#include "tests/support/manualclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUdpSocket>
#include <QtTest>

#include <functional>

using namespace fakereceiver;

namespace {
constexpr int kWait = 20000;

// Collects the lists on the test thread; a queued connection, as the main window has.
class Lists : public QObject
{
public:
    explicit Lists(desktop_mdns &mdns)
    {
        connect(&mdns, &desktop_mdns::notifyResults, this, [this](const DeviceInfoList &l) { lists << l; });
    }
    bool waitFor(const DeviceInfo &wanted, int ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            for (const DeviceInfoList &l : qAsConst(lists))
                if (l.contains(wanted))
                    return true;
            QTest::qWait(20);
        } while (t.elapsed() < ms);
        return false;
    }
    QList<DeviceInfoList> lists;
};

QByteArray reply(const QString &name, const QString &flags)
{
    return QStringLiteral("Norvalt392Air:%1:x:8121:1:flags=%2").arg(name, flags).toUtf8();
}

// Discovery driven pass by hand on a loopback address: no probe targets, the clock standing at
// 0 (only the first pass sweeps), the lists collected as the GUI thread gets them.
struct HandDriven
{
    explicit HandDriven(const char *bind,
                        const std::function<void(desktop_mdns::Endpoints &)> &adjust = nullptr)
        : address(QString::fromLatin1(bind))
    {
        desktop_mdns::Endpoints e;
        e.bindAddress = address;
        e.bindPort = 0;
        e.probeTargets = [] { return QList<QHostAddress>(); };
        e.clock = [] { return quint32(0); };
        if (adjust)
            adjust(e);
        mdns.setEndpoints(e);
        bound = mdns.bindSocket(socket);
        QObject::connect(&mdns, &desktop_mdns::notifyResults, [this](const DeviceInfoList &l) { got << l; });
    }
    // One pass, then the delivery it queued (the GUI thread's part).
    int pass()
    {
        const int sleep = mdns.runPass(socket);
        QCoreApplication::sendPostedEvents(&mdns, QEvent::MetaCall);
        return sleep;
    }
    void send(QUdpSocket &from, const QByteArray &datagram)
    {
        from.writeDatagram(datagram, address, socket.localPort());
    }

    QHostAddress address;
    desktop_mdns mdns;
    QUdpSocket socket;
    bool bound = false;
    QList<DeviceInfoList> got;
};
} // namespace

class TestDesktopMdns : public QObject
{
    Q_OBJECT
private slots:
    void twoRepliesInOnePassMakeOneList();
    void oneRecordPerSenderAndDeliveriesCoalesce();
    void sendersOutsideTheSubnetsIgnored();
    void passWithoutRepliesEmitsNothing();
    void sweepCadenceAndTargets();
    void floodDoesNotHoldAPass();
    void pausedLoopStaysQuiet();
    void findsTheFakeReceiverOnLoopback();
    void foundAcrossTheLabAndConnected();
};

void TestDesktopMdns::twoRepliesInOnePassMakeOneList()
{
    HandDriven d("127.0.0.131");
    QVERIFY(d.bound);
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.132")), 0));
    d.send(peer, reply(QStringLiteral("Kitchen"), QStringLiteral("240")));
    d.send(peer, QByteArray("a:b:c:d:e")); // five parts: dropped
    d.send(peer, reply(QStringLiteral("Kitchen"), QStringLiteral("240")));
    QTRY_VERIFY_WITH_TIMEOUT(d.socket.hasPendingDatagrams(), kWait);
    QTest::qWait(50);

    QCOMPARE(d.pass(), 0); // the first pass also sweeps
    QCOMPARE(d.got.size(), 1);
    const DeviceInfo kitchen{QStringLiteral("Kitchen"), QStringLiteral("127.0.0.132"), QStringLiteral("240")};
    QCOMPARE(d.got.first(), (DeviceInfoList{kitchen})); // one record per sender and pass
    QVERIFY(d.got.first().first().isWindow() && d.got.first().first().havePassword());
}

// A host answering with a new name per datagram: each pass keeps its newest record, and passes
// whose delivery the GUI thread has not taken yet join it instead of queueing lists behind it.
void TestDesktopMdns::oneRecordPerSenderAndDeliveriesCoalesce()
{
    HandDriven d("127.0.0.143");
    QVERIFY(d.bound);
    QUdpSocket churn, steady;
    QVERIFY(churn.bind(QHostAddress(QStringLiteral("127.0.0.144")), 0));
    QVERIFY(steady.bind(QHostAddress(QStringLiteral("127.0.0.145")), 0));
    auto burst = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            d.send(churn, reply(QStringLiteral("flood %1").arg(i), QStringLiteral("0")));
            if (i == first)
                d.send(steady, reply(QStringLiteral("Hall"), QStringLiteral("40")));
        }
        // Loopback delivers within the send; no event loop here, or the delivery would run.
        QThread::msleep(100);
        QVERIFY(d.socket.hasPendingDatagrams());
    };

    burst(0, 100);
    d.mdns.runPass(d.socket);
    burst(100, 100);
    d.mdns.runPass(d.socket);
    QVERIFY(d.got.isEmpty()); // delivered from the event loop only
    QCoreApplication::sendPostedEvents(&d.mdns, QEvent::MetaCall);
    QCOMPARE(d.got.size(), 1); // two passes, one delivery
    const DeviceInfo hall{QStringLiteral("Hall"), QStringLiteral("127.0.0.145"), QStringLiteral("40")};
    const DeviceInfo newest{QStringLiteral("flood 199"), QStringLiteral("127.0.0.144"), QStringLiteral("0")};
    QCOMPARE(d.got.first(), (DeviceInfoList{newest, hall}));
    // Nothing new: no further delivery.
    QCOMPARE(d.pass(), desktop_mdns::kPassSleepMs);
    QCOMPARE(d.got.size(), 1);
}

// Only hosts on a subnet of the PC's own adapters are receivers: not a public address, not a
// subnet's broadcast address.
void TestDesktopMdns::sendersOutsideTheSubnetsIgnored()
{
    HandDriven d("127.0.0.146", [](desktop_mdns::Endpoints &e) {
        e.subnets = [] { return QVector<adapterrules::Subnet>{{QHostAddress(QStringLiteral("127.0.0.1")), 24}}; };
    });
    QVERIFY(d.bound);
    for (const char *from : {"127.0.0.255", "127.1.0.5", "127.0.0.147"}) {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(QString::fromLatin1(from)), 0));
        d.send(peer, reply(QString::fromLatin1(from), QStringLiteral("0")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(d.socket.hasPendingDatagrams(), kWait);
    QTest::qWait(100);
    d.pass();
    QCOMPARE(d.got.size(), 1);
    QCOMPARE(d.got.first(), (DeviceInfoList{{QStringLiteral("127.0.0.147"), QStringLiteral("127.0.0.147"),
                                             QStringLiteral("0")}}));
}

void TestDesktopMdns::passWithoutRepliesEmitsNothing()
{
    ManualClock clock(1000);
    HandDriven d("127.0.0.133", [&](desktop_mdns::Endpoints &e) { e.clock = clock.reader(); });
    QVERIFY(d.bound);
    QCOMPARE(d.pass(), 0);
    QCOMPARE(d.pass(), desktop_mdns::kPassSleepMs);
    // Only malformed datagrams: still nothing.
    QUdpSocket peer;
    d.send(peer, QByteArray(":::::::"));
    d.send(peer, discovery::probe());
    QTRY_VERIFY_WITH_TIMEOUT(d.socket.hasPendingDatagrams(), kWait);
    QTest::qWait(50);
    d.pass();
    QVERIFY(!d.socket.hasPendingDatagrams()); // drained all the same
    QVERIFY(d.got.isEmpty());
}

void TestDesktopMdns::sweepCadenceAndTargets()
{
    QUdpSocket sinkA, sinkB;
    QVERIFY(sinkA.bind(QHostAddress(QStringLiteral("127.0.0.134")), 0));
    QVERIFY(sinkB.bind(QHostAddress(QStringLiteral("127.0.0.135")), sinkA.localPort()));

    desktop_mdns mdns;
    desktop_mdns::Endpoints e;
    e.bindAddress = QHostAddress(QStringLiteral("127.0.0.136"));
    e.bindPort = 0;
    e.probePort = sinkA.localPort();
    e.probeTargets = [] {
        return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.134")),
                                   QHostAddress(QStringLiteral("127.0.0.135"))};
    };
    ManualClock clock;
    e.clock = clock.reader();
    mdns.setEndpoints(e);
    QUdpSocket socket;
    QVERIFY(mdns.bindSocket(socket));

    auto probesAt = [](QUdpSocket &sink) {
        int n = 0;
        // Loopback delivers within the send call; a short grace for a loaded machine.
        sink.waitForReadyRead(200);
        while (sink.hasPendingDatagrams()) {
            QByteArray d(int(sink.pendingDatagramSize()), '\0');
            sink.readDatagram(d.data(), d.size());
            if (d == discovery::probe())
                ++n;
            else
                return -1;
        }
        return n;
    };

    QCOMPARE(mdns.runPass(socket), 0); // at once, with the clock at 0
    QCOMPARE(probesAt(sinkA), 1);
    QCOMPARE(probesAt(sinkB), 1);
    clock.set(100);
    QCOMPARE(mdns.runPass(socket), desktop_mdns::kPassSleepMs);
    clock.set(4000);
    QCOMPARE(mdns.runPass(socket), desktop_mdns::kPassSleepMs);
    QCOMPARE(probesAt(sinkA), 0);
    clock.set(4001);
    QCOMPARE(mdns.runPass(socket), 0);
    QCOMPARE(probesAt(sinkA), 1);
    QCOMPARE(probesAt(sinkB), 1);
    clock.set(8001);
    QCOMPARE(mdns.runPass(socket), desktop_mdns::kPassSleepMs);
    clock.set(8002);
    QCOMPARE(mdns.runPass(socket), 0);
    QCOMPARE(probesAt(sinkA), 1);
}

void TestDesktopMdns::floodDoesNotHoldAPass()
{
    HandDriven d("127.0.0.137");
    QVERIFY(d.bound);
    d.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.138")), 0));
    // A near-maximal datagram, junk, and a good reply behind them.
    d.send(peer, QByteArray(65000, ':'));
    d.send(peer, QByteArray("\xff\xfe\xfd:::::=", 9));
    d.send(peer, reply(QStringLiteral("Den"), QStringLiteral("40")));
    QTRY_VERIFY_WITH_TIMEOUT(d.socket.hasPendingDatagrams(), kWait);
    QTest::qWait(100);
    d.pass();
    QCOMPARE(d.got.size(), 1);
    QCOMPARE(d.got.first().size(), 1); // the junk's sender sent the good reply too: the newest counts
    QCOMPARE(d.got.first().last().name, QStringLiteral("Den"));
}

void TestDesktopMdns::pausedLoopStaysQuiet()
{
    QUdpSocket sink;
    QVERIFY(sink.bind(QHostAddress(QStringLiteral("127.0.0.139")), 0));
    desktop_mdns mdns;
    desktop_mdns::Endpoints e;
    e.bindAddress = QHostAddress(QStringLiteral("127.0.0.140"));
    e.bindPort = 0;
    e.probePort = sink.localPort();
    e.probeTargets = [] { return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.139"))}; };
    mdns.setEndpoints(e);
    mdns.pauseSearch(true);
    mdns.startSearch();
    QVERIFY(mdns.isRunning());
    QVERIFY(!sink.waitForReadyRead(600)); // paused: no probe
    mdns.pauseSearch(false);
    QVERIFY(sink.waitForReadyRead(kWait)); // resumed: the first sweep goes out at once
    QElapsedTimer t;
    t.start();
    mdns.stopSearch();
    QVERIFY(t.elapsed() < 2000);
    QVERIFY(mdns.isFinished());
}

void TestDesktopMdns::findsTheFakeReceiverOnLoopback()
{
    FakeReceiverConfig config;
    config.address = QHostAddress(QStringLiteral("127.0.0.141"));
    config.name = QStringLiteral("Salon");
    config.flags = QStringLiteral("240");
    FakeReceiver rx(config);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    auto mdns = std::make_unique<desktop_mdns>();
    desktop_mdns::Endpoints e;
    e.bindAddress = QHostAddress(QStringLiteral("127.0.0.142"));
    e.bindPort = 0;
    e.probeTargets = [] { return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.141"))}; };
    mdns->setEndpoints(e);
    Lists lists(*mdns);
    mdns->startSearch();
    const DeviceInfo salon{QStringLiteral("Salon"), QStringLiteral("127.0.0.141"), QStringLiteral("240")};
    QVERIFY(lists.waitFor(salon, kWait));
    QVERIFY(rx.waitForDiscovery(0, kWait));
    const QList<DiscoveryDatagram> probes = rx.discoveryDatagrams();
    QVERIFY(!probes.isEmpty());
    QVERIFY(probes.first().valid);
    QVERIFY(rx.protocolErrors().isEmpty());
    // Deleting a running discovery ends its loop first.
    mdns.reset();
}

void TestDesktopMdns::foundAcrossTheLabAndConnected()
{
    if (!LabReceiver::inLab())
        QSKIP("needs the lab (a real broadcast never leaves its namespaces)");
    const QString rxIp = LabReceiver::address();
    LabReceiver rx;
    QVERIFY2(rx.start({"--discovery-any", "--name", "Lab Receiver", "--flags", "240"}),
             qPrintable(rx.errorString()));

    {
        desktop_mdns mdns; // the real endpoints: any address, 48689, broadcast
        Lists lists(mdns);
        mdns.startSearch();
        const DeviceInfo lab{QStringLiteral("Lab Receiver"), rxIp, QStringLiteral("240")};
        QVERIFY(lists.waitFor(lab, kWait));
        // A second sweep about four seconds later is answered too.
        const int before = lists.lists.size();
        QTRY_VERIFY_WITH_TIMEOUT(lists.lists.size() >= before + 1, kWait);
        const QString pcIp = LabReceiver::pcAddress();
        for (const DeviceInfoList &l : qAsConst(lists.lists))
            for (const DeviceInfo &d : l) {
                QVERIFY2(d.ip != pcIp, "our own probe heard back is no receiver");
                if (d.ip == rxIp)
                    QCOMPARE(d, lab);
            }
    }

    // Connect to what was found: one live connection to its service port.
    {
        desktop_connect_manager manager(rxIp);
        QList<int> codes;
        connect(&manager, &desktop_connect_manager::report_status_signal, this, [&](int c) { codes << c; });
        manager.start();
        QTRY_VERIFY_WITH_TIMEOUT(codes.contains(CONNECT_STATUS_CONNECTED), kWait);
        const QJsonObject answer =
            rx.command({{"cmd", "wait"}, {"for", "service"}, {"keyword", "getserverinfo"}, {"count", 3}, {"ms", kWait}});
        QVERIFY2(answer.value("ok").toBool(), qPrintable(QJsonDocument(answer).toJson()));
        const QJsonObject count = rx.command({{"cmd", "query"}, {"what", "connections"}, {"port", "service"}});
        QCOMPARE(count.value("count").toInt(), 1);
        QCOMPARE(count.value("open").toInt(), 1);
        QCOMPARE(manager.getCastIp(), rxIp);
        manager.stop();
        QCOMPARE(codes, (QList<int>{CONNECT_STATUS_CONNECTING, CONNECT_STATUS_CONNECTED}));
    }
}

QTEST_GUILESS_MAIN(TestDesktopMdns)
#include "tst_desktop_mdns.moc"
