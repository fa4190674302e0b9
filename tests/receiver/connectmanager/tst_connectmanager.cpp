// The connection manager against the fake receiver on loopback addresses of its own: the
// request on the wire, the status codes, time-outs, answers cut or joined by TCP, and the cast
// address it hands out (an alternative must be another host on the PC's subnets: in the lab, the
// receiver side's address).

#include "tests/support/logcapture.h"
#include "receiver/desktop_connect_manager.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "foundation/qslog/qslog.h"
#include "tests/support/labneeds.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace fakereceiver;

namespace {
constexpr int kWait = 20000;
LogCapture *g_log = nullptr;

bool logged(const QString &text)
{
    return g_log->countNow(text) > 0;
}

// Collects the codes on the test thread, queued as the main window gets them.
class Codes : public QObject
{
public:
    explicit Codes(desktop_connect_manager &manager)
    {
        connect(&manager, &desktop_connect_manager::report_status_signal, this, [this](int code) {
            list << code;
            if (!timer.isValid())
                timer.start();
            times << timer.elapsed();
        });
    }
    bool waitFor(int code, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!list.contains(code) && t.elapsed() < ms)
            QTest::qWait(20);
        return list.contains(code);
    }
    // Delivers the codes already emitted (all of them, once the manager has stopped).
    void settle() { QCoreApplication::sendPostedEvents(this, QEvent::MetaCall); }
    qint64 timeOf(int code) const { return times.value(list.indexOf(code), -1); }
    QList<int> list;
    QList<qint64> times;  // since the first code
    QElapsedTimer timer;
};

// An address the manager takes as an alternative: another host on one of the PC's subnets. In
// the lab, the receiver side's; outside it, the suite does not know one.
QString neighbour()
{
    return qEnvironmentVariable("NORVALT_LAB_RX_IP");
}
#define NEED_NEIGHBOUR() QVERIFY2(!neighbour().isEmpty(), "the alternative must be a host on one of the PC's subnets")

QJsonObject info(const QString &ops, const QJsonValue &source, const QJsonValue &ap = QJsonValue())
{
    QJsonObject o{{"status", "union"}, {"ops_ip", ops}, {"currentSource", source}};
    if (!ap.isUndefined() && !ap.isNull())
        o.insert(QStringLiteral("isWifiApEnable"), ap);
    return o;
}
}  // namespace

class TestConnectManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keepsOneLiveConnection();
    void silentOrClosingReceiverTimesOut();
    void nothingListening();
    void unansweredConnectFailsAfterFourSeconds();
    void splitAnswerApplied();
    void twoAnswersInOneWriteBothApplied();
    void castAddressFollowsTheReceiver();
    void castAddressOffTheNetworkIgnored_data();
    void castAddressOffTheNetworkIgnored();
    void junkAnswersStillCount();
};

void TestConnectManager::initTestCase()
{
    g_log = installLogCapture();
}

void TestConnectManager::keepsOneLiveConnection()
{
    FakeReceiver rx(QStringLiteral("127.0.0.121"));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    desktop_connect_manager manager(QStringLiteral("127.0.0.121"));
    Codes codes(manager);
    manager.start();
    QVERIFY(codes.waitFor(CONNECT_STATUS_CONNECTED, kWait));
    QVERIFY(rx.waitForServiceMessage(QStringLiteral("getserverinfo"), kWait, 4));

    QElapsedTimer stopTimer;
    stopTimer.start();
    manager.stop();
    QVERIFY2(stopTimer.elapsed() < 2500, qPrintable(QString::number(stopTimer.elapsed())));

    const QList<ServiceMessage> messages = rx.serviceMessages();
    const QByteArray wire = rx.receivedBytes(Port::Service);
    QCOMPARE(wire.size() % 24, 0);
    QCOMPARE(wire, QByteArray("getserverinfo\r\nwindows\r\n").repeated(wire.size() / 24));
    QCOMPARE(messages.size(), wire.size() / 24);
    for (int i = 1; i < messages.size(); ++i) {
        const qint64 gap = messages[i].atMs - messages[i - 1].atMs;
        // The client waits 1000 ms on its own clock; arrival jitters, more so on a loaded machine.
        QVERIFY2(gap >= 850, qPrintable(QString::number(gap)));
    }
    QCOMPARE(rx.connectionCount(Port::Service), 1);
    QVERIFY(rx.protocolErrors().isEmpty());
    codes.settle();
    QCOMPARE(codes.list, (QList<int>{CONNECT_STATUS_CONNECTING, CONNECT_STATUS_CONNECTED}));
    // The default answer (source 2, no alternative address): cast to the receiver itself.
    QCOMPARE(manager.getCastIp(), QStringLiteral("127.0.0.121"));
}

void TestConnectManager::silentOrClosingReceiverTimesOut()
{
    // Both at once: each takes some 16 s.
    FakeReceiver silent(QStringLiteral("127.0.0.122"));
    FakeReceiver closing(QStringLiteral("127.0.0.123"));
    PortScript quiet;
    quiet.silent = true;
    PortScript closeAfterOne;
    closeAfterOne.closeAfter = 1;
    silent.setScript(Port::Service, quiet);
    closing.setScript(Port::Service, closeAfterOne);
    QVERIFY2(silent.start(), qPrintable(silent.errorString()));
    QVERIFY2(closing.start(), qPrintable(closing.errorString()));
    g_log->take();

    desktop_connect_manager a(QStringLiteral("127.0.0.122"));
    desktop_connect_manager b(QStringLiteral("127.0.0.123"));
    Codes codesA(a);
    Codes codesB(b);
    a.start();
    b.start();
    QVERIFY(codesA.waitFor(CONNECT_STATUS_TIMEOUT, 60000));
    QVERIFY(codesB.waitFor(CONNECT_STATUS_TIMEOUT, 60000));
    const QList<int> expected{CONNECT_STATUS_CONNECTING, CONNECT_STATUS_CONNECTED, CONNECT_STATUS_TIMEOUT};
    QCOMPARE(codesA.list, expected);
    QCOMPARE(codesB.list, expected);
    // 15 requests about a second apart: not before some 14 s.
    QVERIFY2(codesA.timeOf(CONNECT_STATUS_TIMEOUT) > 13500, qPrintable(QString::number(codesA.timeOf(17))));
    QVERIFY2(codesB.timeOf(CONNECT_STATUS_TIMEOUT) > 12500, qPrintable(QString::number(codesB.timeOf(17))));
    // The silent one heard all 15 requests on one connection.
    QTRY_COMPARE_WITH_TIMEOUT(silent.serviceMessages().size(), 15, kWait);
    QCOMPARE(silent.connectionCount(Port::Service), 1);
    QCOMPARE(closing.connectionCount(Port::Service), 1);

    const QStringList lines = g_log->take();
    QVERIFY(!lines.filter(QStringLiteral("time out count  15 ")).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral("desktop_connect_manager timeout...")).isEmpty());
    a.stop();
    b.stop();
}

void TestConnectManager::nothingListening()
{
    FakeReceiver rx(QStringLiteral("127.0.0.124"));
    PortScript refuse;
    refuse.refuse = true;
    rx.setScript(Port::Service, refuse);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    desktop_connect_manager manager(QStringLiteral("127.0.0.124"));
    Codes codes(manager);
    manager.start();
    QVERIFY(codes.waitFor(CONNECT_STATUS_FAILED, kWait));
    QTest::qWait(50);
    QCOMPARE(codes.list, (QList<int>{CONNECT_STATUS_CONNECTING, CONNECT_STATUS_FAILED}));
    manager.stop();
}

void TestConnectManager::unansweredConnectFailsAfterFourSeconds()
{
    // A listener whose accept queue is full drops every further SYN: the connect attempt hears
    // nothing back, as from an address that swallows packets.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(8121);
    addr.sin_addr.s_addr = inet_addr("127.0.0.125");
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(listener, 0), 0);
    QList<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(s, F_SETFL, O_NONBLOCK);
        ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers << s;
    }
    QTest::qWait(200);

    desktop_connect_manager manager(QStringLiteral("127.0.0.125"));
    Codes codes(manager);
    QElapsedTimer t;
    t.start();
    manager.start();
    QVERIFY(codes.waitFor(CONNECT_STATUS_FAILED, kWait));
    const qint64 took = codes.timeOf(CONNECT_STATUS_FAILED);
    QVERIFY2(took >= 3900 && took < 9000, qPrintable(QString::number(took)));
    QCOMPARE(codes.list, (QList<int>{CONNECT_STATUS_CONNECTING, CONNECT_STATUS_FAILED}));
    manager.stop();
    for (int s : fillers)
        ::close(s);
    ::close(listener);
}

void TestConnectManager::splitAnswerApplied()
{
    NEED_NEIGHBOUR();
    const QString ops = neighbour();
    FakeReceiver rx(QStringLiteral("127.0.0.126"));
    rx.setServerInfo(info(ops, 0));
    PortScript split;
    split.splitAnswer = true;
    split.splitGapMs = 300;
    rx.setScript(Port::Service, split);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    g_log->take();
    desktop_connect_manager manager(QStringLiteral("127.0.0.126"));
    Codes codes(manager);
    manager.start();
    QTRY_COMPARE_WITH_TIMEOUT(manager.getCastIp(), ops, kWait);
    QVERIFY(rx.waitForServiceMessage(QStringLiteral("getserverinfo"), kWait, 3));
    manager.stop();
    codes.settle();
    QCOMPARE(codes.list, (QList<int>{CONNECT_STATUS_CONNECTING, CONNECT_STATUS_CONNECTED}));
    const QStringList lines = g_log->take();
    QCOMPARE(lines.filter(QStringLiteral("get the OPS IP: \"%1\" ").arg(ops)).size(), 1);
    // Each whole answer reached the log as one line, never as halves, quoted as a text.
    const QString whole = QStringLiteral(R"(\"ops_ip\":\"%1\")").arg(ops);
    for (const QString &line : lines.filter(QStringLiteral("status")))
        QVERIFY2(line.contains(whole) && line.endsWith(QLatin1String("}\" ")), qPrintable(line));
}

void TestConnectManager::twoAnswersInOneWriteBothApplied()
{
    FakeReceiver rx(QStringLiteral("127.0.0.127"));
    rx.updateConfig([](FakeReceiverConfig &c) {
        c.serverInfoRaw = R"({"status":"union","ops_ip":"","currentSource":0})"
                          R"({"status":"union","ops_ip":"","currentSource":1,"isWifiApEnable":"false"})";
    });
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    desktop_connect_manager manager(QStringLiteral("127.0.0.127"));
    Codes codes(manager);
    manager.start();
    // The first write: source 0 stored quietly, then 1 with the hotspot off. The second write:
    // 0 (a change), then 1 again.
    QTRY_VERIFY_WITH_TIMEOUT(codes.list.size() >= 7, kWait);
    manager.stop();
    QCOMPARE(codes.list.mid(0, 7), (QList<int>{1, 3, 18, 19, 18, 18, 19}));
}

void TestConnectManager::castAddressFollowsTheReceiver()
{
    NEED_NEIGHBOUR();
    const QString ops = neighbour();
    FakeReceiver rx(QStringLiteral("127.0.0.128"));
    rx.setServerInfo(info(ops, 0));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    desktop_connect_manager manager(QStringLiteral("127.0.0.128"));
    Codes codes(manager);
    QCOMPARE(manager.getCastIp(), QStringLiteral("127.0.0.128"));  // nothing heard yet
    manager.start();
    QTRY_COMPARE_WITH_TIMEOUT(manager.getCastIp(), ops, kWait);
    rx.setServerInfo(info(ops, 3));  // 3 counts as 2: back to the receiver
    QVERIFY(codes.waitFor(CONNECT_STATUS_SOURCE_CHANGED, kWait));
    QCOMPARE(manager.getCastIp(), QStringLiteral("127.0.0.128"));
    rx.setServerInfo(info(ops, 1, QStringLiteral("true")));
    QVERIFY(codes.waitFor(CONNECT_STATUS_NOT_ON_HOTSPOT, kWait));  // 127.0.0.128 is not the ".1"
    QCOMPARE(manager.getCastIp(), ops);
    manager.stop();
    QCOMPARE(codes.list, (QList<int>{1, 3, 18, 18, 20}));
}

// An alternative address in use, then one that is no other host on this PC's networks: the cast
// goes back to the receiver itself, and each refusal is logged once however often it is
// announced. Loopback and the PC's own address are refused like a public one: another user's
// program may be listening there.
void TestConnectManager::castAddressOffTheNetworkIgnored_data()
{
    QTest::addColumn<QString>("refused");
    QTest::newRow("public") << "93.184.216.34";
    QTest::newRow("loopback") << "127.0.0.201";
    QTest::newRow("loopback, the PC's own") << "127.0.0.1";
    QTest::newRow("the PC's own address") << qEnvironmentVariable("NORVALT_LAB_PC_IP");
}

void TestConnectManager::castAddressOffTheNetworkIgnored()
{
    QFETCH(QString, refused);
    NEED_NEIGHBOUR();
    const QString ops = neighbour();
    FakeReceiver rx(QStringLiteral("127.0.0.129"));
    rx.setServerInfo(info(ops, 0));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    g_log->take();
    desktop_connect_manager manager(QStringLiteral("127.0.0.129"));
    Codes codes(manager);
    manager.start();
    QTRY_COMPARE_WITH_TIMEOUT(manager.getCastIp(), ops, kWait);
    rx.setServerInfo(info(refused, 0));
    QTRY_COMPARE_WITH_TIMEOUT(manager.getCastIp(), QStringLiteral("127.0.0.129"), kWait);
    const int heard = rx.serviceMessages().size();
    QVERIFY(rx.waitForServiceMessage(QStringLiteral("getserverinfo"), kWait, heard + 3));
    manager.stop();
    QCOMPARE(manager.getCastIp(), QStringLiteral("127.0.0.129"));
    const QStringList lines = g_log->take();
    QCOMPARE(lines.filter(QStringLiteral("ignoring OPS IP outside this PC's networks: \"%1\" ").arg(refused)).size(),
             1);
    QCOMPARE(lines.filter(QStringLiteral("get the OPS IP:")).size(), 1);
}

void TestConnectManager::junkAnswersStillCount()
{
    FakeReceiver rx(QStringLiteral("127.0.0.130"));
    rx.updateConfig(
        [](FakeReceiverConfig &c) { c.serverInfoRaw = QByteArray("not json\0{\"status\":\"union\"}", 27); });
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    g_log->take();
    desktop_connect_manager manager(QStringLiteral("127.0.0.130"));
    Codes codes(manager);
    manager.start();
    QVERIFY(rx.waitForServiceMessage(QStringLiteral("getserverinfo"), kWait, 5));
    manager.stop();
    codes.settle();
    QCOMPARE(codes.list, (QList<int>{CONNECT_STATUS_CONNECTING, CONNECT_STATUS_CONNECTED}));
    const QStringList lines = g_log->take();
    QVERIFY(!lines.filter(QStringLiteral("skipped: \"notjson")).isEmpty());
    // Every junk answer reset the miss count: it never climbs past the request just sent.
    for (const QString &line : lines.filter(QStringLiteral("time out count ")))
        QVERIFY2(line.endsWith(QLatin1String("count  0 ")) || line.endsWith(QLatin1String("count  1 ")),
                 qPrintable(line));
}

NORVALT_LAB_GUILESS_MAIN(TestConnectManager, labneeds::kNetwork)
#include "tst_connectmanager.moc"
