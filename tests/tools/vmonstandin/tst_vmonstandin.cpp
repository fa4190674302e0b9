#include "tests/support/privatexserver.h"
#include "tests/support/standin.h"

#include "mirror/vmon/virtualmonitor.h"
#include "platform/vdisplay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <QtTest>

namespace {

// How often the process has left the processor so far (every wake-up ends with one), read while
// it sleeps; -1 while it runs, or when it is gone.
qint64 switchesWhileAsleep(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    bool asleep = false;
    qint64 switches = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("State:"))
            asleep = line.contains("(sleeping)");
        else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return asleep ? switches : -1;
}

// The count once the process has gone to sleep for good: the same value, asleep, at two reads in
// a row (a process that wakes again and again never gives one); -1 when it gave none within 10 s.
qint64 settledSwitches(qint64 pid)
{
    QElapsedTimer waited;
    waited.start();
    qint64 last = -1;
    while (waited.elapsed() < 10000) {
        const qint64 now = switchesWhileAsleep(pid);
        if (now >= 0 && now == last)
            return now;
        last = now;
        QThread::msleep(50);
    }
    return -1;
}

QProcessEnvironment onDisplay(const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

// A client that plugs the monitor in and takes two frames (the frame clock ran).
bool takeFrames(MonitorDevice *device)
{
    MonitorImage image{};
    return PlugInMonitor(device) == MONITOR_OK && WaitforMonitorImage(device, &image) == MONITOR_OK
           && WaitforMonitorImage(device, &image) == MONITOR_OK;
}

QString interfaceFile()
{
    return QString::fromStdString(platform::vdisplay::interfacePath(virtualmonitor::kInterfaceClass, 0));
}

}  // namespace

// The stand-in starts with every session of the user and lasts as long as it: it must cost nothing
// while no client uses it, and go with the session's X server.
class TestVmonStandin : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { platform::clearFakeMonitorLayout(); }

    // It sleeps in its poll, holding its X connection, until something asks it for something.
    void sleepsWhileNoClientHasTheMonitor_data()
    {
        QTest::addColumn<bool>("clientFirst");
        QTest::newRow("just started") << false;
        QTest::newRow("after a client took frames and left") << true;
    }
    void sleepsWhileNoClientHasTheMonitor()
    {
        QFETCH(bool, clientFirst);
        PrivateXServer x;
        QVERIFY(x.start());
        StandIn standin;
        standin.setEnvironment(onDisplay(x.display()));
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}, true));
        if (clientFirst) {
            fakeLayoutWithMonitor(64, 48);
            MonitorDevice *device = CreateMonitorDevice();
            QVERIFY(device);
            const bool took = takeFrames(device);
            QCOMPARE(DestroyMonitorDevice(device), int(MONITOR_OK));
            QVERIFY(took);
            QTRY_COMPARE_WITH_TIMEOUT(standin.stat(QStringLiteral("plugged")), 0, 10000);
            QCOMPARE(standin.stat(QStringLiteral("open")), 0);
        }
        const qint64 before = settledSwitches(standin.pid());
        QVERIFY2(before >= 0, "the stand-in never stayed asleep");
        // Two seconds in which nothing asks it for anything: not one wake-up.
        QTest::qWait(2000);
        QCOMPARE(settledSwitches(standin.pid()), before);
        // Asleep, not gone: it still answers.
        QCOMPARE(standin.stat(QStringLiteral("plugged")), 0);
    }

    // The session's X server goes: the stand-in ends by itself and removes its interface, whether
    // idle or serving a client (whose next wait then fails instead of hanging).
    void endsWithItsXServer_data()
    {
        QTest::addColumn<bool>("serving");
        QTest::newRow("idle") << false;
        QTest::newRow("serving a client") << true;
    }
    void endsWithItsXServer()
    {
        QFETCH(bool, serving);
        PrivateXServer x;
        QVERIFY(x.start());
        StandIn standin;
        standin.setEnvironment(onDisplay(x.display()));
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}, true));
        QVERIFY(QFile::exists(interfaceFile()));
        MonitorDevice *device = nullptr;
        if (serving) {
            fakeLayoutWithMonitor(64, 48);
            device = CreateMonitorDevice();
            QVERIFY(device);
            QVERIFY(takeFrames(device));
        }
        const auto destroy = qScopeGuard([&device] {
            if (device)
                DestroyMonitorDevice(device);
        });

        x.kill();
        int exitCode = -1;
        QVERIFY2(standin.waitForEnd(30000, &exitCode), "the stand-in outlived its X server");
        QCOMPARE(exitCode, 0);
        QVERIFY(!QFile::exists(interfaceFile()));
        QVERIFY(!QFile::exists(interfaceFile() + QStringLiteral(".pid")));
        if (serving) {
            MonitorImage image{};
            QCOMPARE(WaitforMonitorImage(device, &image), int(MONITOR_FAILED));
        }
    }
};

QTEST_GUILESS_MAIN(TestVmonStandin)
#include "tst_vmonstandin.moc"
