#include "mirror/vmon/extendscreen.h"
#include "mirror/video/iscreengrabber.h"

#include <QtTest>

using platform::MonitorInfo;
typedef QVector<MonitorInfo> Layout;
Q_DECLARE_METATYPE(Layout)

namespace {
MonitorInfo mon(const char *name, QRect r, bool primary = false)
{
    MonitorInfo m;
    m.name = QString::fromLatin1(name);
    m.rect = r;
    m.primary = primary;
    return m;
}
} // namespace

class tst_extendscreen : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { platform::clearFakeMonitorLayout(); }

    void geometry_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("primary");
        const QRect main(0, 0, 1920, 1080);
        QTest::newRow("no virtual monitor")
            << Layout{mon("screen", main, true)} << false << QRect() << true;
        QTest::newRow("mirrors the primary")
            << Layout{mon("screen", main, true), mon("FWXVMON", QRect(0, 0, 1920, 1080))}
            << true << QRect(0, 0, 1920, 1080) << true;
        QTest::newRow("extended to the right")
            << Layout{mon("screen", main, true), mon("FWXVMON", QRect(1920, 0, 1280, 720))}
            << true << QRect(1920, 0, 1280, 720) << false;
        QTest::newRow("primary not at the origin")
            << Layout{mon("FWXVMON", QRect(0, 0, 1280, 720)), mon("screen", QRect(1280, 0, 1920, 1080), true)}
            << true << QRect(0, 0, 1280, 720) << false;
        QTest::newRow("name is case-sensitive")
            << Layout{mon("screen", main, true), mon("fwxvmon", QRect(1920, 0, 800, 600))}
            << false << QRect() << true;
        QTest::newRow("last of several wins")
            << Layout{mon("screen", main, true), mon("FWXVMON", QRect(1920, 0, 800, 600)),
                      mon("FWXVMON", QRect(0, 0, 640, 480))}
            << true << QRect(0, 0, 640, 480) << true;
    }
    void geometry()
    {
        QFETCH(Layout, layout);
        QFETCH(bool, found);
        QFETCH(QRect, rect);
        QFETCH(bool, primary);
        platform::setFakeMonitorLayout(layout);
        int w = -7, h = -7, x = -7, y = -7;  // untouched when nothing matches
        QCOMPARE(getVirtualMonitorGeometry(w, h, x, y), 0);
        if (found)
            QCOMPARE(QRect(x, y, w, h), rect);
        else
            QVERIFY(w == -7 && h == -7 && x == -7 && y == -7);
        QCOMPARE(isVirtualMonitorPrimary(), primary);
    }

    void placementRule_data()
    {
        QTest::addColumn<QRect>("primaryRect");
        QTest::addColumn<QRect>("vm");
        QTest::addColumn<bool>("expected");
        QTest::newRow("zero width") << QRect(0, 0, 1920, 1080) << QRect(500, 0, 0, 1080) << true;
        QTest::newRow("zero height") << QRect(0, 0, 1920, 1080) << QRect(500, 0, 100, 0) << true;
        QTest::newRow("same corner") << QRect(100, 50, 1920, 1080) << QRect(100, 50, 10, 10) << true;
        QTest::newRow("x differs") << QRect(100, 50, 1920, 1080) << QRect(101, 50, 10, 10) << false;
        QTest::newRow("y differs") << QRect(100, 50, 1920, 1080) << QRect(100, 0, 10, 10) << false;
    }
    void placementRule()
    {
        QFETCH(QRect, primaryRect);
        QFETCH(QRect, vm);
        QFETCH(bool, expected);
        QCOMPARE(extendscreen::virtualMonitorIsPrimary(primaryRect, vm.width(), vm.height(), vm.x(), vm.y()),
                 expected);
    }

    void secondScreen_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("one monitor") << Layout{mon("a", QRect(0, 0, 10, 10), true)} << QRect();
        QTest::newRow("empty") << Layout{} << QRect();
        QTest::newRow("primary first")
            << Layout{mon("a", QRect(0, 0, 10, 10), true), mon("b", QRect(10, 0, 5, 5))} << QRect(10, 0, 5, 5);
        QTest::newRow("primary second")
            << Layout{mon("a", QRect(0, 0, 10, 10)), mon("b", QRect(10, 0, 5, 5), true)} << QRect(0, 0, 10, 10);
        QTest::newRow("no primary flag")
            << Layout{mon("a", QRect(0, 0, 10, 10)), mon("b", QRect(10, 0, 5, 5))} << QRect(10, 0, 5, 5);
        // A server without a primary flag lists the declared virtual monitor first.
        QTest::newRow("virtual monitor listed first")
            << Layout{mon("FWXVMON", QRect(1920, 0, 800, 600)), mon("screen", QRect(0, 0, 1920, 1080))}
            << QRect(1920, 0, 800, 600);
    }
    void secondScreen()
    {
        QFETCH(Layout, layout);
        QFETCH(QRect, expected);
        QCOMPARE(extendscreen::secondScreenRect(layout), expected);
    }
};

QTEST_GUILESS_MAIN(tst_extendscreen)
#include "tst_extendscreen.moc"
