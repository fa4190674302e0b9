/*
 * Checks how the display driver's version is read, when a driver counts as current, and how its
 * installer is copied, started and logged. Before each test the shared log capture is emptied and
 * the installer state reset, so a test sees only its own run. The installer's result is read from
 * the log: a test starts it, waits for a "finished" or "failed" line, and only then looks at files
 * and captured text. Most installers here are small shell scripts that leave traces in the
 * temporary folder; the last test uses the one embedded in the program.
 */
#include "ui/displaydriver.h"
#include "foundation/startup.h"
#include "mirror/vmon/virtualmonitor.h"

#include "tests/support/logcapture.h"

#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\VirtualMonitor");
const QString kValue = QStringLiteral("Quorix Virtual Monitor Assistant4");

// Uses lstat, so a symbolic link is judged itself and not through its target. The -1 for a failed
// call cannot be mistaken for a mode, because the mask only yields 0 to 0777.
int modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type bits: a private directory's 040700 becomes 0700, which the tests compare
    // with.
    return st.st_mode & 0777;
}

bool contains(const QStringList &lines, const QString &text)
{
    for (const QString &l : lines) {
        if (l.contains(text))
            return true;
    }
    return false;
}

// A line that holds every part, in this order.
bool containsInOrder(const QStringList &lines, const QStringList &parts)
{
    for (const QString &l : lines) {
        int at = 0;
        for (const QString &p : parts) {
            // Each search starts where the previous part ended, so parts found in the wrong order
            // do not count. A miss leaves -1 in at, which ends the inner loop and also fails the
            // test after it.
            at = l.indexOf(p, at);
            if (at < 0)
                break;
            // Stepping past the match keeps two parts from sharing the same characters.
            at += p.size();
        }
        if (at >= 0)
            return true;
    }
    return false;
}

}  // namespace

class TestDisplayDriver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void versionFromTheRegistry_data();
    void versionFromTheRegistry();
    void currentRule_data();
    void currentRule();
    void installerRunsFromAPrivateFolder();
    void failingInstallerIsLogged();
    void folderThatIsNoDirectoryIsRefused();
    void installerRunsOncePerStart();
    void embeddedInstallerInstallsTheStandIn();

private:
    QString writeScript(const QString &body);
    LogCapture *m_log = nullptr;
};

void TestDisplayDriver::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
    m_log = installLogCapture();
}

void TestDisplayDriver::init()
{
    // Without the reset, checkDisplayDriver would remember an earlier test's run and refuse to
    // start the installer again.
    displaydriver::resetForTest();
    // Drops the script set by installerRunsOncePerStart, which the embedded installer test must
    // not pick up.
    displaydriver::setInstallerSource(QString());
    m_log->take();
}

// Every call reuses one path, so a new script replaces the last one. No execute bit is set here;
// the copy that runInstaller makes is the one expected to have mode 0700. An empty string means
// the file could not be opened.
QString TestDisplayDriver::writeScript(const QString &body)
{
    const QString path = QDir::tempPath() + QStringLiteral("/fake-installer.sh");
    QFile f(path);
    f.remove();
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    f.close();
    return path;
}

void TestDisplayDriver::versionFromTheRegistry_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("version");
    // A null string stands for "write nothing", which differs from storing an empty value.
    QTest::newRow("absent") << QString() << 0;
    QTest::newRow("old") << "20201101" << 20201101;
    QTest::newRow("current") << "20201102" << 20201102;
    QTest::newRow("not a number") << "v4" << 0;
    QTest::newRow("blank around") << " 20261217 " << 20261217;
}

void TestDisplayDriver::versionFromTheRegistry()
{
    QFETCH(QString, stored);
    // Starts each row from an empty user hive; otherwise the "absent" row could find a value left
    // by another row or an earlier run.
    QFile::remove(platform::registry::userHivePath());
    if (!stored.isNull())
        QVERIFY(platform::registry::writeValue(kKey, kValue, stored));
    QTEST(getVirtualMonitorDriverVersion(), "version");
}

void TestDisplayDriver::currentRule_data()
{
    QTest::addColumn<int>("ready");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("current");
    QTest::newRow("ready and new") << 1 << 20201102 << true;
    // The rows pin the limit between two neighbours: 20201101 is too old, 20201102 is enough. A
    // high version does not help when the driver is not ready.
    QTest::newRow("ready, exactly the old version") << 1 << 20201101 << false;
    QTest::newRow("ready, no version") << 1 << 0 << false;
    QTest::newRow("not ready") << 0 << 20261217 << false;
}

void TestDisplayDriver::currentRule()
{
    QFETCH(int, ready);
    QFETCH(int, version);
    QTEST(driverIsCurrent(ready, version), "current");
}

void TestDisplayDriver::installerRunsFromAPrivateFolder()
{
    const QString out = QDir::tempPath() + QStringLiteral("/ran.txt");
    QFile::remove(out);
    // The script writes its working directory, then its argument count, to the output file. The
    // final "done" goes to standard output, which must turn up in the log.
    const QString script = writeScript(QStringLiteral("pwd > '%1'; echo \"$#\" >> '%1'; echo done").arg(out));
    const QString folder = QDir::tempPath() + QStringLiteral("/data/installer");
    // A folder left open to others is closed first; an old copy is replaced.
    QDir().mkpath(folder);
    // Qt keeps one hex digit each for owner, user, group and others, so 0x7755 is mode 0755 on
    // disk.
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
    QFile old(folder + QStringLiteral("/EDisplayDriverInstall.exe"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("stale");
    old.close();
    // A read-only stale copy cannot simply be written over by an ordinary user; it has to be
    // removed first, which the "Remove file" log line confirms below.
    QFile::setPermissions(old.fileName(), QFileDevice::ReadOwner);

    QVERIFY(displaydriver::runInstaller(script, folder));
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(folder + QStringLiteral("/EDisplayDriverInstall.exe")), 0700);
    QTRY_VERIFY_WITH_TIMEOUT(m_log->countNow(QStringLiteral("installer finished")) > 0, 20000);
    QFile ran(out);
    QVERIFY(ran.open(QIODevice::ReadOnly));
    // Started in its folder, with no arguments.
    QCOMPARE(QString::fromUtf8(ran.readAll()), QDir(folder).canonicalPath() + "\n0\n");
    const QStringList lines = m_log->take();
    const QString path = folder + "/EDisplayDriverInstall.exe";
    QVERIFY2(containsInOrder(lines, {"Remove file ", path, " true"}), qPrintable(lines.join('\n')));
    QVERIFY2(containsInOrder(lines, {"Install Virtual Display driver: ", path}), qPrintable(lines.join('\n')));
    QVERIFY2(containsInOrder(lines, {"installer finished: ", "done"}), qPrintable(lines.join('\n')));
}

void TestDisplayDriver::failingInstallerIsLogged()
{
    const QString script = writeScript(QStringLiteral("echo cannot install; exit 3"));
    // True only says that the installer was started; its exit code 3 shows up later, in the log.
    QVERIFY(displaydriver::runInstaller(script, QDir::tempPath() + QStringLiteral("/fail")));
    QTRY_VERIFY_WITH_TIMEOUT(m_log->countNow(QStringLiteral("installer failed, code 3")) > 0, 20000);
    QVERIFY(contains(m_log->take(), "cannot install"));
    // An installer that cannot be copied is not started.
    QVERIFY(!displaydriver::runInstaller(QStringLiteral("/nonexistent/installer"), QDir::tempPath() + "/fail"));
    QVERIFY(contains(m_log->take(), "cannot copy the installer"));
}

void TestDisplayDriver::folderThatIsNoDirectoryIsRefused()
{
    const QString script = writeScript(QStringLiteral("exit 0"));
    const QString target = QDir::tempPath() + QStringLiteral("/elsewhere");
    QDir().mkpath(target);
    const QString link = QDir::tempPath() + QStringLiteral("/linked");
    QFile::remove(link);
    // The link points to a real directory, so a check that followed links would accept it.
    QVERIFY(QFile::link(target, link));
    QString why;
    QVERIFY(!displaydriver::preparePrivateFolder(link, &why));
    QCOMPARE(why, QStringLiteral("not a directory"));
    QVERIFY(!displaydriver::runInstaller(script, link));
    // Nothing may have been written through the link into its target.
    QVERIFY(!QFile::exists(target + QStringLiteral("/EDisplayDriverInstall.exe")));
}

void TestDisplayDriver::installerRunsOncePerStart()
{
    // With no stored version the driver cannot count as current, so the first check has to
    // install.
    QFile::remove(platform::registry::userHivePath());
    const QString count = QDir::tempPath() + QStringLiteral("/count.txt");
    QFile::remove(count);
    displaydriver::setInstallerSource(writeScript(QStringLiteral("echo x >> '%1'").arg(count)));
    QVERIFY(checkDisplayDriver());
    QVERIFY(!checkDisplayDriver());
    QTRY_VERIFY_WITH_TIMEOUT(m_log->countNow(QStringLiteral("installer finished")) > 0, 20000);
    QFile f(count);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("x\n"));
    // Both calls log the announcement, but the single "x" above proves that only the first one ran
    // the script.
    QCOMPARE(m_log->take().filter("Install Virtual Display driver...").size(), 2);
    QVERIFY(QFile::exists(appDataFolder() + QStringLiteral("/installer/EDisplayDriverInstall.exe")));
}

// The installer carried in the program installs the stand-in for this user; afterwards the
// driver answers and its version counts as current.
void TestDisplayDriver::embeddedInstallerInstallsTheStandIn()
{
    QFile embedded(QStringLiteral(":/res/EDisplayDriverInstall.exe"));
    QFile::remove(platform::registry::userHivePath());
    QVERIFY(!isMonitorDriverReady());
    QVERIFY(checkDisplayDriver());
    QVERIFY(embedded.open(QIODevice::ReadOnly));
    QVERIFY(embedded.read(9) == "#!/bin/sh");
    QTRY_VERIFY_WITH_TIMEOUT(m_log->countNow(QStringLiteral("installer finished")) > 0, 60000);
    QCOMPARE(getVirtualMonitorDriverVersion(), VMON_STANDIN_VERSION);
    // Readiness is polled apart from the installer's end, since the driver may begin to answer
    // only after the installer has exited.
    QTRY_VERIFY_WITH_TIMEOUT(isMonitorDriverReady() != 0, 30000);
    QVERIFY(driverIsCurrent(isMonitorDriverReady(), getVirtualMonitorDriverVersion()));
    // Clears the once-per-start mark, so the false below comes from the driver being ready and not
    // from the earlier run.
    displaydriver::resetForTest();
    QVERIFY(!checkDisplayDriver());
    QVERIFY(contains(m_log->take(), "Virtual Display driver ready."));

    // Remove it again (this stops the stand-in it started).
    QProcess uninstall;
    uninstall.start(appDataFolder() + QStringLiteral("/installer/EDisplayDriverInstall.exe"),
                    {QStringLiteral("--uninstall")});
    QVERIFY(uninstall.waitForFinished(30000));
    QCOMPARE(uninstall.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isMonitorDriverReady(), 30000);
}

QTEST_GUILESS_MAIN(TestDisplayDriver)
#include "tst_displaydriver.moc"
