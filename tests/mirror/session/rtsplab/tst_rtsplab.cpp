#include "mirror/session/desktop_rtsp.h"

#include "tests/support/audiotestkit.h"
#include "foundation/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWait = 30000;
}

// The client in the PC namespace, the fake receiver program in the receiver namespace, the veth
// between them: one startRTSP must bring picture, sound and pointer across.
class tst_rtsplab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void castAcrossTheLab();

private:
    QJsonObject command(const QJsonObject &request);
    bool ok(const QJsonObject &request) { return command(request).value("ok").toBool(); }

    QProcess program;
    QLocalSocket control;
    QString rxIp;
};

void tst_rtsplab::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("NORVALT_LAB_RX_NS"))
        QSKIP("needs the lab's receiver namespace (tests/lab/run-in-lab)");
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
    setAspectRatio(0);
    setExtendScreenEnable(0);
    rxIp = qEnvironmentVariable("NORVALT_LAB_RX_IP");
    const QString socketPath = QDir::tempPath() + QStringLiteral("/rtsplab-rx.sock");
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(qEnvironmentVariable("NORVALT_SOURCE_DIR") + QStringLiteral("/tests/lab/in-receiver-ns"),
                  {QStringLiteral(FAKE_RECEIVER_PROGRAM), "--address", rxIp, "--control", socketPath});
    QVERIFY(program.waitForStarted(kWait));
    QElapsedTimer timer;
    timer.start();
    while (!program.canReadLine() && program.state() == QProcess::Running && timer.elapsed() < 60000)
        program.waitForReadyRead(100);
    QCOMPARE(program.readLine().trimmed(), QByteArray("ready"));
    control.connectToServer(socketPath);
    QVERIFY(control.waitForConnected(kWait));
}

void tst_rtsplab::cleanupTestCase()
{
    if (program.state() == QProcess::Running) {
        command({{"cmd", "quit"}});
        if (!program.waitForFinished(kWait)) {
            program.terminate();
            program.waitForFinished(kWait);
        }
    }
}

QJsonObject tst_rtsplab::command(const QJsonObject &request)
{
    control.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    control.flush();
    QElapsedTimer timer;
    timer.start();
    while (!control.canReadLine() && timer.elapsed() < 90000)
        control.waitForReadyRead(100);
    return QJsonDocument::fromJson(control.readLine()).object();
}

void tst_rtsplab::castAcrossTheLab()
{
    audiotestkit::TonePlayer tone;
    QVERIFY(tone.start(QStringLiteral("@DEFAULT_SINK@"), audiotestkit::tone(1000, 44100, 2, 44100 * 60), 44100, 2));

    QList<int> statuses;
    std::unique_ptr<desktop_rtsp> session(new desktop_rtsp(rxIp, 0));
    connect(session.get(), &desktop_rtsp::notifyStatus, this, [&statuses](int s) { statuses << s; }, Qt::QueuedConnection);
    session->startRTSP();

    QVERIFY(ok({{"cmd", "wait"}, {"for", "frame"}, {"count", 5}, {"ms", kWait}}));
    QVERIFY(ok({{"cmd", "wait"}, {"for", "tone"}, {"hz", 1000}, {"ms", kWait}}));
    QVERIFY(ok({{"cmd", "wait"}, {"for", "pointer"}, {"count", 5}, {"ms", kWait}}));
    QVERIFY(ok({{"cmd", "wait"}, {"for", "request"}, {"port", "control"}, {"method", "OPTIONS"}, {"count", 2}, {"ms", kWait}}));
    const QJsonObject input = command({{"cmd", "query"}, {"what", "connections"}, {"port", "input"}});
    QCOMPARE(input.value("open").toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(STATUS_SUCCESS), kWait);

    session->stopRTSP();
    QVERIFY(ok({{"cmd", "wait"}, {"for", "request"}, {"port", "control"}, {"method", "TEARDOWN"}, {"ms", 5000}}));
    session.reset();
    QCoreApplication::processEvents();
    QCOMPARE(statuses, QList<int>{STATUS_SUCCESS});

    // The decoded frames are pictures of the lab's screen.
    const QJsonArray frames = command({{"cmd", "query"}, {"what", "frames"}}).value("items").toArray();
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.first().toObject().value("width").toInt(), 1920);
    QCOMPARE(frames.first().toObject().value("height").toInt(), 1080);
    const QJsonArray errors = command({{"cmd", "query"}, {"what", "errors"}}).value("items").toArray();
    QVERIFY2(errors.isEmpty(), QJsonDocument(errors).toJson().constData());
}

int main(int argc, char **argv)
{
    // The session casts the whole desktop, which needs no toolkit connection to the X server.
    QCoreApplication app(argc, argv);
    tst_rtsplab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rtsplab.moc"
