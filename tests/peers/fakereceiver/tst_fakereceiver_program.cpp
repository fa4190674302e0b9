// The program form in the lab's receiver namespace: controlled over its Unix socket, found by a
// broadcast probe that crosses the lab's link, writing what it saw to its folder.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

namespace {
constexpr int kWait = 15000;

QByteArray probe()
{
    QByteArray d(50, '\0');
    qToBigEndian<quint32>(13, reinterpret_cast<uchar *>(d.data()) + 12);
    memcpy(d.data() + 20, "Norvalt392Air", 13);
    return d;
}
} // namespace

class TestFakeReceiverProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersOverTheControlSocket();
    void foundByBroadcastAcrossTheLink();
    void servicePortInTheNamespace();
    void quitsAndLeavesItsFolder();

private:
    QJsonObject command(const QJsonObject &request);

    QProcess m_program;
    QLocalSocket m_control;
    QString m_rxIp;
    QString m_outDir;
};

void TestFakeReceiverProgram::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("NORVALT_LAB_RX_NS"))
        QSKIP("needs the lab's receiver namespace (tests/lab/run-in-lab)");
    m_rxIp = qEnvironmentVariable("NORVALT_LAB_RX_IP");
    const QString tmp = QDir::tempPath();
    const QString socketPath = tmp + QStringLiteral("/fake-receiver.sock");
    m_outDir = tmp + QStringLiteral("/rx-out");
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(qEnvironmentVariable("NORVALT_SOURCE_DIR") + QStringLiteral("/tests/lab/in-receiver-ns"),
                    {QStringLiteral(FAKE_RECEIVER_PROGRAM), "--address", m_rxIp, "--control", socketPath,
                     "--discovery-any", "--name", "Lab Receiver", "--flags", "240", "--out", m_outDir});
    QVERIFY(m_program.waitForStarted(kWait));
    QElapsedTimer timer;
    timer.start();
    while (!m_program.canReadLine() && m_program.state() == QProcess::Running && timer.elapsed() < 60000)
        m_program.waitForReadyRead(100);
    QCOMPARE(m_program.readLine().trimmed(), QByteArray("ready"));
    m_control.connectToServer(socketPath);
    QVERIFY(m_control.waitForConnected(kWait));
}

void TestFakeReceiverProgram::cleanupTestCase()
{
    if (m_program.state() == QProcess::Running) {
        m_program.terminate();
        if (!m_program.waitForFinished(kWait))
            m_program.kill();
        m_program.waitForFinished(kWait);
    }
}

QJsonObject TestFakeReceiverProgram::command(const QJsonObject &request)
{
    m_control.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_control.flush();
    QElapsedTimer timer;
    timer.start();
    while (!m_control.canReadLine() && timer.elapsed() < 60000)
        m_control.waitForReadyRead(100);
    return QJsonDocument::fromJson(m_control.readLine()).object();
}

void TestFakeReceiverProgram::answersOverTheControlSocket()
{
    const QJsonObject pong = command({{"cmd", "ping"}});
    QVERIFY(pong.value("ok").toBool());
    QVERIFY(pong.value("audioPort").toInt() > 0);
    QVERIFY(!command({{"cmd", "nonsense"}}).value("ok").toBool());
    // A broken line gets an error answer and the channel stays usable.
    m_control.write("{not json\n");
    m_control.flush();
    QElapsedTimer timer;
    timer.start();
    while (!m_control.canReadLine() && timer.elapsed() < kWait)
        m_control.waitForReadyRead(100);
    QVERIFY(!QJsonDocument::fromJson(m_control.readLine()).object().value("ok").toBool());
    QVERIFY(command({{"cmd", "ping"}}).value("ok").toBool());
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
    while (reply.isEmpty() && timer.elapsed() < kWait) {
        udp.writeDatagram(probe(), QHostAddress::Broadcast, 48689);
        if (udp.waitForReadyRead(1000) && udp.hasPendingDatagrams()) {
            reply.resize(int(udp.pendingDatagramSize()));
            udp.readDatagram(reply.data(), reply.size(), &from);
        }
    }
    QCOMPARE(from.toString(), m_rxIp);
    const QStringList parts = QString::fromUtf8(reply).split(QLatin1Char(':'));
    QVERIFY2(parts.size() > 5, reply.constData());
    QCOMPARE(parts[1], QStringLiteral("Lab Receiver"));
    QCOMPARE(parts[5].section(QLatin1Char('='), 1, 1), QStringLiteral("240"));
    QVERIFY(command({{"cmd", "wait"}, {"for", "probe"}, {"ms", kWait}}).value("ok").toBool());
}

void TestFakeReceiverProgram::servicePortInTheNamespace()
{
    QVERIFY(command({{"cmd", "set"}, {"serverInfo", QJsonObject{{"status", "union"}, {"ops_ip", "10.213.0.9"}}}})
                .value("ok").toBool());
    QTcpSocket s;
    s.connectToHost(m_rxIp, 8121);
    QVERIFY(s.waitForConnected(kWait));
    s.write("getserverinfo\r\nwindows\r\n");
    QVERIFY(s.waitForReadyRead(kWait));
    QCOMPARE(QJsonDocument::fromJson(s.readAll()).object().value("ops_ip").toString(), QStringLiteral("10.213.0.9"));
    const QJsonArray items = command({{"cmd", "query"}, {"what", "service"}}).value("items").toArray();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].toObject().value("keyword").toString(), QStringLiteral("getserverinfo"));
}

void TestFakeReceiverProgram::quitsAndLeavesItsFolder()
{
    QVERIFY(command({{"cmd", "quit"}}).value("ok").toBool());
    QVERIFY(m_program.waitForFinished(kWait));
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
    QFile events(m_outDir + QStringLiteral("/events.jsonl"));
    QVERIFY(events.open(QIODevice::ReadOnly));
    const QByteArray log = events.readAll();
    QVERIFY(log.contains("\"keyword\":\"getserverinfo\""));
    QVERIFY(log.contains("\"port\":\"discovery\""));
    QVERIFY(QFile::exists(m_outDir + QStringLiteral("/audio.wav")));
}

QTEST_GUILESS_MAIN(TestFakeReceiverProgram)
#include "tst_fakereceiver_program.moc"
