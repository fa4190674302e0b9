#include "mirror/vmon/virtualmonitor.h"
#include "platform/registry.h"
#include "platform/vdisplay.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {
const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\VirtualMonitor");
const QString kValue = QStringLiteral("Quorix Virtual Monitor Assistant4");

QString installedProgram()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/vmon-standin/vmon-standin");
}
QString autostartEntry()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/vmon-standin.desktop");
}

// Gives the exit code, or -1 when the program cannot start, crashes or takes longer than 60
// seconds. Standard error is merged into the output, so a message is found on either channel.
// After a timeout `output` is left as it was.
int run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// An unreadable file gives an empty array, while an empty but readable one still gives a 32-byte
// hash.
QByteArray digest(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The pid the running stand-in wrote beside its interface; 0 when none.
qint64 runningPid()
{
    QFile f(QString::fromStdString(platform::vdisplay::interfacePath(virtualmonitor::kInterfaceClass, 0))
            + QStringLiteral(".pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Text that is not a number also becomes 0, which alive() counts as not running.
    return f.readAll().trimmed().toLongLong();
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. The test for a
// positive pid is needed because kill() takes 0 and negative values as process groups.
bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}
}  // namespace

class TestVmonInstaller : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        // Stops whatever the installer started.
        run(QStringLiteral(VMON_INSTALLER), {QStringLiteral("--uninstall")});
        // Uninstalling keeps foreign values, as the second test shows, so the hive file itself has
        // to go too.
        QFile::remove(platform::registry::userHivePath());
    }

    void installsForTheUser()
    {
        QString out;
        QCOMPARE(run(QStringLiteral(VMON_INSTALLER), {QStringLiteral("--no-start")}, &out), 0);
        QVERIFY2(out.contains(QStringLiteral("installed")), qPrintable(out));
        QFileInfo program(installedProgram());
        QVERIFY(program.isExecutable());
        QCOMPARE(digest(installedProgram()), digest(QStringLiteral(VMON_STANDIN)));

        QFile entry(autostartEntry());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.contains(QStringLiteral("[Desktop Entry]")));
        // The quotes keep a path with spaces together as one argument of the Exec line.
        QVERIFY2(text.contains(QStringLiteral("Exec=\"%1\"").arg(installedProgram())), qPrintable(text));

        const QString version = platform::registry::readValue(kKey, kValue);
        QCOMPARE(version, QString::number(VMON_STANDIN_VERSION));
        // A version that is not a number would convert to 0 and fail here as well.
        QVERIFY(version.toInt() > 20201101);  // the client counts it as up to date
        QCOMPARE(isMonitorDriverReady(), 0);  // not started
    }

    void upgradesTheRecordedVersionAndKeepsOtherValues()
    {
        QVERIFY(platform::registry::writeValue(QStringLiteral("HKCU\\Software\\Other"), QStringLiteral("a"),
                                               QStringLiteral("1")));
        QVERIFY(platform::registry::writeValue(kKey, kValue, QStringLiteral("20190101")));
        // A neighbour under the same key shows whether the installer touches just its own value or
        // rewrites the whole key.
        QVERIFY(platform::registry::writeValue(kKey, QStringLiteral("b"), QStringLiteral("2")));
        QCOMPARE(run(QStringLiteral(VMON_INSTALLER), {QStringLiteral("--no-start")}), 0);
        QCOMPARE(platform::registry::readValue(kKey, kValue), QString::number(VMON_STANDIN_VERSION));
        QCOMPARE(platform::registry::readValue(kKey, QStringLiteral("b")), QStringLiteral("2"));
        QCOMPARE(platform::registry::readValue(QStringLiteral("HKCU\\Software\\Other"), QStringLiteral("a")),
                 QStringLiteral("1"));

        QCOMPARE(run(QStringLiteral(VMON_INSTALLER), {QStringLiteral("--uninstall")}), 0);
        // The last argument comes back when the value is missing, which tells a removed value from
        // an empty one.
        QCOMPARE(platform::registry::readValue(kKey, kValue, QStringLiteral("absent")), QStringLiteral("absent"));
        QCOMPARE(platform::registry::readValue(kKey, QStringLiteral("b")), QStringLiteral("2"));
        QVERIFY(!QFile::exists(installedProgram()));
        QVERIFY(!QFile::exists(autostartEntry()));
    }

    void startsItAndReplacesTheRunningOne()
    {
        QCOMPARE(run(QStringLiteral(VMON_INSTALLER), {}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(isMonitorDriverReady(), 1, 15000);
        const qint64 first = runningPid();
        QVERIFY(alive(first));
        // The link names the file the process was started from: the installed copy, not the one in
        // the build tree.
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(first)).symLinkTarget(), installedProgram());

        // Installing again stops the old copy and starts the new one on the same interface.
        QCOMPARE(run(QStringLiteral(VMON_INSTALLER), {}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(first), 15000);
        // Between the two copies the pid file may be missing. runningPid() then gives 0, which
        // differs from `first`, so the check for a live process is needed as well.
        QTRY_VERIFY_WITH_TIMEOUT(runningPid() != first && alive(runningPid()), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(isMonitorDriverReady(), 1, 15000);

        // Read before uninstalling, while the pid file still names the running copy.
        const qint64 second = runningPid();
        QCOMPARE(run(QStringLiteral(VMON_INSTALLER), {QStringLiteral("--uninstall")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(second), 15000);
        QCOMPARE(isMonitorDriverReady(), 0);
    }

    void scriptFromTheSourceTree()
    {
        QCOMPARE(run(QStringLiteral(VMON_INSTALL_SCRIPT),
                     {QStringLiteral("--binary"), QStringLiteral(VMON_STANDIN), QStringLiteral("--no-start")}),
                 0);
        QCOMPARE(digest(installedProgram()), digest(QStringLiteral(VMON_STANDIN)));
        QCOMPARE(platform::registry::readValue(kKey, kValue), QString::number(VMON_STANDIN_VERSION));
    }

    void refusesWithoutAProgram()
    {
        QString out;
        // A script that could not run at all gives -1 and passes this check too; the message
        // checked next shows that it refused by itself.
        QVERIFY(
            run(QStringLiteral(VMON_INSTALL_SCRIPT),
                {QStringLiteral("--binary"), QStringLiteral("/nonexistent/vmon-standin"), QStringLiteral("--no-start")},
                &out)
            != 0);
        QVERIFY2(out.contains(QStringLiteral("no program")), qPrintable(out));
        QVERIFY(!QFile::exists(installedProgram()));
        QCOMPARE(platform::registry::readValue(kKey, kValue, QStringLiteral("absent")), QStringLiteral("absent"));
    }
};

QTEST_GUILESS_MAIN(TestVmonInstaller)
#include "tst_vmoninstaller.moc"
