#include "norvaltmainwindow.h"

#include "platform/screen.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestNorvaltMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void framelessTranslucent();
    void centredPosition_data();
    void centredPosition();
    void moveToCenterUsesPrimaryScreenSize();
    void closeButtonEndsTheEventLoop();
};

void TestNorvaltMainWindow::cleanup()
{
    platform::clearFakeMonitorLayout();
}

void TestNorvaltMainWindow::framelessTranslucent()
{
    NorvaltMainWindow w;
    QCOMPARE(int(w.windowFlags() & (Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                                    | Qt::WindowMinimizeButtonHint)),
             0x6800);
    QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!w.parent());
    QCOMPARE(w.size(), QSize(950, 574));
    QCOMPARE(w.objectName(), QStringLiteral("NorvaltMainWindow"));
    QCOMPARE(w.panelOffset(), 350);
    QVERIFY(w.findChild<QWidget *>(QStringLiteral("widget_shadow")));
    QVERIFY(w.findChild<QPushButton *>(QStringLiteral("btn_close")));
}

void TestNorvaltMainWindow::centredPosition_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("full HD") << QSize(1920, 1080) << QPoint(660, 253);
    QTest::newRow("odd sizes round down") << QSize(1367, 769) << QPoint(383, 97);
    QTest::newRow("screen smaller than window") << QSize(800, 500) << QPoint(100, -37);
}

void TestNorvaltMainWindow::centredPosition()
{
    QFETCH(QSize, screen);
    QFETCH(QPoint, pos);
    QCOMPARE(NorvaltMainWindow::centredPosition(screen, QSize(950, 574), 350), pos);
}

void TestNorvaltMainWindow::moveToCenterUsesPrimaryScreenSize()
{
    // Only the primary monitor's size counts, not its origin.
    platform::setFakeMonitorLayout({{QStringLiteral("LEFT"), QRect(0, 0, 1280, 1024), false},
                                    {QStringLiteral("MAIN"), QRect(1280, 0, 2560, 1440), true}});
    NorvaltMainWindow w;
    w.moveToCenter();
    QCOMPARE(w.pos(), QPoint((350 + 2560 - 950) / 2, (1440 - 574) / 2));
}

void TestNorvaltMainWindow::closeButtonEndsTheEventLoop()
{
    NorvaltMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    int code = -1;
    QTimer::singleShot(0, [&] {
        w.findChild<QPushButton *>(QStringLiteral("btn_close"))->click();
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    code = QCoreApplication::exec();
    QCOMPARE(code, 0);
}

QTEST_MAIN(TestNorvaltMainWindow)
#include "tst_norvaltmainwindow.moc"
