// The program form in the lab's receiver namespace: controlled over its Unix socket, found by a
// broadcast probe that crosses the lab's link, writing what it saw to its folder.

#include "tests/support/labreceiver.h"
#include "tests/support/labneeds.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

namespace {
// Milliseconds. In the probe loop this is the total budget across resends and is tested only
// between rounds, so a last round may overrun it by up to a second.
constexpr int kWait = 15000;

// The datagram is 50 zero-filled bytes with a big-endian 13 at offsets 12 to 15 and the text at 20
// to 32. That 13 equals the number of text bytes copied, so change the two together.
QByteArray probe()
{
    QByteArray d(50, '\0');
    qToBigEndian<quint32>(13, reinterpret_cast<uchar *>(d.data()) + 12);
    memcpy(d.data() + 20, "Norvalt392Air", 13);
    return d;
}
}  // namespace

// Qt Test runs the slots in declaration order, and they share one receiver process. The last slot
// looks in the event log for traffic caused by the two before it, so it cannot pass when run
// alone.
class TestFakeReceiverProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answersOverTheControlSocket();
    void foundByBroadcastAcrossTheLink();
    void servicePortInTheNamespace();
    void quitsAndLeavesItsFolder();

private:
    LabReceiver m_rx;
    QString m_rxIp;
    QString m_outDir;
};

void TestFakeReceiverProgram::initTestCase()
{
    m_rxIp = LabReceiver::address();
    m_outDir = QDir::tempPath() + QStringLiteral("/rx-out");
    // The name and the flags value are expected back in the probe reply, as fields 1 and 5.
    QVERIFY2(m_rx.start({"--discovery-any", "--name", "Lab Receiver", "--flags", "240", "--out", m_outDir}),
             qPrintable(m_rx.errorString()));
}

void TestFakeReceiverProgram::answersOverTheControlSocket()
{
    const QJsonObject pong = m_rx.command({{"cmd", "ping"}});
    QVERIFY(pong.value("ok").toBool());
    QVERIFY(pong.value("audioPort").toInt() > 0);
    QVERIFY(!m_rx.command({{"cmd", "nonsense"}}).value("ok").toBool());
    // A broken line gets an error answer and the channel stays usable.
    const QJsonObject broken = m_rx.sendLine("{not json");
    // A missing key also reads as false, so without this check an empty answer would pass the next
    // line.
    QVERIFY(broken.contains("ok"));
    QVERIFY(!broken.value("ok").toBool());
    QVERIFY(m_rx.ok({{"cmd", "ping"}}));
}

void TestFakeReceiverProgram::foundByBroadcastAcrossTheLink()
{
    // This runs in the lab's PC namespace, where broadcasting is allowed.
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    QByteArray reply;
    QHostAddress from;
    QElapsedTimer timer;
    timer.start();
    // UDP may lose a datagram, so the probe is sent again after each second without a reply.
    while (reply.isEmpty() && timer.elapsed() < kWait) {
        udp.writeDatagram(probe(), QHostAddress::Broadcast, 48689);
        if (udp.waitForReadyRead(1000) && udp.hasPendingDatagrams()) {
            reply.resize(int(udp.pendingDatagramSize()));
            udp.readDatagram(reply.data(), reply.size(), &from);
        }
    }
    // Without a reply the sender address is still null and its text empty, so a timeout fails
    // here.
    QCOMPARE(from.toString(), m_rxIp);
    const QStringList parts = QString::fromUtf8(reply).split(QLatin1Char(':'));
    // Guards the indexing of fields 1 and 5 below.
    QVERIFY2(parts.size() > 5, reply.constData());
    QCOMPARE(parts[1], QStringLiteral("Lab Receiver"));
    QCOMPARE(parts[5].section(QLatin1Char('='), 1, 1), QStringLiteral("240"));
    QVERIFY(m_rx.waitFor({{"for", "probe"}}, kWait));
}

void TestFakeReceiverProgram::servicePortInTheNamespace()
{
    QVERIFY(m_rx.ok({{"cmd", "set"}, {"serverInfo", QJsonObject{{"status", "union"}, {"ops_ip", "10.213.0.9"}}}}));
    QTcpSocket s;
    s.connectToHost(m_rxIp, 8121);
    QVERIFY(s.waitForConnected(kWait));
    s.write("getserverinfo\r\nwindows\r\n");
    QVERIFY(s.waitForReadyRead(kWait));
    QCOMPARE(QJsonDocument::fromJson(s.readAll()).object().value("ops_ip").toString(), QStringLiteral("10.213.0.9"));
    const QJsonArray items = m_rx.items("service");
    // Holds only while no earlier slot makes a service request.
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].toObject().value("keyword").toString(), QStringLiteral("getserverinfo"));
}

void TestFakeReceiverProgram::quitsAndLeavesItsFolder()
{
    QVERIFY(m_rx.ok({{"cmd", "quit"}}));
    // The output folder is read only after the process has ended.
    QVERIFY(m_rx.process().waitForFinished(kWait));
    // Checked first because an exit code means nothing after a crash.
    QCOMPARE(m_rx.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_rx.process().exitCode(), 0);
    QFile events(m_outDir + QStringLiteral("/events.jsonl"));
    QVERIFY(events.open(QIODevice::ReadOnly));
    const QByteArray log = events.readAll();
    // A byte match, so it relies on JSON written without a space after the colon.
    QVERIFY(log.contains("\"keyword\":\"getserverinfo\""));
    QVERIFY(log.contains("\"port\":\"discovery\""));
    QVERIFY(QFile::exists(m_outDir + QStringLiteral("/audio.wav")));
}

NORVALT_LAB_GUILESS_MAIN(TestFakeReceiverProgram, labneeds::kReceiverSide)
#include "tst_fakereceiver_program.moc"
