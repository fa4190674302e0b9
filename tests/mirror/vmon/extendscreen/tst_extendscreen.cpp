/*
 * Checks how the virtual monitor and the extended screen are picked out of a list of monitors. The
 * geometry test installs a fake layout and asks the global functions, which read that shared
 * layout, so it is cleared after each test. The placement and extended-screen tests pass their
 * rectangles or layout in directly and touch no shared state. Two different rules are at work: the
 * virtual monitor is found by its exact name, while the extended screen is found by its place in
 * the order once the primary has been put first.
 */
#include "mirror/vmon/extendscreen.h"

#include <QtTest>

using platform::MonitorInfo;
typedef QVector<MonitorInfo> Layout;
// Registering the type lets a whole layout be a column of a test table and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Layout)

namespace {
// The primary flag is off unless asked for, so a layout in which no monitor is flagged can be
// written by leaving the argument out.
MonitorInfo mon(const char *name, QRect r, bool primary = false)
{
    MonitorInfo m;
    m.name = QString::fromLatin1(name);
    m.rect = r;
    m.primary = primary;
    return m;
}
}  // namespace

class TestExtendScreen : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test row, also after a failed one, so a fake layout cannot
    // leak into the next.
    void cleanup() { platform::clearFakeMonitorLayout(); }

    void geometry_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("primary");
        const QRect main(0, 0, 1920, 1080);
        // With no virtual monitor in the layout the answer to "is it the primary" is true, so that
        // answer alone does not prove that one exists.
        QTest::newRow("no virtual monitor") << Layout{mon("screen", main, true)} << false << QRect() << true;
        QTest::newRow("mirrors the primary")
            << Layout{mon("screen", main, true), mon("FWXVMON", QRect(0, 0, 1920, 1080))} << true
            << QRect(0, 0, 1920, 1080) << true;
        QTest::newRow("extended to the right")
            << Layout{mon("screen", main, true), mon("FWXVMON", QRect(1920, 0, 1280, 720))} << true
            << QRect(1920, 0, 1280, 720) << false;
        // The corner is compared with the primary's own corner, here (1280, 0), so a virtual
        // monitor at (0, 0) is not the primary in this layout.
        QTest::newRow("primary not at the origin")
            << Layout{mon("FWXVMON", QRect(0, 0, 1280, 720)), mon("screen", QRect(1280, 0, 1920, 1080), true)} << true
            << QRect(0, 0, 1280, 720) << false;
        QTest::newRow("name is case-sensitive")
            << Layout{mon("screen", main, true), mon("fwxvmon", QRect(1920, 0, 800, 600))} << false << QRect() << true;
        // The later entry at (0, 0) replaces the one at (1920, 0), and its corner matches the
        // primary's, hence true.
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
        // The result is 0 whether or not a monitor was found, so a caller can tell a miss only by
        // values it set beforehand.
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
        // An empty size counts as primary wherever it lies: x is 500 against 0 here and the answer
        // is still true.
        QTest::newRow("zero width") << QRect(0, 0, 1920, 1080) << QRect(500, 0, 0, 1080) << true;
        QTest::newRow("zero height") << QRect(0, 0, 1920, 1080) << QRect(500, 0, 100, 0) << true;
        // The sizes are not compared, so 10x10 on the corner of a 1920x1080 primary is enough.
        QTest::newRow("same corner") << QRect(100, 50, 1920, 1080) << QRect(100, 50, 10, 10) << true;
        QTest::newRow("x differs") << QRect(100, 50, 1920, 1080) << QRect(101, 50, 10, 10) << false;
        QTest::newRow("y differs") << QRect(100, 50, 1920, 1080) << QRect(100, 0, 10, 10) << false;
    }
    void placementRule()
    {
        QFETCH(QRect, primaryRect);
        QFETCH(QRect, vm);
        QFETCH(bool, expected);
        QCOMPARE(extendscreen::virtualMonitorIsPrimary(primaryRect, vm.width(), vm.height(), vm.x(), vm.y()), expected);
    }

    // Which monitor is the extended screen: the toolkit's screen 1, whatever the names.
    void extendedScreen_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QRect>("expected");
        // A layout with fewer than two monitors has no screen 1, and the answer is a null
        // rectangle.
        QTest::newRow("one monitor") << Layout{mon("a", QRect(0, 0, 10, 10), true)} << QRect();
        QTest::newRow("empty") << Layout{} << QRect();
        QTest::newRow("primary first") << Layout{mon("a", QRect(0, 0, 10, 10), true), mon("b", QRect(10, 0, 5, 5))}
                                       << QRect(10, 0, 5, 5);
        // The flagged monitor moves to the front as screen 0, which leaves the one listed first as
        // screen 1.
        QTest::newRow("primary second") << Layout{mon("a", QRect(0, 0, 10, 10)), mon("b", QRect(10, 0, 5, 5), true)}
                                        << QRect(0, 0, 10, 10);
        // With no flag set, the first monitor is taken as the primary here and the second becomes
        // screen 1.
        QTest::newRow("no primary flag") << Layout{mon("a", QRect(0, 0, 10, 10)), mon("b", QRect(10, 0, 5, 5))}
                                         << QRect(10, 0, 5, 5);
        // A server without a primary flag lists the declared virtual monitor first.
        QTest::newRow("virtual monitor listed first")
            << Layout{mon("FWXVMON", QRect(1920, 0, 800, 600)), mon("screen", QRect(0, 0, 1920, 1080))}
            << QRect(1920, 0, 800, 600);
        const QRect main(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1280, 720);
        const QRect farRight(3200, 0, 800, 600);
        QTest::newRow("only the primary") << Layout{mon("screen", main, true)} << QRect();
        QTest::newRow("virtual monitor beside the primary")
            << Layout{mon("screen", main, true), mon("FWXVMON", right)} << right;
        QTest::newRow("virtual monitor first, primary flagged")
            << Layout{mon("FWXVMON", right), mon("screen", main, true)} << right;
        QTest::newRow("no virtual monitor, another screen")
            << Layout{mon("screen", main, true), mon("HDMI-2", right)} << right;
        // Screen 1 is the other real screen, not the virtual monitor listed after it.
        QTest::newRow("virtual monitor last")
            << Layout{mon("screen", main, true), mon("HDMI-2", right), mon("FWXVMON", farRight)} << right;
        QTest::newRow("two virtual monitors: the first")
            << Layout{mon("screen", main, true), mon("FWXVMON", right), mon("FWXVMON", farRight)} << right;
        // Without a primary flag the name decides which one is the primary, and only the exact
        // name counts: a lower-case one at the origin is taken as the primary.
        QTest::newRow("name at the origin, exact")
            << Layout{mon("FWXVMON", QRect(0, 0, 800, 600)), mon("screen", main)} << QRect(0, 0, 800, 600);
        // Both monitors sit at the origin as in the row above; the lower-case name is treated as
        // an ordinary screen, becomes the primary, and the other one is screen 1.
        QTest::newRow("name at the origin, other case")
            << Layout{mon("fwxvmon", QRect(0, 0, 800, 600)), mon("screen", main)} << main;
    }
    void extendedScreen()
    {
        QFETCH(Layout, layout);
        QFETCH(QRect, expected);
        QCOMPARE(extendscreen::extendedScreenRect(layout), expected);
        const int index = extendscreen::extendedScreenIndex(layout);
        // The index refers to the layout as it was passed in, not to the reordered list. The sign
        // is tested first because a negative index must not reach the vector.
        QCOMPARE(index < 0 ? QRect() : layout[index].rect, expected);
    }
};

QTEST_GUILESS_MAIN(TestExtendScreen)
#include "tst_extendscreen.moc"
