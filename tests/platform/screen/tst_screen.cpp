/*
 * Checks how the primary monitor is picked from a list, how a fake layout replaces the real one,
 * and how the clock functions relate. The choosing tests pass their lists straight to
 * choosePrimaryRect and primaryIndex, so they need no particular display, while realDisplay
 * expects a 1920x1080 screen. fakeLayout sets a layout that later calls to monitors and
 * primaryMonitorRect answer from, and must clear it before asking for the real size again. The
 * clock test needs no monitor.
 */
#include "platform/clock.h"
#include "platform/screen.h"

#include <QtTest>

using platform::MonitorInfo;

// QTest columns store their values in a QVariant, so the vector type has to be declared before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(QVector<MonitorInfo>)

class TestScreen : public QObject
{
    Q_OBJECT
private slots:
    void choosePrimary_data()
    {
        QTest::addColumn<QVector<MonitorInfo>>("layout");
        QTest::addColumn<QRect>("expected");
        const QRect root(0, 0, 3840, 1080);
        const MonitorInfo left{QStringLiteral("A"), QRect(0, 0, 1920, 1080), false};
        const MonitorInfo right{QStringLiteral("B"), QRect(1920, 0, 1920, 1080), true};
        // Flagged as primary but without a valid rectangle, so the flag must not win.
        const MonitorInfo empty{QStringLiteral("C"), QRect(), true};
        // The flag outranks both list order and the origin: left comes first and sits at 0,0, yet
        // right is taken.
        QTest::newRow("marked primary wins") << QVector<MonitorInfo>{left, right} << right.rect;
        QTest::newRow("none marked: first")
            << QVector<MonitorInfo>{left, MonitorInfo{"B", right.rect, false}} << left.rect;
        QTest::newRow("invalid primary skipped") << QVector<MonitorInfo>{empty, left} << left.rect;
        QTest::newRow("no monitors: root") << QVector<MonitorInfo>{} << root;
        // Its name marks this one as the virtual monitor; the flag is false, as in the two below,
        // so the choice rests on name, position and order.
        const MonitorInfo vmonFirst{QStringLiteral("FWXVMON"), QRect(1920, 0, 1366, 768), false};
        const MonitorInfo screen{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), false};
        const MonitorInfo offOrigin{QStringLiteral("D"), QRect(100, 0, 800, 600), false};
        QTest::newRow("virtual listed first: the real one") << QVector<MonitorInfo>{vmonFirst, screen} << screen.rect;
        // Both are real, so position decides: the first starts at x = 100 and loses to the second
        // at 0,0.
        QTest::newRow("none marked: the one at the origin") << QVector<MonitorInfo>{offOrigin, screen} << screen.rect;
        // Nothing lies at the origin here, so a real monitor beats the virtual one listed before
        // it.
        QTest::newRow("virtual and one off the origin") << QVector<MonitorInfo>{vmonFirst, offOrigin} << offOrigin.rect;
        // With no real monitor to prefer, the virtual one is still better than the root rectangle.
        QTest::newRow("only the virtual monitor") << QVector<MonitorInfo>{vmonFirst} << vmonFirst.rect;
    }
    void choosePrimary()
    {
        QFETCH(QVector<MonitorInfo>, layout);
        QFETCH(QRect, expected);
        QCOMPARE(platform::choosePrimaryRect(layout, QRect(0, 0, 3840, 1080)), expected);
    }

    // The primary monitor's place in the layout: the one choosePrimaryRect takes, and of two
    // with its rectangle the flagged or real one, not the virtual monitor listed before it.
    void primaryIndex_data()
    {
        QTest::addColumn<QVector<MonitorInfo>>("layout");
        QTest::addColumn<int>("expected");
        const MonitorInfo screen{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), false};
        const MonitorInfo flagged{QStringLiteral("B"), QRect(1920, 0, 1280, 720), true};
        const MonitorInfo vmon{QStringLiteral("FWXVMON"), QRect(1920, 0, 1280, 720), false};
        // Same rectangle as screen, so looking up the chosen rectangle alone would stop at index
        // 0, while the answer is 1.
        const MonitorInfo vmonOverScreen{QStringLiteral("FWXVMON"), screen.rect, false};
        const MonitorInfo vmonFlagged{QStringLiteral("FWXVMON"), QRect(1920, 0, 1280, 720), true};
        QTest::newRow("empty") << QVector<MonitorInfo>{} << -1;
        QTest::newRow("flagged second") << QVector<MonitorInfo>{screen, flagged} << 1;
        QTest::newRow("virtual listed first") << QVector<MonitorInfo>{vmon, screen} << 1;
        QTest::newRow("virtual over the screen, listed first") << QVector<MonitorInfo>{vmonOverScreen, screen} << 1;
        // A flag counts even on the virtual monitor: it wins over the unflagged screen at the
        // origin.
        QTest::newRow("virtual flagged") << QVector<MonitorInfo>{screen, vmonFlagged} << 1;
        QTest::newRow("only the virtual monitor") << QVector<MonitorInfo>{vmon} << 0;
    }
    void primaryIndex()
    {
        QFETCH(QVector<MonitorInfo>, layout);
        QFETCH(int, expected);
        QCOMPARE(platform::primaryIndex(layout), expected);
    }

    void realDisplay()
    {
        // The lab's Xvfb: one 1920x1080 screen.
        QCOMPARE(platform::virtualScreenRect(), QRect(0, 0, 1920, 1080));
        const auto mons = platform::monitors();
        QVERIFY(!mons.isEmpty());
        QCOMPARE(platform::primaryMonitorRect(), QRect(0, 0, 1920, 1080));
    }

    void fakeLayout()
    {
        const QVector<MonitorInfo> layout{{QStringLiteral("X"), QRect(0, 0, 1920, 1080), true},
                                          {QStringLiteral("FWXVMON"), QRect(1920, 0, 1366, 768), false}};
        platform::setFakeMonitorLayout(layout);
        QCOMPARE(platform::monitors().size(), 2);
        QCOMPARE(platform::monitors()[1].name, QStringLiteral("FWXVMON"));
        QCOMPARE(platform::primaryMonitorRect(), QRect(0, 0, 1920, 1080));
        // No monitor listed: the root window.
        platform::setFakeMonitorLayout({});
        // The same rectangle as above, reached another way: the list is empty, so it is the size
        // of the real root window.
        QCOMPARE(platform::primaryMonitorRect(), QRect(0, 0, 1920, 1080));
        // A size that differs from the root window shows that the answer comes from the list.
        platform::setFakeMonitorLayout({{QStringLiteral("Y"), QRect(0, 0, 800, 600), true}});
        QCOMPARE(platform::primaryMonitorRect(), QRect(0, 0, 800, 600));
        // The layout outlasts the call that set it, so it is cleared before the real screen size
        // is compared.
        platform::clearFakeMonitorLayout();
        QCOMPARE(platform::primaryScreenSize(), QSize(1920, 1080));
    }

    void tickWrapsAsThirtyTwoBits()
    {
        const uint64_t ms = platform::monotonicMs();
        const uint32_t tick = platform::tickCount();
        // The tick is the low 32 bits of the millisecond clock, read a moment later. If ms were
        // 4294967396, which is 2^32 + 100, its low bits would be 100 and the tick would have to
        // lie from 100 to 1099.
        QVERIFY(uint32_t(ms) <= tick && tick - uint32_t(ms) < 1000);
        const uint64_t before = platform::monotonicMs();
        platform::sleepMs(20);
        // A sleep may last longer than asked but must not end early, so there is a lower limit and
        // no upper one.
        QVERIFY(platform::monotonicMs() - before >= 20);
    }
};

QTEST_GUILESS_MAIN(TestScreen)
#include "tst_screen.moc"
