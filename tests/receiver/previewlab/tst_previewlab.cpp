// The preview across the lab's link: the fake receiver program runs on the receiver side, the
// window shows its screen and a click on the picture reaches it as a touch.

#include "receiver/desktop_preview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QTranslator>
#include <QtTest>

namespace {
constexpr int kWait = 20000;
}

class tst_previewlab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsTheReceiverAndTouchesIt();

private:
    QJsonObject command(const QJsonObject &request);

    QProcess program;
    QLocalSocket control;
    QString rxIp;
};

void tst_previewlab::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("NORVALT_LAB_RX_NS"))
        QSKIP("needs the lab's receiver namespace (tests/lab/run-in-lab)");
    rxIp = qEnvironmentVariable("NORVALT_LAB_RX_IP");
    const QString socketPath = QDir::tempPath() + QStringLiteral("/preview-rx.sock");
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

void tst_previewlab::cleanupTestCase()
{
    if (program.state() == QProcess::Running) {
        program.terminate();
        if (!program.waitForFinished(kWait))
            program.kill();
        program.waitForFinished(kWait);
    }
}

QJsonObject tst_previewlab::command(const QJsonObject &request)
{
    control.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    control.flush();
    QElapsedTimer timer;
    timer.start();
    while (!control.canReadLine() && timer.elapsed() < 60000)
        control.waitForReadyRead(100);
    return QJsonDocument::fromJson(control.readLine()).object();
}

void tst_previewlab::showsTheReceiverAndTouchesIt()
{
    QWidget mainWindow;
    mainWindow.show();
    desktop_preview preview;
    preview.setMainWindow(&mainWindow);
    auto *picture = preview.findChild<QLabel *>(QStringLiteral("imageLabel"));
    QVERIFY(picture);

    preview.startPreview(rxIp);
    QVERIFY(QTest::qWaitForWindowExposed(&preview, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(picture->pixmap() && !picture->pixmap()->isNull(), kWait);
    QCOMPARE(picture->pixmap()->size(), QSize(640, 360));
    const QString shots = qEnvironmentVariable("NORVALT_SHOT_DIR", QDir::tempPath());
    QDir().mkpath(shots);
    QVERIFY(preview.grab().save(shots + QStringLiteral("/preview-lab.png")));

    QVERIFY(command({{"cmd", "wait"}, {"for", "connection"}, {"port", "service"}, {"ms", kWait}}).value("ok").toBool());
    // A click at a quarter of the picture: (240, 135) on 960 x 540 is (320, 180) at the receiver.
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(240, 135));
    QVERIFY(command({{"cmd", "wait"}, {"for", "service"}, {"keyword", "MIRRORTOUCHEVENT"}, {"count", 2}, {"ms", kWait}})
                .value("ok").toBool());
    const QJsonArray items = command({{"cmd", "query"}, {"what", "service"}}).value("items").toArray();
    QStringList got;
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        QStringList lines;
        for (const QJsonValue &l : o.value("lines").toArray())
            lines << l.toString();
        got << o.value("keyword").toString() + QLatin1Char(' ') + lines.join(QLatin1Char(' '));
    }
    QCOMPARE(got, QStringList({"MIRRORTOUCHEVENT 0 {320,180}", "MIRRORTOUCHEVENT 1 {320,180}"}));
    QCOMPARE(command({{"cmd", "query"}, {"what", "errors"}}).value("items").toArray().size(), 0);

    preview.stopPreview();
    QVERIFY(mainWindow.isVisible());
}

int main(int argc, char **argv)
{
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    // As the program shows it: English texts.
    QTranslator translator;
    if (translator.load(QStringLiteral(":/res/res/en.qm")))
        QCoreApplication::installTranslator(&translator);
    tst_previewlab tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_previewlab.moc"
