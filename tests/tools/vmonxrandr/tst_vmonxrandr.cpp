#include "tests/support/standin.h"

#include "mirror/video/desktop_excapture.h"
#include "mirror/vmon/extendscreen.h"
#include "mirror/vmon/virtualmonitor.h"
#include "platform/screen.h"
#include "tools/vmon-standin/picture.h"

#include <QtTest>

#include <X11/Xlib.h>

namespace {
// The stand-in's monitor as the X server lists it; invalid when it is not listed.
QRect listedMonitor()
{
    for (const platform::MonitorInfo &m : platform::monitors())
        if (m.name == QLatin1String("FWXVMON"))
            return m.rect;
    // A default QRect is invalid, so callers test isValid() to learn whether the monitor is
    // listed.
    return QRect();
}
}  // namespace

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
        QVERIFY(!listedMonitor().isValid());  // asking does not plug it in

        QCOMPARE(createVirtualMonitor(), 0);
        // QRect::right() is the last column inside, so one more is the first column beyond: a
        // primary monitor 1280 wide at x 0 has right() 1279, and the new one starts at 1280.
        QCOMPARE(listedMonitor(), QRect(primary.right() + 1, primary.top(), 64, 48));
        int width = 0, height = 0, x = 0, y = 0;
        getVirtualMonitorGeometry(width, height, x, y);
        QCOMPARE(QRect(x, y, width, height), listedMonitor());

        {
            // Xvfb's screen does not reach the new monitor: the stand-in draws its own picture.
            // (The grabber goes before the monitor, as in the video pipeline.)
            desktop_excapture grabber(heldMonitorDevice());
            // Four bytes a pixel without row padding, 12288 bytes in all; the index used below
            // relies on that.
            QCOMPARE(grabber.getBufferSize(), 64 * 48 * 4);
            unsigned char *frame = grabber.grab();
            QVERIFY(frame);
            // The first pixel of the drawn picture carries the number from which the other pixels
            // are computed.
            const uint32_t n = *reinterpret_cast<uint32_t *>(frame);
            QVERIFY(n > 0);
            // Index 64 * 47 + 63 = 3071 is the last pixel, so a frame cut short or with wrong row
            // lengths shows up here.
            QCOMPARE(reinterpret_cast<uint32_t *>(frame)[64 * 47 + 63], picture::pixelAt(63, 47, 64, n));
        }
        QVERIFY(standin.stats().value(QStringLiteral("monitor")) == QLatin1String("xrandr"));

        QCOMPARE(destroyVirtualMonitor(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!listedMonitor().isValid(), 10000);
        QVERIFY(standin.events().contains(QStringLiteral("monitor synthetic")));
    }

    // A monitor placed over the screen serves what the screen shows there.
    void servesTheScreenUnderTheMonitor()
    {
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        XSetWindowAttributes attrs{};
        // Keeps a window manager from moving or framing the window, which must cover exactly the
        // monitor's area.
        attrs.override_redirect = True;
        attrs.background_pixel = 0x2060A0;
        const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 100, 100, 64, 48, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        XMapRaised(dpy, w);
        XSync(dpy, False);

        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48"), QStringLiteral("--position"),
                               QStringLiteral("100,100")},
                              true));
        QCOMPARE(createVirtualMonitor(), 0);
        QCOMPARE(listedMonitor(), QRect(100, 100, 64, 48));
        // Borrowed from createVirtualMonitor(); destroyVirtualMonitor() ends it, so it is not
        // destroyed here.
        MonitorDevice *d = heldMonitorDevice();
        MonitorImage image{};
        auto centre = [&]() -> uint32_t {
            // 0 differs from the window's colour, so a failed wait just leads to another try.
            if (WaitforMonitorImage(d, &image) != MONITOR_OK)
                return 0;
            // The pitch counts bytes, so the row is found before the cast to pixels: row 24,
            // column 32. The mask drops the top byte, which holds no colour.
            return reinterpret_cast<const uint32_t *>(image.pixels + 24 * image.pitch)[32] & 0xFFFFFF;
        };
        QTRY_COMPARE_WITH_TIMEOUT(centre(), 0x2060A0u, 10000);
        // Reads the corner from the frame that the last centre() call left in `image`, without
        // waiting for another.
        QCOMPARE(reinterpret_cast<const uint32_t *>(image.pixels + 47 * image.pitch)[63] & 0xFFFFFF, 0x2060A0u);
        QCOMPARE(standin.stats().value(QStringLiteral("monitor")), QStringLiteral("xrandr"));
        QVERIFY(standin.events().contains(QStringLiteral("monitor screen")));

        destroyVirtualMonitor();
        XDestroyWindow(dpy, w);
        XCloseDisplay(dpy);
    }

    void unplugRemovesTheMonitor()
    {
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}, true));
        // Uses the device calls directly, since createVirtualMonitor() would not let the test
        // unplug and destroy in separate steps.
        MonitorDevice *d = CreateMonitorDevice();
        QVERIFY(d);
        QCOMPARE(PlugInMonitor(d), int(MONITOR_OK));
        QVERIFY(listedMonitor().isValid());
        QCOMPARE(PlugOutMonitor(d), int(MONITOR_OK));
        QTRY_VERIFY_WITH_TIMEOUT(!listedMonitor().isValid(), 10000);
        MonitorImage image{};
        // The device is still open after unplugging, so the wait reports that there is no image
        // rather than a failure.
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
            // Killed while the monitor is plugged in, so it gets no chance to remove the monitor
            // from the server.
            standin.kill();
        }
        destroyVirtualMonitor();
        // Only a new stand-in can take it away.
        StandIn next;
        // No client plugs in this time: starting alone must clear the leftover.
        QVERIFY(next.start({}, true));
        QTRY_VERIFY_WITH_TIMEOUT(!listedMonitor().isValid(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestVmonXrandr)
#include "tst_vmonxrandr.moc"
