// The preview across the lab's link: the fake receiver program runs on the receiver side, the
// window shows its screen and a click on the picture reaches it as a touch.

#include "receiver/desktop_preview.h"
#include "tests/support/labreceiver.h"
#include "tests/support/labneeds.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTranslator>
#include <QtTest>

namespace {
constexpr int kWait = 20000;
}

class TestPreviewLab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheReceiverAndTouchesIt();

private:
    LabReceiver rx;
    QString rxIp;
};

void TestPreviewLab::initTestCase()
{
    rxIp = LabReceiver::address();
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
}

void TestPreviewLab::showsTheReceiverAndTouchesIt()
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

    QVERIFY(rx.waitFor({{"for", "connection"}, {"port", "service"}}, kWait));
    // A click at a quarter of the picture: (240, 135) on 960 x 540 is (320, 180) at the receiver.
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(240, 135));
    QVERIFY(rx.waitFor({{"for", "service"}, {"keyword", "MIRRORTOUCHEVENT"}, {"count", 2}}, kWait));
    const QJsonArray items = rx.items("service");
    QStringList got;
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        QStringList lines;
        for (const QJsonValue &l : o.value("lines").toArray())
            lines << l.toString();
        got << o.value("keyword").toString() + QLatin1Char(' ') + lines.join(QLatin1Char(' '));
    }
    QCOMPARE(got, QStringList({"MIRRORTOUCHEVENT 0 {320,180}", "MIRRORTOUCHEVENT 1 {320,180}"}));
    QCOMPARE(rx.items("errors").size(), 0);

    preview.stopPreview();
    QVERIFY(mainWindow.isVisible());
}

int main(int argc, char **argv)
{
    NORVALT_SKIP_OUTSIDE_LAB(labneeds::kDisplay | labneeds::kReceiverSide)
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    // As the program shows it: English texts.
    QTranslator translator;
    if (translator.load(QStringLiteral(":/res/res/en.qm")))
        QCoreApplication::installTranslator(&translator);
    TestPreviewLab tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_previewlab.moc"
