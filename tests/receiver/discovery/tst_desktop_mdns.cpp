// Discovery's loop: passes driven by hand with an injected clock on a LAN of the test's own
// (network namespaces it makes, tests/support/privatelan.h), the thread against the fake receiver
// there, who may share the discovery port and who may not, and (in the lab) a real broadcast that
// crosses the link to the fake receiver program in the receiver namespace.

#include "receiver/desktop_connect_manager.h"
#include "receiver/desktop_mdns.h"
#include "receiver/discoveryrules.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/labreceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/privatelan.h"
#include "tests/support/labneeds.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

#define LAN_UP(lan)                                                                                                    \
    PrivateLan lan;                                                                                                    \
    QVERIFY2(lan.up(), qPrintable(lan.errorString()))

// A UDP socket of a host on the LAN side; null when it cannot be made.
std::unique_ptr<QUdpSocket> lanSocket(PrivateLan &lan, const QString &address)
{
    const int fd = lan.onLan([&] { return PrivateLan::boundUdpSocket(address); });
    auto socket = std::make_unique<QUdpSocket>();
    if (fd < 0 || !socket->setSocketDescriptor(fd, QAbstractSocket::BoundState))
        return nullptr;
    return socket;
}

// Discovery driven pass by hand on the PC side of a private LAN: no probe targets, the clock
// standing at 0 (only the first pass sweeps), the lists collected as the GUI thread gets them.
struct HandDriven
{
    explicit HandDriven(const std::function<void(desktop_mdns::Endpoints &)> &adjust = nullptr)
        : address(QString::fromLatin1(PrivateLan::kPcAddress))
    {
        desktop_mdns::Endpoints e;
        e.bindAddress = address;
        e.bindPort = 0;
        e.probeTargets = [] { return QList<QHostAddress>(); };
        static const ManualClock stopped;
        e.clock = &stopped;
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
// A port no socket holds now.
quint16 freePort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0) ? probe.localPort() : 0;
}

// A UDP socket on every address and `port`, bound in a process of its own under `uid` (this
// user when 0: the suite runs as root), as another program, or another user's, would hold it.
// The process keeps it until the holder goes.
class PortHolder
{
public:
    PortHolder(uid_t uid, quint16 port, bool reuseAddress, bool reusePort)
    {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // The child: system calls only.
            ::close(ready[0]);
            ::close(release[1]);
            char bound = '0';
            if (uid == 0 || (::setgid(uid) == 0 && ::setuid(uid) == 0)) {
                const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                const int on = 1;
                if (reuseAddress)
                    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                if (reusePort)
                    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(port);
                addr.sin_addr.s_addr = htonl(INADDR_ANY);
                if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                    bound = '1';
            }
            (void)!::write(ready[1], &bound, 1);
            char c;
            (void)!::read(release[0], &c, 1);  // until the holder lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        pollfd p{ready[0], POLLIN, 0};
        char bound = '0';
        if (m_pid > 0 && ::poll(&p, 1, 60000) == 1 && ::read(ready[0], &bound, 1) == 1)
            m_answered = true;
        m_bound = bound == '1';
        ::close(ready[0]);
    }
    ~PortHolder() { release(); }
    bool answered() const { return m_answered; }
    bool bound() const { return m_bound; }
    void release()
    {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_answered = false;
    bool m_bound = false;
};

constexpr uid_t kNobody = 65534;
}  // namespace

class TestDesktopMdns : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoRepliesInOnePassMakeOneList();
    void oneRecordPerSenderAndDeliveriesCoalesce();
    void onlyOtherHostsOnTheLanAnswer();
    void replyCountsTravelWithTheRecords();
    void passWithoutRepliesEmitsNothing();
    void sweepCadenceAndTargets();
    void floodDoesNotHoldAPass();
    void pausedLoopStaysQuiet();
    void findsTheFakeReceiverOnTheLan();
    void portSharedOnlyWithThisUser_data();
    void portSharedOnlyWithThisUser();
    void busyPortLeavesDiscoveryDeafUntilFree();
    void foundAcrossTheLabAndConnected();

private:
    LogCapture *logs = nullptr;
};

void TestDesktopMdns::initTestCase()
{
    logs = installLogCapture(QsLogging::Trace);
}

void TestDesktopMdns::twoRepliesInOnePassMakeOneList()
{
    LAN_UP(lan);
    HandDriven d;
    QVERIFY(d.bound);
    const auto peer = lanSocket(lan, PrivateLan::host(2));
    QVERIFY(peer);
    d.send(*peer, reply(QStringLiteral("Kitchen"), QStringLiteral("240")));
    d.send(*peer, QByteArray("a:b:c:d:e"));  // five parts: dropped
    d.send(*peer, reply(QStringLiteral("Kitchen"), QStringLiteral("240")));
    QTRY_VERIFY_WITH_TIMEOUT(d.socket.hasPendingDatagrams(), kWait);
    QTest::qWait(50);

    QCOMPARE(d.pass(), 0);  // the first pass also sweeps
    QCOMPARE(d.got.size(), 1);
    const DeviceInfo kitchen{QStringLiteral("Kitchen"), PrivateLan::host(2), QStringLiteral("240")};
    QCOMPARE(d.got.first(), (DeviceInfoList{kitchen}));  // one record per sender and pass
    QVERIFY(d.got.first().first().isWindow() && d.got.first().first().havePassword());
}

// A host answering with a new name per datagram: each pass keeps its newest record, and passes
// whose delivery the GUI thread has not taken yet join it instead of queueing lists behind it.
void TestDesktopMdns::oneRecordPerSenderAndDeliveriesCoalesce()
{
    LAN_UP(lan);
    HandDriven d;
    QVERIFY(d.bound);
    const auto churn = lanSocket(lan, PrivateLan::host(3));
    const auto steady = lanSocket(lan, PrivateLan::host(4));
    QVERIFY(churn && steady);
    auto burst = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            d.send(*churn, reply(QStringLiteral("flood %1").arg(i), QStringLiteral("0")));
            if (i == first)
                d.send(*steady, reply(QStringLiteral("Hall"), QStringLiteral("40")));
        }
        // The link delivers within the send; no event loop here, or the delivery would run.
        QThread::msleep(100);
        QVERIFY(d.socket.hasPendingDatagrams());
    };

    burst(0, 100);
    d.mdns.runPass(d.socket);
    burst(100, 100);
    d.mdns.runPass(d.socket);
    QVERIFY(d.got.isEmpty());  // delivered from the event loop only
    QCoreApplication::sendPostedEvents(&d.mdns, QEvent::MetaCall);
    QCOMPARE(d.got.size(), 1);  // two passes, one delivery
    const DeviceInfo hall{QStringLiteral("Hall"), PrivateLan::host(4), QStringLiteral("40")};
    const DeviceInfo newest{QStringLiteral("flood 199"), PrivateLan::host(3), QStringLiteral("0")};
    QCOMPARE(d.got.first(), (DeviceInfoList{newest, hall}));
    // The first pass swept between the bursts: each sender's larger count of the two sweeps.
    QCOMPARE(d.got.first().first().replies, 100);
    QCOMPARE(d.got.first().last().replies, 1);
    // Nothing new: no further delivery.
    QCOMPARE(d.pass(), desktop_mdns::kPassSleepMs);
    QCOMPARE(d.got.size(), 1);
}

// Only other hosts on a subnet of the PC's own adapters are receivers: not a host on another
// network, and not the PC itself, from its loopback or its own address, where any user of the PC
// can answer with any name. What is left out is dropped without a word, at this sweep and the
// next: discovery logs nothing.
void TestDesktopMdns::onlyOtherHostsOnTheLanAnswer()
{
    LAN_UP(lan);
    ManualClock clock;
    HandDriven d([&](desktop_mdns::Endpoints &e) { e.clock = &clock; });  // the PC side's own subnets
    QVERIFY(d.bound);
    logs->clear();
    const auto neighbour = lanSocket(lan, PrivateLan::host(5));
    const auto foreign = lanSocket(lan, QString::fromLatin1(PrivateLan::kForeignHost));
    QVERIFY(neighbour && foreign);
    QUdpSocket loopback, loopbackOther, ownAddress;
    QVERIFY(loopback.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QVERIFY(loopbackOther.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    QVERIFY(ownAddress.bind(QHostAddress(QString::fromLatin1(PrivateLan::kPcAddress)), 0));
    for (QUdpSocket *from : {&loopback, &loopbackOther, &ownAddress, foreign.get(), neighbour.get()})
        d.send(*from, reply(QStringLiteral("Living room TV"), QStringLiteral("40")));
    QTRY_VERIFY_WITH_TIMEOUT(d.socket.hasPendingDatagrams(), kWait);
    QTest::qWait(100);
    d.pass();
    QCOMPARE(d.got.size(), 1);
    QCOMPARE(d.got.first(),
             (DeviceInfoList{{QStringLiteral("Living room TV"), PrivateLan::host(5), QStringLiteral("40")}}));
    clock.set(desktop_mdns::kSweepIntervalMs + 1);
    QCOMPARE(d.pass(), 0);  // the next sweep
    QCOMPARE(logs->take(), QStringList());
}

// Each record carries its sender's replies in the sweep, or in the last one when that was more.
void TestDesktopMdns::replyCountsTravelWithTheRecords()
{
    LAN_UP(lan);
    ManualClock clock;
    HandDriven d([&](desktop_mdns::Endpoints &e) { e.clock = &clock; });
    QVERIFY(d.bound);
    const auto flood = lanSocket(lan, PrivateLan::host(6));
    const auto tv = lanSocket(lan, PrivateLan::host(7));
    QVERIFY(flood && tv);
    QCOMPARE(d.pass(), 0);  // the first sweep
    // Sends, then runs passes until both senders' newest records show the counts wanted (the
    // link may hand a burst over in pieces).
    auto countsReach = [&](int floods, int tvs, int floodCount, int tvCount) {
        for (int i = 0; i < floods; ++i)
            d.send(*flood, reply(QStringLiteral("flood %1").arg(i), QStringLiteral("0")));
        for (int i = 0; i < tvs; ++i)
            d.send(*tv, reply(QStringLiteral("TV"), QStringLiteral("40")));
        QHash<QString, int> newest;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWait) {
            d.got.clear();
            d.pass();
            for (const DeviceInfo &r : d.got.value(0))
                newest[r.ip] = r.replies;
            if (newest.value(PrivateLan::host(6)) == floodCount && newest.value(PrivateLan::host(7)) == tvCount)
                return true;
            QThread::msleep(10);
        }
        qWarning() << "counts" << newest;
        return false;
    };
    clock.set(100);
    QVERIFY(countsReach(6, 1, 6, 1));
    QVERIFY(countsReach(1, 1, 7, 2));
    clock.set(4101);  // the next sweep: the last one's counts still hold
    QCOMPARE(d.pass(), 0);
    clock.set(4200);
    QVERIFY(countsReach(1, 1, 7, 2));
    clock.set(8202);
    QCOMPARE(d.pass(), 0);
    clock.set(8300);
    QVERIFY(countsReach(1, 1, 1, 1));
}

void TestDesktopMdns::passWithoutRepliesEmitsNothing()
{
    LAN_UP(lan);
    ManualClock clock(1000);
    HandDriven d([&](desktop_mdns::Endpoints &e) { e.clock = &clock; });
    QVERIFY(d.bound);
    QCOMPARE(d.pass(), 0);
    QCOMPARE(d.pass(), desktop_mdns::kPassSleepMs);
    // Only malformed datagrams: still nothing.
    const auto peer = lanSocket(lan, PrivateLan::host(2));
    QVERIFY(peer);
    d.send(*peer, QByteArray(":::::::"));
    d.send(*peer, discovery::probe());
    QTRY_VERIFY_WITH_TIMEOUT(d.socket.hasPendingDatagrams(), kWait);
    QTest::qWait(50);
    d.pass();
    QVERIFY(!d.socket.hasPendingDatagrams());  // drained all the same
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
    e.clock = &clock;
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

    QCOMPARE(mdns.runPass(socket), 0);  // at once, with the clock at 0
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
    LAN_UP(lan);
    HandDriven d;
    QVERIFY(d.bound);
    d.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
    const auto peer = lanSocket(lan, PrivateLan::host(8));
    QVERIFY(peer);
    // A near-maximal datagram, junk, and a good reply behind them.
    d.send(*peer, QByteArray(65000, ':'));
    d.send(*peer, QByteArray("\xff\xfe\xfd:::::=", 9));
    d.send(*peer, reply(QStringLiteral("Den"), QStringLiteral("40")));
    QTRY_VERIFY_WITH_TIMEOUT(d.socket.hasPendingDatagrams(), kWait);
    QTest::qWait(100);
    d.pass();
    QCOMPARE(d.got.size(), 1);
    QCOMPARE(d.got.first().size(), 1);  // the junk's sender sent the good reply too: the newest counts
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
    QVERIFY(!sink.waitForReadyRead(600));  // paused: no probe
    mdns.pauseSearch(false);
    QVERIFY(sink.waitForReadyRead(kWait));  // resumed: the first sweep goes out at once
    QElapsedTimer t;
    t.start();
    mdns.stopSearch();
    QVERIFY(t.elapsed() < 2000);
    QVERIFY(mdns.isFinished());
}

void TestDesktopMdns::findsTheFakeReceiverOnTheLan()
{
    LAN_UP(lan);
    const QString rxIp = PrivateLan::host(9);
    FakeReceiverConfig config;
    config.address = QHostAddress(rxIp);
    config.name = QStringLiteral("Salon");
    config.flags = QStringLiteral("240");
    FakeReceiver rx(config);
    // Its thread and sockets are made on the LAN side.
    QVERIFY2(lan.onLan([&] { return rx.start(); }), qPrintable(rx.errorString()));

    auto mdns = std::make_unique<desktop_mdns>();
    desktop_mdns::Endpoints e;
    e.bindAddress = QHostAddress(QString::fromLatin1(PrivateLan::kPcAddress));
    e.bindPort = 0;
    e.probeTargets = [rxIp] { return QList<QHostAddress>{QHostAddress(rxIp)}; };
    mdns->setEndpoints(e);
    Lists lists(*mdns);
    mdns->startSearch();
    const DeviceInfo salon{QStringLiteral("Salon"), rxIp, QStringLiteral("240")};
    QVERIFY(lists.waitFor(salon, kWait));
    QVERIFY(rx.waitForDiscovery(0, kWait));
    const QList<DiscoveryDatagram> probes = rx.discoveryDatagrams();
    QVERIFY(!probes.isEmpty());
    QVERIFY(probes.first().valid);
    QVERIFY(rx.protocolErrors().isEmpty());
    // Deleting a running discovery ends its loop first.
    mdns.reset();
}

// Discovery's port is shared with this user's own sockets only. Another user cannot bind it,
// however it asks, so it can never be handed the receivers' replies; neither can a socket that
// asks for address reuse alone, as Qt's ShareAddress does.
void TestDesktopMdns::portSharedOnlyWithThisUser_data()
{
    QTest::addColumn<uint>("uid");
    QTest::addColumn<bool>("reuseAddress");
    QTest::addColumn<bool>("reusePort");
    QTest::addColumn<bool>("shared");
    QTest::newRow("another user, address reuse") << uint(kNobody) << true << false << false;
    QTest::newRow("another user, port reuse") << uint(kNobody) << false << true << false;
    QTest::newRow("another user, both") << uint(kNobody) << true << true << false;
    QTest::newRow("another user, plain") << uint(kNobody) << false << false << false;
    QTest::newRow("this user, port reuse") << 0u << false << true << true;
    QTest::newRow("this user, address reuse") << 0u << true << false << false;
    QTest::newRow("this user, plain") << 0u << false << false << false;
}

void TestDesktopMdns::portSharedOnlyWithThisUser()
{
    QFETCH(uint, uid);
    QFETCH(bool, reuseAddress);
    QFETCH(bool, reusePort);
    QFETCH(bool, shared);
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    const quint16 port = freePort();
    QVERIFY(port);
    desktop_mdns mdns;
    desktop_mdns::Endpoints e;
    e.bindPort = port;  // on every address, as discovery binds
    mdns.setEndpoints(e);
    QUdpSocket socket;
    QVERIFY(mdns.bindSocket(socket));
    // A second discovery of this user shares the port.
    desktop_mdns second;
    second.setEndpoints(e);
    QUdpSocket secondSocket;
    QVERIFY(second.bindSocket(secondSocket));

    PortHolder other(uid_t(uid), port, reuseAddress, reusePort);
    QVERIFY(other.answered());
    QCOMPARE(other.bound(), shared);
}

// The port is held by a program that asked for address reuse only: discovery cannot bind it,
// says so in one line naming the port, hears and sends nothing, and starts once the port is free.
void TestDesktopMdns::busyPortLeavesDiscoveryDeafUntilFree()
{
    logs->clear();
    const quint16 port = freePort();
    QVERIFY(port);
    PortHolder holder(0, port, true, false);
    QVERIFY(holder.bound());

    QUdpSocket sink;
    QVERIFY(sink.bind(QHostAddress(QHostAddress::LocalHost), 0));
    ManualClock clock;
    desktop_mdns mdns;
    desktop_mdns::Endpoints e;
    e.bindPort = port;
    e.probePort = sink.localPort();
    e.probeTargets = [] { return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)}; };
    e.clock = &clock;
    mdns.setEndpoints(e);
    mdns.startSearch();
    const QString line = QStringLiteral("cannot listen on UDP port %1 ").arg(port);
    auto logged = [&] { return logs->countNow(line); };
    QTRY_VERIFY_WITH_TIMEOUT(logged() == 1, kWait);
    QVERIFY(!sink.hasPendingDatagrams());  // no sweep from a socket that is not discovery's

    holder.release();
    clock.set(desktop_mdns::kSweepIntervalMs + 1);  // the next try
    QVERIFY(sink.waitForReadyRead(kWait));
    QByteArray probe(int(sink.pendingDatagramSize()), '\0');
    sink.readDatagram(probe.data(), probe.size());
    QCOMPARE(probe, discovery::probe());
    mdns.stopSearch();
    QCOMPARE(logs->take().filter(QStringLiteral("cannot listen on UDP port")).size(), 1);
}

void TestDesktopMdns::foundAcrossTheLabAndConnected()
{
    const QString rxIp = LabReceiver::address();
    LabReceiver rx;
    QVERIFY2(rx.start({"--discovery-any", "--name", "Lab Receiver", "--flags", "240"}), qPrintable(rx.errorString()));

    {
        desktop_mdns mdns;  // the real endpoints: any address, 48689, broadcast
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
        const QJsonObject answer = rx.command(
            {{"cmd", "wait"}, {"for", "service"}, {"keyword", "getserverinfo"}, {"count", 3}, {"ms", kWait}});
        QVERIFY2(answer.value("ok").toBool(), qPrintable(QJsonDocument(answer).toJson()));
        const QJsonObject count = rx.command({{"cmd", "query"}, {"what", "connections"}, {"port", "service"}});
        QCOMPARE(count.value("count").toInt(), 1);
        QCOMPARE(count.value("open").toInt(), 1);
        QCOMPARE(manager.getCastIp(), rxIp);
        manager.stop();
        QCOMPARE(codes, (QList<int>{CONNECT_STATUS_CONNECTING, CONNECT_STATUS_CONNECTED}));
    }
}

NORVALT_LAB_GUILESS_MAIN(TestDesktopMdns, labneeds::kReceiverSide)
#include "tst_desktop_mdns.moc"
