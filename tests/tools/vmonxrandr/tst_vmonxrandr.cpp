#include "../../mirror/virtualmonitor/standin.h"

#include "mirror/desktop_excapture.h"
#include "mirror/iscreengrabber.h"
#include "mirror/virtualmonitor.h"
#include "platform/screen.h"
#include "tools/vmon-standin/picture.h"

#include <QtTest>

namespace {
// The stand-in's monitor as the X server lists it; invalid when it is not listed.
QRect listedMonitor()
{
    for (const platform::MonitorInfo &m : platform::monitors())
        if (m.name == QLatin1String("FWXVMON"))
            return m.rect;
    return QRect();
}

MonitorDevice *heldDevice()
{
    QMutexLocker locker(&currentMonitorDeviceLock);
    return currentMonitorDevice;
}
} // namespace

// The stand-in declares its monitor to the lab's X server, and the client finds it there
// without any fake layout.
class TestVmonXrandr : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { destroyVirtualMonitor(); }

    void monitorAppearsAndGoesWithTheClient()
    {
        const QRect primary = platform::primaryMonitorRect();
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}, true));
        QVERIFY(!listedMonitor().isValid());
        QCOMPARE(isMonitorDriverReady(), 1);
        QVERIFY(!listedMonitor().isValid()); // asking does not plug it in

        QCOMPARE(createVirtualMonitor(), 0);
        QCOMPARE(listedMonitor(), QRect(primary.right() + 1, primary.top(), 64, 48));
        int width = 0, height = 0, x = 0, y = 0;
        getVirtualMonitorGeometry(width, height, x, y);
        QCOMPARE(QRect(x, y, width, height), listedMonitor());

        {
            // Xvfb's screen does not reach the new monitor: the stand-in draws its own picture.
            // (The grabber goes before the monitor, as in the video pipeline.)
            desktop_excapture grabber(heldDevice());
            QCOMPARE(grabber.getBufferSize(), 64 * 48 * 4);
            unsigned char *frame = grabber.grab();
            QVERIFY(frame);
            const uint32_t n = *reinterpret_cast<uint32_t *>(frame);
            QVERIFY(n > 0);
            QCOMPARE(reinterpret_cast<uint32_t *>(frame)[64 * 47 + 63], picture::pixelAt(63, 47, 64, n));
        }
        QVERIFY(standin.stats().value(QStringLiteral("monitor")) == QLatin1String("xrandr"));

        QCOMPARE(destroyVirtualMonitor(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!listedMonitor().isValid(), 10000);
        QVERIFY(standin.events().contains(QStringLiteral("monitor synthetic")));
    }

    void unplugRemovesTheMonitor()
    {
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}, true));
        MonitorDevice *d = CreateMonitorDevice();
        QVERIFY(d);
        QCOMPARE(PlugInMonitor(d), int(MONITOR_OK));
        QVERIFY(listedMonitor().isValid());
        QCOMPARE(PlugOutMonitor(d), int(MONITOR_OK));
        QTRY_VERIFY_WITH_TIMEOUT(!listedMonitor().isValid(), 10000);
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(d, &image), int(MONITOR_NO_IMAGE));
        QCOMPARE(DestroyMonitorDevice(d), int(MONITOR_OK));
    }

    void monitorLeftByAStandInThatDied()
    {
        {
            StandIn standin;
            QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}, true));
            QCOMPARE(createVirtualMonitor(), 0);
            QVERIFY(listedMonitor().isValid());
            standin.kill();
        }
        destroyVirtualMonitor();
        // Only a new stand-in can take it away.
        StandIn next;
        QVERIFY(next.start({}, true));
        QTRY_VERIFY_WITH_TIMEOUT(!listedMonitor().isValid(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestVmonXrandr)
#include "tst_vmonxrandr.moc"
