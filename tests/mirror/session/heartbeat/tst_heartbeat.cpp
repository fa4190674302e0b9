#include "mirror/session/desktop_heartbeat.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/threadsleeps.h"
#include "tests/support/labneeds.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace fakereceiver;

namespace {

const QString kAddress = QStringLiteral("127.0.0.161");

LogCapture *g_log = nullptr;

// The keep-alive with the host name given and its connection attempts counted.
class CountedHeartbeat : public desktop_heartbeat
{
public:
    explicit CountedHeartbeat(const QString &ip, const QString &name = QStringLiteral("test-pc"))
        : desktop_heartbeat(ip), name(name)
    {
    }
    ~CountedHeartbeat() override { stop(); }

    QString name;
    std::atomic<int> attempts{0};

protected:
    QString localName() const override { return name; }
    bool connectToReceiver(QTcpSocket *socket) override
    {
        ++attempts;
        return desktop_heartbeat::connectToReceiver(socket);
    }
};

// Collects signalCmdFromReceiver on the test thread (queued, as the cast controller gets it).
class Commands : public QObject
{
public:
    explicit Commands(desktop_heartbeat *hb)
    {
        connect(hb, &desktop_heartbeat::signalCmdFromReceiver, this, [this](int c) { got << c; });
    }
    QList<int> got;
};

// TCP connection attempts started so far (SYNs sent by connect, not their retransmissions) in the
// calling thread's network namespace; -1 when unreadable.
long connectionAttempts()
{
    QFile snmp(QStringLiteral("/proc/thread-self/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Tcp:") || !lines[i + 1].startsWith("Tcp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const int at = names.indexOf("ActiveOpens");
        return at > 0 && at < values.size() ? values[at].toLong() : -1;
    }
    return -1;
}

// Moves the calling thread into a network namespace of its own with loopback up: what it and the
// threads it starts send is counted there alone. False without the right to (outside the lab).
bool enterOwnNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

QStringList debugLines(const QString &needle)
{
    QStringList out;
    for (const QString &line : g_log->take()) {
        if (line.contains(needle))
            out << line;
    }
    return out;
}

}  // namespace

class TestHeartbeat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_log = installLogCapture(); }

    void requestsOnTheWire();
    void commands_data();
    void commands();
    void splitAnswerIsReadWhole();
    void randomBodies();
    void silentReceiverReconnectsAndCseqContinues();
    void closedByReceiverReconnects();
    void refusedPortIsTriedOnceASecond();
    void refusedPortSeesOneAttemptASecond();
    void stopLatency_data();
    void stopLatency();
    void sleepsUntilTheNextExchange();
};

// The exact bytes, a non-ASCII host name in UTF-8, the half-second pace, Status following
// setStatus, and the first exchange as soon as the connection is up.
void TestHeartbeat::requestsOnTheWire()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    const QString name = QString::fromUtf8("Caf\xc3\xa9-\xe5\xae\xa2\xe5\x8e\x85");
    CountedHeartbeat hb(kAddress, name);
    hb.start();
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().size() >= 3; }, 20000));

    const QList<RtspRequest> first = rx.keepAliveRequests();
    QCOMPARE(first[0].rawHead, QByteArray("OPTIONS rtsp://127.0.0.161 RTSP/1.0\r\nCSeq: 0\r\nName: Caf\xc3\xa9-"
                                          "\xe5\xae\xa2\xe5\x8e\x85\r\nStatus: 0\r\nSystem: 1\r\n"
                                          "Content-Length: 0\r\n\r\n"));
    QCOMPARE(first[1].header("CSeq"), QByteArray("1"));
    QCOMPARE(first[2].header("CSeq"), QByteArray("2"));
    // About two a second, not a flood (arrival times jitter under load: take the mean).
    const qint64 mean = (first.last().atMs - first.first().atMs) / (first.size() - 1);
    QVERIFY2(mean >= 400, qPrintable(QString::number(mean)));

    hb.setStatus(true);
    const int before = rx.keepAliveRequests().size();
    QVERIFY(rx.waitUntil(
        [&] {
            const QList<RtspRequest> all = rx.keepAliveRequests();
            return all.size() > before + 1 && all.last().header("Status") == "1";
        },
        20000));
    hb.setStatus(false);
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().last().header("Status") == "0"; }, 20000));
    hb.stop();
    QCOMPARE(rx.connectionCount(Port::KeepAlive), 1);
    QVERIFY2(rx.protocolErrors().isEmpty(), qPrintable(rx.protocolErrors().value(0).what));
}

void TestHeartbeat::commands_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<int>>("signals_");
    QTest::addColumn<QString>("line");

    QTest::newRow("768 start") << QByteArray("{\"command\":768}") << QList<int>{34}
                               << QStringLiteral("recv start command from receiver");
    QTest::newRow("769 stop") << QByteArray("{\"command\":769}") << QList<int>{35}
                              << QStringLiteral("recv stop command from receiver");
    QTest::newRow("\"769\" as text") << QByteArray("{\"command\":\"769\"}") << QList<int>{35}
                                     << QStringLiteral("recv stop command from receiver");
    QTest::newRow("770 pause") << QByteArray("{\"command\":770}") << QList<int>{}
                               << QStringLiteral("recv pause command from receiver");
    QTest::newRow("1") << QByteArray("{\"command\":1}") << QList<int>{} << QString();
    QTest::newRow("missing") << QByteArray("{\"other\":768}") << QList<int>{} << QString();
    QTest::newRow("[]") << QByteArray("[]") << QList<int>{} << QString();
    QTest::newRow("non-JSON") << QByteArray("command: 768") << QList<int>{} << QString();
    QTest::newRow("binary") << QByteArray("\x00\xff{\"command\":768", 15) << QList<int>{} << QString();
}

// Every answer counts as success: the connection stays, and a command reaches the owner queued.
void TestHeartbeat::commands()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<int>, signals_);
    QFETCH(QString, line);

    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    CountedHeartbeat hb(kAddress);
    Commands commands(&hb);
    hb.start();
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().size() >= 1; }, 20000));
    g_log->take();
    rx.queueKeepAliveBody(body);
    const int before = rx.keepAliveRequests().size();
    // Two more exchanges: the answer carrying the body has surely been read.
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().size() >= before + 2; }, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(commands.got, signals_, 10000);
    hb.stop();
    const QStringList recv = debugLines(QStringLiteral("recv "));
    if (line.isEmpty())
        QVERIFY2(recv.isEmpty(), qPrintable(recv.join('|')));
    else
        QVERIFY2(recv.size() == 1 && recv[0].contains(line), qPrintable(recv.join('|')));
    QCOMPARE(commands.got, signals_);
    QCOMPARE(rx.connectionCount(Port::KeepAlive), 1);
    QVERIFY(rx.protocolErrors().isEmpty());
}

// An answer written in two pieces 300 ms apart still delivers its command, every time.
void TestHeartbeat::splitAnswerIsReadWhole()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    PortScript split;
    split.splitAnswer = true;
    split.splitGapMs = 300;
    rx.setScript(Port::KeepAlive, split);
    CountedHeartbeat hb(kAddress);
    Commands commands(&hb);
    hb.start();
    rx.queueKeepAliveCommand(769);
    rx.queueKeepAliveCommand(768);
    rx.queueKeepAliveCommand(QStringLiteral("769"));
    QTRY_COMPARE_WITH_TIMEOUT(commands.got, (QList<int>{35, 34, 35}), 20000);
    hb.stop();
    QCOMPARE(rx.connectionCount(Port::KeepAlive), 1);
    QVERIFY(debugLines(QStringLiteral("heartbeat timeout...")).isEmpty());
}

// Random bytes as answer bodies: read and dropped; the connection and the pace go on.
void TestHeartbeat::randomBodies()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    CountedHeartbeat hb(kAddress);
    Commands commands(&hb);
    QRandomGenerator rng(1604);
    for (int i = 0; i < 10; ++i) {
        QByteArray body(int(rng.bounded(1, 300)), Qt::Uninitialized);
        for (char &b : body)
            b = char(rng.bounded(256));
        if (i % 3 == 0)
            body.prepend("{\"command\":");
        rx.queueKeepAliveBody(body);
    }
    hb.start();
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().size() >= 12; }, 60000));
    hb.stop();
    QCOMPARE(rx.connectionCount(Port::KeepAlive), 1);
    QVERIFY(commands.got.isEmpty());
    QVERIFY(debugLines(QStringLiteral("heartbeat timeout...")).isEmpty());
}

// Six exchanges without an answer: the timeout line and a new connection. The counter goes on
// across the reconnection and wraps after 65535.
void TestHeartbeat::silentReceiverReconnectsAndCseqContinues()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    PortScript silent;
    silent.silent = true;
    rx.setScript(Port::KeepAlive, silent);
    CountedHeartbeat hb(kAddress);
    hb.setRequestCounter(65533);
    g_log->take();
    hb.start();
    QVERIFY(rx.waitForConnection(Port::KeepAlive, 60000, 2));
    rx.setScript(Port::KeepAlive, PortScript());
    QVERIFY(rx.waitUntil(
        [&] {
            const QList<RtspRequest> all = rx.keepAliveRequests();
            return !all.isEmpty() && all.last().connection == 2;
        },
        20000));
    hb.stop();

    QStringList first, second;
    for (const RtspRequest &r : rx.keepAliveRequests())
        (r.connection == 1 ? first : second) << QString::fromLatin1(r.header("CSeq"));
    QCOMPARE(first, (QStringList{"65533", "65534", "65535", "0", "1", "2"}));
    QCOMPARE(second.value(0), QStringLiteral("3"));
    const QStringList timeout = debugLines(QStringLiteral("heartbeat timeout..."));
    QCOMPARE(timeout.size(), 1);
    QVERIFY2(timeout[0].startsWith(QLatin1String("DEBUG")), qPrintable(timeout[0]));
    QVERIFY(rx.protocolErrors().isEmpty());
}

// The receiver closes the connection (it restarted): failed exchanges, then a new connection on
// which the counter goes on.
void TestHeartbeat::closedByReceiverReconnects()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    PortScript closing;
    closing.closeAfter = 2;
    rx.setScript(Port::KeepAlive, closing);
    CountedHeartbeat hb(kAddress);
    g_log->take();
    hb.start();
    QVERIFY(rx.waitForConnection(Port::KeepAlive, 30000, 2));
    QVERIFY(rx.waitUntil(
        [&] {
            const QList<RtspRequest> all = rx.keepAliveRequests();
            return !all.isEmpty() && all.last().connection == 2;
        },
        20000));
    hb.stop();
    const QList<RtspRequest> all = rx.keepAliveRequests();
    QCOMPARE(all[0].header("CSeq"), QByteArray("0"));
    QCOMPARE(all[1].header("CSeq"), QByteArray("1"));
    QCOMPARE(all[2].connection, 2);
    QVERIFY(all[2].header("CSeq").toInt() > 1);
    QCOMPARE(debugLines(QStringLiteral("heartbeat timeout...")).size(), 1);
}

// A receiver that refuses is asked about once a second, not in a tight loop, and is found again
// once it listens.
void TestHeartbeat::refusedPortIsTriedOnceASecond()
{
    FakeReceiver rx(kAddress);
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::KeepAlive, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    CountedHeartbeat hb(kAddress);
    g_log->take();
    QElapsedTimer clock;
    clock.start();
    hb.start();
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 3500, 10000);
    const int attempts = hb.attempts.load();
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(attempts >= 2 && attempts <= elapsed / 1000 + 2,
             qPrintable(QStringLiteral("%1 attempts in %2 ms").arg(attempts).arg(elapsed)));
    rx.setScript(Port::KeepAlive, PortScript());
    QVERIFY(rx.waitUntil([&] { return !rx.keepAliveRequests().isEmpty(); }, 20000));
    hb.stop();
    QVERIFY(debugLines(QStringLiteral("heartbeat timeout...")).isEmpty());
}

// What the receiver sees of a refusing port: the connection attempts themselves, counted by the
// system in a network namespace of this case's own. One a second, each a single SYN (Qt's own
// connect would try the address twice).
void TestHeartbeat::refusedPortSeesOneAttemptASecond()
{
    bool own = false;
    long attempts = -1;
    int tries = 0;
    qint64 elapsed = 0;
    std::thread inOwnNetwork([&] {
        own = enterOwnNetwork();
        if (!own)
            return;
        const long before = connectionAttempts();
        QElapsedTimer clock;
        {
            CountedHeartbeat hb(QStringLiteral("127.0.0.161"));  // nothing listens: refused
            clock.start();
            hb.start();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            hb.stop();
            elapsed = clock.elapsed();
            tries = hb.attempts.load();
        }
        attempts = before < 0 ? -1 : connectionAttempts() - before;
    });
    inOwnNetwork.join();
    QVERIFY2(own, "cannot make a network namespace of its own");
    const QString seen = QStringLiteral("%1 attempts (%2 tries) in %3 ms").arg(attempts).arg(tries).arg(elapsed);
    QVERIFY2(attempts >= 0, qPrintable(seen));
    // Each try is one attempt on the wire.
    QVERIFY2(attempts == tries, qPrintable(seen));
    // The first at once, then one a second: 10 or 11 in ten seconds, never more; fewer only when
    // the machine is too busy to keep the pace.
    QVERIFY2(attempts <= elapsed / 1000 + 1, qPrintable(seen));
    QVERIFY2(attempts >= 5, qPrintable(seen));
}

void TestHeartbeat::stopLatency_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("waiting for an answer") << QStringLiteral("silent");
    QTest::newRow("between refused tries") << QStringLiteral("refused");
    QTest::newRow("connecting") << QStringLiteral("connecting");
    QTest::newRow("idle between exchanges") << QStringLiteral("idle");
}

// However it is held up, a stop returns within about 1.2 s.
void TestHeartbeat::stopLatency()
{
    QFETCH(QString, situation);
    QString address = kAddress;
    if (situation == QLatin1String("connecting")) {
        // A host on the lab's link that does not exist: the connection stays pending.
        const QString rxIp = qEnvironmentVariable("NORVALT_LAB_RX_IP");
        address = rxIp.section('.', 0, 2) + QStringLiteral(".77");
    }
    FakeReceiver rx(kAddress);
    PortScript script;
    script.silent = situation == QLatin1String("silent");
    script.refuse = situation == QLatin1String("refused");
    rx.setScript(Port::KeepAlive, script);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    for (int delay : {150, 450, 800}) {
        CountedHeartbeat hb(address);
        hb.start();
        if (situation == QLatin1String("silent") || situation == QLatin1String("idle"))
            QVERIFY(rx.waitUntil([&] { return !rx.keepAliveRequests().isEmpty(); }, 20000));
        else
            QTRY_VERIFY_WITH_TIMEOUT(hb.attempts.load() >= 1, 20000);
        rx.clearRecords();
        QTest::qWait(delay);
        QElapsedTimer clock;
        clock.start();
        hb.stop();
        QVERIFY2(clock.elapsed() <= 1200, qPrintable(QString::number(clock.elapsed())));
    }
}

// Between exchanges the keep-alive sleeps until the next one is due: a thread woken on a short
// timer would cost a connected, idle client CPU many times a second for nothing.
void TestHeartbeat::sleepsUntilTheNextExchange()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    CountedHeartbeat hb(kAddress);
    hb.start();
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().size() >= 2; }, 20000));
    const long before = threadsleeps::sleepsOf(QStringLiteral("keep-alive"));
    QVERIFY(before >= 0);
    const int first = rx.keepAliveRequests().size();
    QVERIFY(rx.waitUntil([&] { return rx.keepAliveRequests().size() >= first + 4; }, 20000));
    const long sleeps = threadsleeps::sleepsOf(QStringLiteral("keep-alive")) - before;
    const int exchanges = rx.keepAliveRequests().size() - first;
    hb.stop();
    // One sleep before each exchange and a wait or two for its answer.
    QVERIFY2(sleeps <= 4 * exchanges,
             qPrintable(QStringLiteral("%1 sleeps for %2 exchanges").arg(sleeps).arg(exchanges)));
}

NORVALT_LAB_MAIN(TestHeartbeat, labneeds::kNetwork | labneeds::kNamespaces)
#include "tst_heartbeat.moc"
