#include "mirror/input/desktop_mouse.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "foundation/settings.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using fakereceiver::FakeReceiver;
using fakereceiver::PointerDatagram;

namespace {
const QHostAddress Receiver(QStringLiteral("127.0.0.4"));

void movePointer(int x, int y)
{
    Display *dpy = XOpenDisplay(nullptr);
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// The last datagram the receiver decoded, waiting for one that matches.
bool waitForDatagram(FakeReceiver &rx, const std::function<bool(const PointerDatagram &)> &match, int timeoutMs,
                     PointerDatagram *found = nullptr)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const auto all = rx.pointerDatagrams();
        for (int i = all.size() - 1; i >= 0; --i)
            if (match(all[i])) {
                if (found)
                    *found = all[i];
                return true;
            }
        QTest::qWait(20);
    }
    return false;
}

PointerSource fixedSource(bool shown, QPoint topLeft, QImage image)
{
    return [=](PointerSnapshot *s) {
        s->shown = shown;
        s->topLeft = topLeft;
        s->image = image;
        s->serial = 1;
        return true;
    };
}
}  // namespace

class TestPointerChannel : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<FakeReceiver> rx;

private slots:
    void initTestCase()
    {
        fakereceiver::FakeReceiverConfig config;
        config.address = Receiver;
        rx.reset(new FakeReceiver(config));
        for (auto p : {fakereceiver::Port::Discovery, fakereceiver::Port::Service, fakereceiver::Port::Control,
                       fakereceiver::Port::KeepAlive, fakereceiver::Port::Video, fakereceiver::Port::Audio,
                       fakereceiver::Port::Input, fakereceiver::Port::Stop}) {
            fakereceiver::PortScript s;
            s.refuse = true;
            rx->setScript(p, s);
        }
        QVERIFY2(rx->start(), qPrintable(rx->errorString()));
    }

    void init()
    {
        setExtendScreenEnable(0);
        // The receiver reads on a thread of its own, which a busy machine can hold back: an
        // earlier case's datagrams may still wait for it. A marker sent now is read after them,
        // and the records are cleared once it has been.
        QUdpSocket marker;
        QCOMPARE(marker.writeDatagram(QByteArray("drain"), Receiver, fakereceiver::FakeReceiverConfig().pointerPort),
                 qint64(5));
        QVERIFY(waitForDatagram(
            *rx, [](const PointerDatagram &p) { return p.size == 5; }, 30000));
        rx->clearRecords();
    }

    // The real pointer of the display: position minus hot spot, and its picture as PNG.
    void realPointerReachesReceiver()
    {
        desktop_mouse mouse(Receiver.toString());
        mouse.startSendMouse();
        movePointer(700, 400);
        platform::capture::CursorImage cursor;
        QVERIFY(platform::capture::currentCursorImage(&cursor));
        QVERIFY(cursor.width > 0);
        PointerDatagram d;
        const bool got = waitForDatagram(
            *rx,
            [&](const PointerDatagram &p) {
                return p.visible == 1 && p.x == 700 - cursor.xhot && p.y == 400 - cursor.yhot;
            },
            10000, &d);
        mouse.stopSendMouse();
        QVERIFY(got);
        QVERIFY(d.headerOk);
        QVERIFY(d.pngOk);
        QVERIFY(d.imageSize.width() <= cursor.width && d.imageSize.width() > 0);
        QCOMPARE(d.size, 32 + int(d.pngLength));
    }

    // The local pointer is watched on a connection of its own. Every read asks the server for the
    // position, one request and nothing more while the shape stays: a pointer that a program
    // warps (which raises no motion event) or that injected input moves is where it is at the
    // very next read. The shape is fetched only after the server announced a change of it.
    void watchAsksPositionEveryReadShapeAfterChange()
    {
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const auto closeDisplay = qScopeGuard([dpy] { XCloseDisplay(dpy); });
        const Window root = DefaultRootWindow(dpy);
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, 100, 100);
        XSync(dpy, False);

        platform::capture::PointerWatch watch;
        QVERIFY(watch.open());
        platform::capture::CursorImage c;
        bool shape = false;
        QVERIFY(watch.read(&c, &shape));
        QVERIFY(shape);
        QVERIFY(c.width > 0 && c.pixels.size() == size_t(c.width) * size_t(c.height));
        QCOMPARE(QPoint(c.x, c.y), QPoint(100, 100));

        // About a second of the sender's passes with nothing changing: one request each.
        const unsigned long before = watch.requestsSent();
        for (int i = 0; i < 63; ++i) {
            QThread::msleep(16);
            QVERIFY(watch.read(&c, &shape));
            QVERIFY(!shape);
            QCOMPARE(QPoint(c.x, c.y), QPoint(100, 100));
        }
        QCOMPARE(watch.requestsSent() - before, 63ul);

        // Each move right after a read (the server has done it once XSync returns) is seen by
        // the next read, whether a program warped the pointer or input moved it.
        for (int i = 0; i < 5; ++i) {
            QVERIFY(watch.read(&c, &shape));
            const QPoint warped(200 + 40 * i, 150 + 30 * i);
            XWarpPointer(dpy, None, root, 0, 0, 0, 0, warped.x(), warped.y());
            XSync(dpy, False);
            QVERIFY(watch.read(&c, &shape));
            QCOMPARE(QPoint(c.x, c.y), warped);
            const QPoint moved(warped.x() + 7, warped.y() + 3);
            XTestFakeMotionEvent(dpy, -1, moved.x(), moved.y(), CurrentTime);
            XSync(dpy, False);
            QVERIFY(watch.read(&c, &shape));
            QCOMPARE(QPoint(c.x, c.y), moved);
        }
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, 444, 333);
        XSync(dpy, False);

        // A shape of a size no other pointer has.
        const unsigned long serial = c.serial;
        static const char bits[] = {0x7f, 0x41, 0x41, 0x41, 0x41, 0x41, 0x7f};
        const Pixmap shapeBits = XCreateBitmapFromData(dpy, root, bits, 7, 7);
        XColor black{}, white{};
        white.red = white.green = white.blue = 0xffff;
        const Cursor box = XCreatePixmapCursor(dpy, shapeBits, shapeBits, &black, &white, 3, 3);
        XFreePixmap(dpy, shapeBits);
        // Shown by a window of our own under the pointer, above whatever else is there.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.cursor = box;
        const Window window = XCreateWindow(dpy, root, 394, 283, 100, 100, 0, CopyFromParent, InputOnly, CopyFromParent,
                                            CWOverrideRedirect | CWCursor, &attributes);
        XMapRaised(dpy, window);
        XSync(dpy, False);
        const auto restore = qScopeGuard([dpy, window, box] {
            XDestroyWindow(dpy, window);
            XFreeCursor(dpy, box);
            XSync(dpy, False);
        });
        // (The read says a change once: no QTRY, which evaluates its condition once more.)
        bool changed = false;
        QElapsedTimer waited;
        waited.start();
        while (!changed && waited.elapsed() < 2000) {
            changed = watch.read(&c, &shape) && shape;
            if (!changed)
                QThread::msleep(16);
        }
        QVERIFY(changed);
        QVERIFY(c.serial != serial);
        QCOMPARE(QSize(c.width, c.height), QSize(7, 7));
        QCOMPARE(c.pixels.size(), size_t(49));
        QCOMPARE(QPoint(c.x, c.y), QPoint(444, 333));
    }

    void hiddenPointer()
    {
        desktop_mouse mouse(Receiver.toString());
        QImage transparent(8, 8, QImage::Format_ARGB32);
        transparent.fill(0);
        mouse.setPointerSource(fixedSource(true, QPoint(50, 50), transparent));
        mouse.startSendMouse();
        PointerDatagram d;
        const bool got = waitForDatagram(
            *rx, [](const PointerDatagram &) { return true; }, 5000, &d);
        mouse.stopSendMouse();
        QVERIFY(got);
        QCOMPARE(d.size, 32);
        QCOMPARE(d.visible, 0);
        QCOMPARE(d.x, 0);
        QCOMPARE(d.y, 0);
        QCOMPARE(d.pngLength, 0u);
        QVERIFY(d.headerOk);
    }

    void largePictureFallsBackTo16()
    {
        QImage noisy(32, 32, QImage::Format_ARGB32);
        QRandomGenerator rng(11);  // noise does not compress: its PNG is far above 1350 bytes
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                noisy.setPixel(x, y, 0xFF000000u | rng.generate());
        desktop_mouse mouse(Receiver.toString());
        mouse.setPointerSource(fixedSource(true, QPoint(960, 540), noisy));
        mouse.startSendMouse();
        PointerDatagram d;
        const bool got = waitForDatagram(
            *rx, [](const PointerDatagram &p) { return p.visible == 1; }, 5000, &d);
        mouse.stopSendMouse();
        QVERIFY(got);
        QCOMPARE(d.imageSize, QSize(16, 16));
        QCOMPARE(d.x, 960);
        QCOMPARE(d.y, 540);
    }

    // Positions are scaled against the primary monitor as it is at that very pass, also where
    // the primary does not start at the desktop's origin: the pass that follows a change of the
    // layout already uses the new one.
    void primaryMonitorReadAtEveryPass()
    {
        const QVector<platform::MonitorInfo> rightIsPrimary{
            {QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), false},
            {QStringLiteral("HDMI-1"), QRect(1920, 0, 1280, 1024), true}};
        const QVector<platform::MonitorInfo> leftIsPrimary{
            {QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), true},
            {QStringLiteral("HDMI-1"), QRect(1920, 0, 1280, 1024), false}};
        platform::setFakeMonitorLayout(rightIsPrimary);
        const auto restore = qScopeGuard([] { platform::clearFakeMonitorLayout(); });

        QImage dot(4, 4, QImage::Format_ARGB32);
        dot.fill(0xFFFFFFFF);
        // From the tenth pass on the pointer sits elsewhere and the other monitor is primary;
        // the layout changes inside that pass, just before the sender looks at it.
        const int switchAt = 10;
        std::atomic<int> passes{0};
        desktop_mouse mouse(Receiver.toString());
        mouse.setPointerSource([&](PointerSnapshot *s) {
            const int pass = ++passes;
            if (pass == switchAt)
                platform::setFakeMonitorLayout(leftIsPrimary);
            s->shown = true;
            s->topLeft = pass < switchAt ? QPoint(1920 + 320, 256) : QPoint(960, 540);
            s->image = dot;
            s->serial = 1;
            return true;
        });
        mouse.startSendMouse();
        const bool got = waitForDatagram(
            *rx, [](const PointerDatagram &p) { return p.x == 960 && p.y == 540; }, 10000);
        mouse.stopSendMouse();
        QVERIFY(got);
        QStringList seen;
        for (const PointerDatagram &d : rx->pointerDatagrams())
            seen << QStringLiteral("%1,%2").arg(d.x).arg(d.y);
        seen.removeDuplicates();
        seen.sort();
        // (320, 256) on the 1280 x 1024 primary at (1920, 0), then (960, 540) on the 1920 x 1080
        // one at the origin; nothing scaled against a layout that no longer holds.
        QCOMPARE(seen, (QStringList{QStringLiteral("480,270"), QStringLiteral("960,540")}));
    }

    void pauseStopsSendingNotBuilding()
    {
        desktop_mouse mouse(Receiver.toString());
        QImage dot(4, 4, QImage::Format_ARGB32);
        dot.fill(0xFFFFFFFF);
        mouse.setPointerSource(fixedSource(true, QPoint(10, 10), dot));
        mouse.pauseSendMouse(true);
        mouse.startSendMouse();
        QTRY_VERIFY_WITH_TIMEOUT(mouse.datagramsBuilt() >= 10, 10000);
        QCOMPARE(rx->pointerDatagrams().size(), 0);
        mouse.pauseSendMouse(false);
        QTRY_VERIFY_WITH_TIMEOUT(rx->pointerDatagrams().size() > 0, 10000);
        mouse.stopSendMouse();
    }

    // The 16 ms between passes count from the end of a pass: a slow pass (a busy X server) is
    // followed by the pause all the same, not by the next pass at once.
    void pauseCountsFromTheEndOfAPass()
    {
        std::mutex lock;
        std::vector<std::pair<uint64_t, uint64_t>> reads;  // each read of the pointer: begin, end (us)
        desktop_mouse mouse(Receiver.toString());
        mouse.setPointerSource([&](PointerSnapshot *s) {
            const uint64_t begin = platform::monotonicUs();
            platform::sleepMs(40);
            s->shown = false;
            std::lock_guard<std::mutex> locked(lock);
            reads.emplace_back(begin, platform::monotonicUs());
            return true;
        });
        auto count = [&] {
            std::lock_guard<std::mutex> locked(lock);
            return reads.size();
        };
        mouse.startSendMouse();
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 6, 10000);
        mouse.stopSendMouse();
        // The datagram goes out after the read, so the pass ends later still; the pause is 16
        // whole milliseconds of the tick counter, so at least 15 of the clock.
        for (size_t i = 1; i < reads.size(); ++i) {
            const uint64_t gapUs = reads[i].first - reads[i - 1].second;
            QVERIFY2(gapUs >= 15000,
                     qPrintable(QStringLiteral("pass %1 began %2 us after the one before ended").arg(i).arg(gapUs)));
        }
    }

    void extendedScreenSendsNothing()
    {
        setExtendScreenEnable(1);
        desktop_mouse mouse(Receiver.toString());
        mouse.startSendMouse();
        QTest::qWait(300);
        QCOMPARE(mouse.datagramsBuilt(), 0);
        QCOMPARE(rx->pointerDatagrams().size(), 0);
        setExtendScreenEnable(0);
        QTRY_VERIFY_WITH_TIMEOUT(rx->pointerDatagrams().size() > 0, 10000);
        mouse.stopSendMouse();
    }

    void startAgainAfterStop()
    {
        desktop_mouse mouse(Receiver.toString());
        for (int round = 0; round < 3; ++round) {
            rx->clearRecords();
            mouse.startSendMouse();
            QTRY_VERIFY_WITH_TIMEOUT(rx->pointerDatagrams().size() > 0, 10000);
            mouse.stopSendMouse();
        }
    }

    void stopWithoutStartReturnsAtOnce()
    {
        desktop_mouse mouse(Receiver.toString());
        QElapsedTimer t;
        t.start();
        mouse.stopSendMouse();
        QVERIFY(t.elapsed() < 1000);
    }
};

QTEST_GUILESS_MAIN(TestPointerChannel)
#include "tst_pointerchannel.moc"
