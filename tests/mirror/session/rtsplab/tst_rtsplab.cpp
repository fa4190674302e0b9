/*
 * Casts once from a desktop_rtsp session to a separate receiver process and checks both ends of
 * it. The receiver's own records show what arrived (frames, tone, pointer, requests), and the
 * session's status signal shows what it reported. The receiver has to be running before the
 * session starts, because the session connects to its address. Its stored frames and errors are
 * read last, so the errors also cover the teardown.
 */
#include "mirror/session/desktop_rtsp.h"

#include "tests/support/audiotestkit.h"
#include "tests/support/labreceiver.h"
#include "foundation/settings.h"
#include "tests/support/labneeds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWait = 30000;
}

// The client in the PC namespace, the fake receiver program in the receiver namespace, the veth
// between them: one startRTSP must bring picture, sound and pointer across.
class TestRtspLab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void castAcrossTheLab();

private:
    LabReceiver rx;
    QString rxIp;
};

void TestRtspLab::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
    setAspectRatio(0);
    setExtendScreenEnable(0);
    rxIp = LabReceiver::address();
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
}

void TestRtspLab::castAcrossTheLab()
{
    audiotestkit::TonePlayer tone;
    QVERIFY(tone.start(QStringLiteral("@DEFAULT_SINK@"), audiotestkit::tone(1000, 44100, 2, 44100 * 60), 44100, 2));

    // Declared before the session, so the list outlives the sender of the signal whose slot writes
    // to it.
    QList<int> statuses;
    std::unique_ptr<desktop_rtsp> session(new desktop_rtsp(rxIp, 0));
    connect(
        session.get(), &desktop_rtsp::notifyStatus, this, [&statuses](int s) { statuses << s; }, Qt::QueuedConnection);
    session->startRTSP();

    QVERIFY(rx.waitFor({{"for", "frame"}, {"count", 5}}, kWait));
    QVERIFY(rx.waitFor({{"for", "tone"}, {"hz", 1000}}, kWait));
    QVERIFY(rx.waitFor({{"for", "pointer"}, {"count", 5}}, kWait));
    QVERIFY(rx.waitFor({{"for", "request"}, {"port", "control"}, {"method", "OPTIONS"}, {"count", 2}}, kWait));
    // Asked while the cast still runs: exactly one pointer connection may be open before the stop.
    const QJsonObject input = rx.command({{"cmd", "query"}, {"what", "connections"}, {"port", "input"}});
    QCOMPARE(input.value("open").toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(STATUS_SUCCESS), kWait);

    session->stopRTSP();
    QVERIFY(rx.waitFor({{"for", "request"}, {"port", "control"}, {"method", "TEARDOWN"}}, 5000));
    // The connection is queued, so a status sent late or during destruction still waits in the
    // event loop. Delivering it first lets the comparison prove that success came once and nothing
    // else did.
    session.reset();
    QCoreApplication::processEvents();
    QCOMPARE(statuses, QList<int>{STATUS_SUCCESS});

    // The decoded frames are pictures of the lab's screen.
    const QJsonArray frames = rx.items("frames");
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.first().toObject().value("width").toInt(), 1920);
    QCOMPARE(frames.first().toObject().value("height").toInt(), 1080);
    const QJsonArray errors = rx.items("errors");
    QVERIFY2(errors.isEmpty(), QJsonDocument(errors).toJson().constData());
}

int main(int argc, char **argv)
{
    NORVALT_SKIP_OUTSIDE_LAB(labneeds::kDisplay | labneeds::kSound | labneeds::kReceiverSide)
    // The session casts the whole desktop, which needs no toolkit connection to the X server.
    QCoreApplication app(argc, argv);
    TestRtspLab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rtsplab.moc"
