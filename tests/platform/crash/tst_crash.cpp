/*
 * Checks the crash handler from two sides. The handler's calculations (dump name, calendar, UTC
 * offset plan) are called directly in the test process and compared with fixed values or the C
 * library. Real faults kill the process they happen in, so runHelper starts a separate helper with
 * a dump folder and a way to die, and returns how it ended and what it printed. The tests then
 * judge that result together with the files left in the folder.
 */
#include "platform/crash.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <ctime>

#include <sys/wait.h>

class TestCrash : public QObject
{
    Q_OBJECT
private slots:
    void dumpName_data();
    void dumpName();
    void breakDownMatchesLibc();
    void offsetPlan_data();
    void offsetPlan();
    void fatalSignal_data();
    void fatalSignal();
    void withoutFolderReportsOnStderr();

private:
    struct Run
    {
        // Meaningful only when crashed is true; it stays 0 after a normal exit or a timeout.
        int signal = 0;
        bool crashed = false;
        QByteArray out;
        QByteArray err;
    };
    Run runHelper(const QString &folder, const QString &how);
};

TestCrash::Run TestCrash::runHelper(const QString &folder, const QString &how)
{
    // CRASH_HELPER has to expand to a string literal, as QStringLiteral takes nothing else.
    const QString helper = QStringLiteral(CRASH_HELPER);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The sanitizers would report these deliberate faults themselves instead of our handler.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                              "handle_abort=0:detect_leaks=0:use_sigaltstack=0"));
    p.setProcessEnvironment(env);
    p.start(helper, {folder, how});
    Run r;
    // A helper that hangs is killed and reaped, and the untouched Run goes back: crashed is false,
    // so the caller's check fails instead of taking the kill for the expected signal.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    // On Unix QProcess gives the terminating signal's number as the exit code after a crash, for
    // example 11 for SIGSEGV on Linux.
    r.signal = r.crashed ? p.exitCode() : 0;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TestCrash::dumpName_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("name");
    QTest::newRow("padded") << 2026 << 1 << 2 << 3 << 4 << 5 << "Kestrelink_2026-01-02 03-04-05.dmp";
    QTest::newRow("end of year") << 1999 << 12 << 31 << 23 << 59 << 59 << "Kestrelink_1999-12-31 23-59-59.dmp";
    QTest::newRow("midnight") << 2024 << 2 << 29 << 0 << 0 << 0 << "Kestrelink_2024-02-29 00-00-00.dmp";
}

void TestCrash::dumpName()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QString, name);
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so 2026-01 becomes 126 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    char buf[64];
    platform::crash::formatDumpName(t, buf, sizeof(buf));
    QCOMPARE(QString::fromLatin1(buf), name);

    // A short buffer is cut, never overrun.
    char small[12];
    std::memset(small, 'x', sizeof(small));
    // A size of 8 leaves room for seven characters and the terminator, "Kestrel" here. small[8] is
    // the first byte past the stated size and must keep its 'x'.
    platform::crash::formatDumpName(t, small, 8);
    QCOMPARE(QByteArray(small), name.left(7).toLatin1());
    QCOMPARE(small[8], 'x');
}

void TestCrash::breakDownMatchesLibc()
{
    // The handler's own calendar against the C library's, over dates from 1901 to 2200.
    QRandomGenerator rng(20261217);
    // Seconds east of UTC, with offsets that are not whole hours (19800 is 5:30, 45900 is 12:45)
    // and negative ones, so that the shift crosses midnight in both directions.
    const long offsets[] = {0, 3600, -18000, 19800, 45900, -43200};
    for (int i = 0; i < 20000; ++i) {
        // The range does not fit in 32 bits, hence the double overload of bounded. The subtraction
        // makes part of the values negative, which covers times before 1970. The fixed seed
        // repeats the same dates on each run.
        const long long epoch = static_cast<long long>(rng.bounded(9400000000.0)) - 2100000000LL;
        const long offset = offsets[i % 6];
        // Adding the offset first and breaking the sum down as UTC gives the local time without
        // involving the process's time zone.
        const time_t shifted = static_cast<time_t>(epoch + offset);
        struct tm expected = {};
        QVERIFY(gmtime_r(&shifted, &expected));
        const struct tm got = platform::crash::breakDownTime(epoch, offset);
        QCOMPARE(got.tm_year, expected.tm_year);
        QCOMPARE(got.tm_mon, expected.tm_mon);
        QCOMPARE(got.tm_mday, expected.tm_mday);
        QCOMPARE(got.tm_hour, expected.tm_hour);
        QCOMPARE(got.tm_min, expected.tm_min);
        QCOMPARE(got.tm_sec, expected.tm_sec);
        QCOMPARE(got.tm_wday, expected.tm_wday);
        QCOMPARE(got.tm_yday, expected.tm_yday);
    }
}

void TestCrash::offsetPlan_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<qlonglong>("now");
    QTest::addColumn<int>("before");
    QTest::addColumn<qlonglong>("change");
    QTest::addColumn<int>("after");
    QTest::newRow("no daylight saving") << "UTC" << 1772323200LL << 0 << 0LL << 0;
    // Seen from 2026-03-01 00:00 UTC, the next change is on 2026-03-29 at 01:00 UTC, when the
    // offset goes from 3600 to 7200. A change of 0 stands for no change, as in the UTC row.
    QTest::newRow("Berlin, spring forward") << "Europe/Berlin" << 1772323200LL << 3600 << 1774746000LL << 7200;
    QTest::newRow("Sydney, autumn back") << "Australia/Sydney" << 1767225600LL << 39600 << 1775318400LL << 36000;
}

void TestCrash::offsetPlan()
{
    QFETCH(QString, zone);
    QFETCH(qlonglong, now);
    QFETCH(int, before);
    QFETCH(qlonglong, change);
    QFETCH(int, after);
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", zone.toLatin1());
    tzset();
    const platform::crash::OffsetPlan plan = platform::crash::planUtcOffsets(now);
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the zone set for later tests. A TZ that was unset is removed again, since an empty one is
    // not the same. Each switch needs tzset for the C library to take it up.
    if (old.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", old);
    tzset();
    QCOMPARE(plan.before, long(before));
    QCOMPARE(plan.change, change);
    QCOMPARE(plan.after, long(after));
    QCOMPARE(platform::crash::offsetAt(plan, now), long(before));
    if (change) {
        // The new offset applies from the very second of the change: change - 1 still has the old
        // one.
        QCOMPARE(platform::crash::offsetAt(plan, change - 1), long(before));
        QCOMPARE(platform::crash::offsetAt(plan, change), long(after));
    }
}

void TestCrash::fatalSignal_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("segv") << "segv" << SIGSEGV << "SIGSEGV";
    QTest::newRow("bus") << "bus" << SIGBUS << "SIGBUS";
    QTest::newRow("fpe") << "fpe" << SIGFPE << "SIGFPE";
    QTest::newRow("ill") << "ill" << SIGILL << "SIGILL";
    QTest::newRow("abort") << "abrt" << SIGABRT << "SIGABRT";
    QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "SIGSEGV";
    QTest::newRow("other thread") << "thread" << SIGSEGV << "SIGSEGV";
    QTest::newRow("stack overflow on a thread") << "thread-overflow" << SIGSEGV << "SIGSEGV";
    QTest::newRow("stack overflow on a QThread") << "qthread-overflow" << SIGSEGV << "SIGSEGV";
    QTest::newRow("two threads at once") << "two-threads" << SIGSEGV << "SIGSEGV";
}

void TestCrash::fatalSignal()
{
    QFETCH(QString, how);
    QFETCH(int, signal);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither level below the temporary directory exists yet, so a dump can appear only if the
    // folders are created along the way.
    const QString folder = dir.path() + QStringLiteral("/data/NorvaltClient");

    const Run r = runHelper(folder, how);
    // A helper that survives its fault returns 4, and one whose folder is refused returns 3; both
    // are normal exits and fail here.
    QVERIFY2(r.crashed, r.err.constData());
    QCOMPARE(r.signal, signal);

    const QStringList dumps = QDir(folder).entryList(QDir::Files);
    // Exactly one file, also when two threads fault together.
    QCOMPARE(dumps.size(), 1);
    static const QRegularExpression pattern(
        QStringLiteral("^Kestrelink_\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.dmp$"));
    QVERIFY2(pattern.match(dumps.first()).hasMatch(), qPrintable(dumps.first()));

    QFile f(QDir(folder).filePath(dumps.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray dump = f.readAll();
    QVERIFY(dump.contains(QStringLiteral("signal: %1 (%2)\n").arg(signal).arg(name).toLatin1()));
    QVERIFY(dump.contains("\nbacktrace:\n"));
    QVERIFY(dump.contains("\nmaps:\n"));
    // A backtrace frame names our executable.
    const QByteArray trace = dump.mid(dump.indexOf("backtrace:"), dump.indexOf("maps:") - dump.indexOf("backtrace:"));
    // Only the part before the maps is searched, since the memory map can name the executable
    // whatever the backtrace holds.
    QVERIFY2(trace.contains("crash_helper"), trace.constData());

    // These cases print a single address. The two-threads case prints one per thread, and which of
    // them reaches the dump is not fixed.
    if (how == QLatin1String("segv") || how == QLatin1String("thread")) {
        // The faulting address is the page the helper touched.
        const QByteArray printed = r.out.mid(r.out.indexOf("address ") + 8).trimmed();
        QVERIFY(!printed.isEmpty());
        // The newline at the end makes the whole address count, so that 0x7f10 does not pass for
        // 0x7f1.
        QVERIFY2(dump.contains("address: " + printed + "\n"), dump.left(300).constData());
    }
}

// With "-" the helper installs the handler but never sets a folder, so the report has to come
// through stderr.
void TestCrash::withoutFolderReportsOnStderr()
{
    const Run r = runHelper(QStringLiteral("-"), QStringLiteral("abrt"));
    QVERIFY(r.crashed);
    QCOMPARE(r.signal, SIGABRT);
    QVERIFY2(r.err.contains("signal: 6 (SIGABRT)"), r.err.constData());
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
