/*
 * Drives platform::PowerInhibitor against a FakePower and compares what the inhibitor says it
 * holds with what the fake has counted. The cases differ in the state of the fake: running, not
 * started, stalled, or gone before the release. Failures come back through the result of acquire
 * and through takeProblems, while m_qtLines, shared by the cases, catches Qt messages that mention
 * power. The fake has to be started before acquire and outlive the last look at its state.
 */
#include "platform/power.h"

#include "tests/support/fakepower.h"
#include "tests/support/qtmessages.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>

class TestPower : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_qtLines.install(); }
    void cleanupTestCase() { m_qtLines.uninstall(); }
    void acquireAndRelease();
    void destructionReleases();
    void noServices();
    void stalledServices();
    void releaseAfterTheScreenSaverWent();

private:
    // The inhibitor reports to its caller, never on Qt's message output.
    QtMessageCollector m_qtLines{[](QtMsgType, const QString &message) { return message.contains("power"); }};
};

void TestPower::acquireAndRelease()
{
    FakePower fake;
    QVERIFY(fake.start());
    platform::PowerInhibitor inhibitor;
    QVERIFY(inhibitor.acquire(QStringLiteral("NorvaltClient"), QStringLiteral("casting")));
    QVERIFY(inhibitor.holdsSleepLock());
    QVERIFY(inhibitor.holdsScreenSaverCookie());
    FakePower::State s = fake.state();
    QCOMPARE(s.sleepLocks, 1u);
    QCOMPARE(s.cookies, 1u);
    // These are arguments of logind's Inhibit call: one lock covers both suspend and the idle
    // action, and "block" forbids them where "delay" would merely postpone them.
    QCOMPARE(s.what, QStringLiteral("sleep:idle"));
    QCOMPARE(s.mode, QStringLiteral("block"));

    // A second acquire keeps what is held instead of taking more.
    QVERIFY(inhibitor.acquire(QStringLiteral("NorvaltClient"), QStringLiteral("casting")));
    QCOMPARE(fake.state().sleepLocks, 1u);
    QCOMPARE(fake.state().cookies, 1u);

    inhibitor.release();
    QVERIFY(!inhibitor.holdsSleepLock());
    QVERIFY(!inhibitor.holdsScreenSaverCookie());
    // The sleep lock is polled because the service may notice its end after release has returned.
    // The cookie is compared once, straight after that wait.
    QTRY_COMPARE_WITH_TIMEOUT(fake.state().sleepLocks, 0u, 10000);
    QCOMPARE(fake.state().cookies, 0u);
    inhibitor.release();  // twice is harmless
}

void TestPower::destructionReleases()
{
    FakePower fake;
    QVERIFY(fake.start());
    {
        // The inner scope ends the inhibitor while the fake still runs, so the counts below can
        // show what the destructor gave back.
        platform::PowerInhibitor inhibitor;
        QVERIFY(inhibitor.acquire(QStringLiteral("NorvaltClient"), QStringLiteral("casting")));
        QCOMPARE(fake.state().sleepLocks, 1u);
    }
    QTRY_COMPARE_WITH_TIMEOUT(fake.state().sleepLocks, 0u, 10000);
    QCOMPARE(fake.state().cookies, 0u);
}

void TestPower::noServices()
{
    platform::PowerInhibitor inhibitor;
    QElapsedTimer t;
    t.start();
    QVERIFY(!inhibitor.acquire(QStringLiteral("NorvaltClient"), QStringLiteral("casting")));
    QVERIFY(t.elapsed() < 5000);
    QVERIFY(!inhibitor.holdsSleepLock());
    QVERIFY(!inhibitor.holdsScreenSaverCookie());
    // Releasing after a failed acquire, with nothing held, has to be harmless too.
    inhibitor.release();
}

// Services that take the call and never answer hold the caller no longer than its time-out.
void TestPower::stalledServices()
{
    FakePower fake;
    QVERIFY(fake.start());
    fake.setStalled(true);
    platform::PowerInhibitor inhibitor;
    QElapsedTimer t;
    t.start();
    // Two calls that each wait the full 300 ms one after the other take about 600 ms, so the 4000
    // ms limit below leaves room for a slow machine.
    QVERIFY(!inhibitor.acquire(QStringLiteral("NorvaltClient"), QStringLiteral("casting"), 300));
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
    // At least two calls show that the time-out of the first request does not keep the second from
    // being tried.
    QVERIFY(fake.state().calls >= 2);
    // One line for each lock, with the bus's reason, for the caller to log.
    const QStringList problems = inhibitor.takeProblems();
    QCOMPARE(problems.size(), 2);
    QVERIFY2(problems[0].startsWith("power: no sleep inhibitor lock: org.freedesktop.DBus.Error.NoReply"),
             qPrintable(problems[0]));
    QVERIFY2(problems[1].startsWith("power: no screen-saver inhibit: org.freedesktop.DBus.Error.NoReply"),
             qPrintable(problems[1]));
    // Taking the problems empties the list, so the successful acquire below starts from a clean
    // one.
    QVERIFY(inhibitor.takeProblems().isEmpty());
    fake.setStalled(false);
    QVERIFY(inhibitor.acquire(QStringLiteral("NorvaltClient"), QStringLiteral("casting")));
    QCOMPARE(fake.state().sleepLocks, 1u);
    QVERIFY(inhibitor.takeProblems().isEmpty());
    QCOMPARE(m_qtLines.take(), QStringList());
}

// A screen saver that went away meanwhile cannot take its cookie back: the caller is told.
void TestPower::releaseAfterTheScreenSaverWent()
{
    // Declared outside the block so that it outlives the fake and still holds a cookie nobody can
    // take back.
    platform::PowerInhibitor inhibitor;
    {
        FakePower fake;
        QVERIFY(fake.start());
        QVERIFY(inhibitor.acquire(QStringLiteral("NorvaltClient"), QStringLiteral("casting")));
        QVERIFY(inhibitor.holdsScreenSaverCookie());
        QVERIFY(inhibitor.takeProblems().isEmpty());
    }
    inhibitor.release();
    const QStringList problems = inhibitor.takeProblems();
    // One problem, not two: giving up the sleep lock reports nothing even though its service has
    // gone as well.
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems[0].startsWith("power: screen-saver uninhibit failed: org.freedesktop.DBus.Error."),
             qPrintable(problems[0]));
    QCOMPARE(m_qtLines.take(), QStringList());
}

QTEST_GUILESS_MAIN(TestPower)
#include "tst_power.moc"
