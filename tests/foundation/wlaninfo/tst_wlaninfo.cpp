/*
 * Checks what connectedWifi and getWlanInfo report when a fake NetworkManager on the system bus
 * describes a chosen set of devices. The tests share one bus name and one log capture, so they
 * depend on running one after the other: init waits until the name is free and empties the log,
 * and a test then starts a FakeNm with its JSON and queries it. When the test returns, even early
 * from a failed check, the FakeNm destructor ends the process and waits for the name to go.
 */
#include "foundation/networkinfo.h"

#include "platform/network.h"
#include "tests/support/logcapture.h"
#include "tests/support/labneeds.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

const QString kName = QStringLiteral("org.freedesktop.NetworkManager");

// Without a bus interface the name counts as free, so the loops that wait for it end at once.
bool nameHeld()
{
    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    return bus && bus->isServiceRegistered(kName).value();
}

// One fake NetworkManager for the length of a test.
class FakeNm
{
public:
    // Returns true once the process has printed its ready line. It returns false if the process
    // ends first or 30 seconds pass, so a test must check the result before it queries anything.
    bool start(const QByteArray &json)
    {
        // Keeps error text out of m_output, where the ready line is searched, and leaves it to be
        // read separately for the warning below.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(FAKENM_PROGRAM), {QString::fromUtf8(json)});
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            if (m_process.state() == QProcess::NotRunning) {
                qWarning() << "fakenm ended:" << m_process.readAllStandardError();
                return false;
            }
            // The result is not needed: a wait that runs out after 200 ms just leads to another
            // round, which checks the process state and the total time again.
            m_process.waitForReadyRead(200);
            // Output is gathered across reads because the line may arrive in pieces, such as "rea"
            // and then "dy\n".
            m_output += m_process.readAllStandardOutput();
            if (m_output.contains("ready\n"))
                return true;
        }
        return false;
    }
    ~FakeNm()
    {
        // A process that never started or has already ended goes straight to the wait for the
        // name.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(20000)) {
                m_process.kill();
                m_process.waitForFinished(20000);
            }
        }
        // The bus lets the name go when the connection closes; the next test needs it free.
        QElapsedTimer timer;
        timer.start();
        while (nameHeld() && timer.elapsed() < 20000)
            QTest::qWait(50);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The wired device comes first, so a reader has to pass over it to find the wireless one. The
// bssid is in lower case here while the reports are expected in upper case.
const char kHome[] = R"({"devices": [
    {"iface": "eth0", "type": 1, "state": 100},
    {"iface": "wlan0", "type": 2, "state": 100,
     "ap": {"ssid": "Home", "bssid": "a0:b1:c2:03:04:f5", "strength": 57}}]})";

}  // namespace

class TestWlanInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void withoutNetworkManager();
    void report_data();
    void report();
    void reportIsLoggedOnce();
    void notLoggedAboveDebug();
    void silentNetworkManager();

private:
    LogCapture *m_log = nullptr;
};

void TestWlanInfo::initTestCase()
{
    QVERIFY2(QDBusConnection::systemBus().isConnected(), "cannot reach the lab's system bus");
    m_log = installLogCapture();
}

// Undoes the level that notLoggedAboveDebug leaves behind. The log is emptied last, so lines
// written during the wait for the name don't count against the coming test.
void TestWlanInfo::init()
{
    QsLogging::Logger::instance().setLevel(QsLogging::Trace);
    QTRY_VERIFY_WITH_TIMEOUT(!nameHeld(), 20000);
    m_log->take();
}

// No FakeNm is started and init has seen the name free, so the query meets a bus without the
// service. That must be quiet as well as empty: no log line is allowed.
void TestWlanInfo::withoutNetworkManager()
{
    platform::network::WifiLink link;
    QCOMPARE(platform::network::connectedWifi(&link), platform::network::WifiState::Unavailable);
    QCOMPARE(getWlanInfo(), QString());
    QVERIFY(m_log->take().isEmpty());
}

void TestWlanInfo::report_data()
{
    // Each row gives the fake's JSON, the expected WifiState as an int, and the report text up to
    // the address.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");  // before " IP: "; empty for no report

    using S = platform::network::WifiState;
    QTest::newRow("connected") << QByteArray(kHome) << int(S::Connected)
                               << "ssid: Home bssid: A0:B1:C2:03:04:F5 signal: 57";
    // The first device is wireless but in state 30, so it is skipped; wlan1 in state 100 is taken,
    // and wlan2 must not replace it.
    QTest::newRow("first connected of two") << QByteArray(R"({"devices": [
               {"iface": "wlan0", "type": 2, "state": 30,
                "ap": {"ssid": "Old", "bssid": "00:00:00:00:00:01", "strength": 10}},
               {"iface": "wlan1", "type": 2, "state": 100,
                "ap": {"ssid": "Cafe", "bssid": "00:00:00:00:00:02", "strength": 100}},
               {"iface": "wlan2", "type": 2, "state": 100,
                "ap": {"ssid": "Later", "bssid": "00:00:00:00:00:03", "strength": 90}}]})")
                                            << int(S::Connected) << "ssid: Cafe bssid: 00:00:00:00:00:02 signal: 100";
    // The hex bytes 41 42 00 43 44 are "AB", a zero byte and "CD"; only "AB" may reach the report.
    QTest::newRow("ssid ends at zero byte") << QByteArray(R"({"devices": [{"iface": "w", "type": 2, "state": 100,
               "ap": {"ssidHex": "4142004344", "bssid": "00:00:00:00:00:09", "strength": 5}}]})")
                                            << int(S::Connected) << "ssid: AB bssid: 00:00:00:00:00:09 signal: 5";
    QTest::newRow("wired only") << QByteArray(R"({"devices": [{"iface": "eth0", "type": 1, "state": 100}]})")
                                << int(S::NotConnected) << "";
    // State 70 is short of the 100 that counts as connected, so the access point's details are not
    // reported although they are present.
    QTest::newRow("wifi not activated") << QByteArray(R"({"devices": [{"iface": "w", "type": 2, "state": 70,
               "ap": {"ssid": "X", "bssid": "00:00:00:00:00:01", "strength": 5}}]})")
                                        << int(S::NotConnected) << "";
    QTest::newRow("no devices") << QByteArray(R"({"devices": []})") << int(S::NotConnected) << "";
    // The first connected interface decides, even when a later one could be read.
    QTest::newRow("no active access point") << QByteArray(R"({"devices": [{"iface": "w", "type": 2, "state": 100},
               {"iface": "w2", "type": 2, "state": 100,
                "ap": {"ssid": "X", "bssid": "00:00:00:00:00:01", "strength": 5}}]})")
                                            << int(S::QueryFailed) << "";
    // In this row and the next the interface is connected but one detail can't be used, which has
    // to come out as QueryFailed and not as NotConnected.
    QTest::newRow("ssid of the wrong type") << QByteArray(R"({"devices": [{"iface": "w", "type": 2, "state": 100,
               "ap": {"ssid": "X", "ssidAsString": true, "bssid": "00:00:00:00:00:01", "strength": 5}}]})")
                                            << int(S::QueryFailed) << "";
    QTest::newRow("malformed bssid") << QByteArray(R"({"devices": [{"iface": "w", "type": 2, "state": 100,
               "ap": {"ssid": "X", "bssid": "00:00:00:zz:00:01", "strength": 5}}]})")
                                     << int(S::QueryFailed) << "";
}

void TestWlanInfo::report()
{
    QFETCH(QByteArray, config);
    QFETCH(int, state);
    QFETCH(QString, text);
    FakeNm fake;
    QVERIFY(fake.start(config));
    platform::network::WifiLink link;
    QCOMPARE(int(platform::network::connectedWifi(&link)), state);
    // getWlanInfo is called apart from connectedWifi, so both are checked against the same running
    // fake.
    const QString report = getWlanInfo();
    if (text.isEmpty()) {
        QCOMPARE(report, QString());
        QVERIFY(m_log->take().isEmpty());
    } else {
        // The address belongs to the machine running the test, so it is asked for here instead of
        // being written in the table.
        QCOMPARE(report, text + QStringLiteral(" IP: ") + getLocalIpAddress());
    }
}

void TestWlanInfo::reportIsLoggedOnce()
{
    FakeNm fake;
    QVERIFY(fake.start(kHome));
    const QString report = getWlanInfo();
    // Only the start is compared, since the end of the report holds the local address.
    QVERIFY(report.startsWith(QLatin1String("ssid: Home ")));
    // Entries are taken after a single getWlanInfo call, so one entry means one line for that
    // call. It must be at Debug level and contain the whole report.
    const QList<LogCapture::Entry> lines = m_log->takeEntries();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().level, QsLogging::Debug);
    QVERIFY2(lines.first().text.contains(report), qPrintable(lines.first().text));
}

void TestWlanInfo::notLoggedAboveDebug()
{
    FakeNm fake;
    QVERIFY(fake.start(kHome));
    // At Info a Debug line is filtered out. The report itself must still be returned, so the
    // result can't depend on whether it is logged.
    QsLogging::Logger::instance().setLevel(QsLogging::Info);
    QVERIFY(!getWlanInfo().isEmpty());
    QVERIFY(m_log->take().isEmpty());
}

void TestWlanInfo::silentNetworkManager()
{
    // A service that holds the name but never answers must not hold up the caller for long.
    FakeNm fake;
    QVERIFY(fake.start(R"({"stall": true, "devices": []})"));
    platform::network::WifiLink link;
    QElapsedTimer timer;
    timer.start();
    // A service that doesn't answer within the given limit yields the same state as a bus without
    // the service. The 30 second bound below is far looser than the 500 passed here, so it catches
    // a call that hangs, not one that is a little late.
    QCOMPARE(platform::network::connectedWifi(&link, 500), platform::network::WifiState::Unavailable);
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(getWlanInfo(), QString());
}

NORVALT_LAB_GUILESS_MAIN(TestWlanInfo, labneeds::kSystemBus)
#include "tst_wlaninfo.moc"
